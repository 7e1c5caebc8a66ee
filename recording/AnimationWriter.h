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
    // The work on one frame that needs no other (encoding it on its own,
    // choosing its palette): it runs for several frames at once, on several
    // threads, so it touches nothing of the writer's. By default, nothing.
    virtual std::vector<std::uint8_t> prepare(std::vector<std::uint8_t> rgba) const { return rgba; }
    // Adds the next frame as prepare left it, shown for the writer's frame
    // delay.
    virtual void add(std::vector<std::uint8_t> prepared) = 0;
    // The whole file. Throws EncodeError.
    virtual std::vector<std::uint8_t> finish() = 0;
};

enum class Format { WebP, Gif, Mp4 };

// A writer for the format. The writers and the libraries behind them are
// modules of their own, loaded by the first call: the window never needs them
// and starts without loading them. Throws EncodeError, also when the module
// cannot be loaded.
std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs);

}  // namespace recording
