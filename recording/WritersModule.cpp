// The module's one entry point, found by name when it is loaded.

#include "WritersModule.h"
#include "Writers.h"

extern "C" recording::AnimationWriter* KELVORA_WRITERS_ENTRY(int format, int width, int height, int frameDelayMs)
{
    switch (recording::Format(format)) {
    case recording::Format::WebP:
        return recording::NewWebPWriter(width, height, frameDelayMs).release();
    case recording::Format::Gif:
        return recording::NewGifWriter(width, height, frameDelayMs).release();
    case recording::Format::Mp4:
        return recording::NewMp4Writer(width, height, frameDelayMs).release();
    }
    throw recording::EncodeError("a recording format without a writer");
}
