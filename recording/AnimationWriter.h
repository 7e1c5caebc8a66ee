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

}  // namespace recording
