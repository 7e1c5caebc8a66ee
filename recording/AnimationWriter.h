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

enum class Format { WebP, Gif, Mp4 };

// A writer for the format. The writers and the libraries behind them are a
// module of their own, loaded by the first call: the window never needs them
// and starts without loading them. Throws EncodeError, also when the module
// cannot be loaded.
std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs);

}  // namespace recording
