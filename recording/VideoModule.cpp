// The video module's entry point, found by name when it is loaded.

#include "WritersModule.h"
#include "Writers.h"

extern "C" recording::AnimationWriter* KELVORA_VIDEO_ENTRY(int width, int height, int frameDelayMs)
{
    return recording::NewMp4Writer(width, height, frameDelayMs).release();
}
