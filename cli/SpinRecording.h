#pragma once

// A page's photo recorded spinning as the window spins it.

#include <cstdint>
#include <functional>
#include <vector>

#include "CommandLine.h"

namespace cli {

// The photo (a JPEG) as the window's reader decodes it, spun offscreen for
// turns turns while the frames are encoded in format; framesDone follows the
// frames. Needs an application with OpenGL. Throws std::runtime_error.
std::vector<std::uint8_t> RecordSpin(const std::vector<std::uint8_t>& jpeg, Size size, int turns,
                                     RecordingFormat format,
                                     const std::function<void(int done, int total)>& framesDone);

}  // namespace cli
