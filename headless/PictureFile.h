#pragma once

// A page's picture as the bytes of its file.

#include <QImage>
#include <cstdint>
#include <vector>

#include "CaptureOptions.h"
#include "PageCapture.h"
#include "Terminal.h"

namespace headless {

// JPEG exactly as the window writes it unless a quality is given (0: the
// format's default), PNG, or WebP (quality 80 unless given; 100 lossless).
// Throws std::runtime_error with the reason.
std::vector<std::uint8_t> PictureFile(const QImage& picture, request::PictureFormat format, int quality);

// Says, in one line, that the whole page was taller than a picture may be.
void WarnOfCut(const capture::PageFacts& facts, const std::string& address, Terminal& terminal);

// Says, in one line, what parts of the page the network guard refused.
void WarnOfRefusals(const capture::PageFacts& facts, const std::string& address, Terminal& terminal);

}  // namespace headless
