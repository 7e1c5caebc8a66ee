#pragma once

// Animations of equal frames that loop for ever, each format written by the
// library made for it. Frames are RGBA rows, top row first.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace recording {

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AnimationWriter {
public:
    virtual ~AnimationWriter() = default;
    // Adds the next frame, shown for the writer's frame delay.
    virtual void add(const std::vector<std::uint8_t>& rgba) = 0;
    // The whole file. Throws EncodeError.
    virtual std::vector<std::uint8_t> finish() = 0;
};

// A lossy animated WebP (WebPAnimEncoder).
std::unique_ptr<AnimationWriter> NewWebPWriter(int width, int height, int frameDelayMs);
// A GIF with a palette of its own for each frame (libimagequant, giflib).
// The delay is rounded down to GIF's hundredths of a second.
std::unique_ptr<AnimationWriter> NewGifWriter(int width, int height, int frameDelayMs);
// H.264 in MP4 (FFmpeg), yuv420p with the index first; odd sides are scaled
// up to the next even number.
std::unique_ptr<AnimationWriter> NewMp4Writer(int width, int height, int frameDelayMs);

}  // namespace recording
