// The writers' module's entry points, found by name when it is loaded.

#include "WritersModule.h"
#include "Writers.h"

// Hands back a writer made here with its ownership released: the program wraps it in a unique_ptr
// and deletes it.
extern "C" recording::AnimationWriter* KELVORA_WRITERS_ENTRY(int format, int width, int height, int frameDelayMs)
{
    switch (recording::Format(format)) {
    case recording::Format::WebP:
        return recording::NewWebPWriter(width, height, frameDelayMs).release();
    case recording::Format::Gif:
        return recording::NewGifWriter(width, height, frameDelayMs).release();
    case recording::Format::Mp4:
        // MP4 is made by the video module's entry, so here it, like any int outside the enum, ends
        // in the throw below.
        break;  // the video module's
    }
    throw recording::EncodeError("a recording format without a writer");
}

extern "C" void KELVORA_STILL_ENTRY(int format, const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                    int quality, std::vector<std::uint8_t>* out)
{
    *out = recording::EncodeStillHere(recording::StillFormat(format), pixels, width, height, stride, quality);
}
