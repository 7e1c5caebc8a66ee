#pragma once

// A page's photo recorded spinning as the window spins it.

#include <QImage>
#include <QOffscreenSurface>
#include <cstdint>
#include <functional>
#include <vector>

#include "CommandLine.h"

namespace headless {

// The page's picture as the window turns it: written as the window's JPEG
// and read back by the window's reader, spun on surface (spin::NewSpinSurface)
// for turns turns while the frames are encoded in format; framesDone follows
// the frames. Any one thread at a time may record on a surface. Throws
// std::runtime_error.
std::vector<std::uint8_t> RecordSpin(const QImage& picture, request::Size size, int turns,
                                     request::RecordingFormat format, QOffscreenSurface& surface,
                                     const std::function<void(int done, int total)>& framesDone);

}  // namespace headless
