#pragma once

// The writers inside the modules, each on the library made for its format:
// H.264 in the video module, the rest in the writers' module.

#include "AnimationWriter.h"
#include "StillPicture.h"

namespace recording {

// A lossy animated WebP (WebPAnimEncoder).
std::unique_ptr<AnimationWriter> NewWebPWriter(int width, int height, int frameDelayMs);
// A GIF with a palette of its own for each frame (libimagequant, giflib).
// The delay is rounded down to GIF's hundredths of a second.
std::unique_ptr<AnimationWriter> NewGifWriter(int width, int height, int frameDelayMs);
// H.264 in MP4 (FFmpeg), yuv420p with the index first; odd sides are scaled
// up to the next even number.
std::unique_ptr<AnimationWriter> NewMp4Writer(int width, int height, int frameDelayMs);

// A still picture (see EncodeStill), inside the module.
std::vector<std::uint8_t> EncodeStillHere(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                          std::size_t stride, int quality);

}  // namespace recording
