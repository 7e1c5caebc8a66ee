#include "ModuleLoader.h"
#include "WritersModule.h"

namespace recording {

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    static const WritersEntry entry = modules::LoadEntryOr<WritersEntry, EncodeError>(
        "the recording module cannot be loaded", KELVORA_MODULE_FILE, KELVORA_MODULE_DIR_FROM_PROGRAM,
        KELVORA_ENTRY_NAME(KELVORA_WRITERS_ENTRY));
    return std::unique_ptr<AnimationWriter>(entry(int(format), width, height, frameDelayMs));
}

}  // namespace recording
