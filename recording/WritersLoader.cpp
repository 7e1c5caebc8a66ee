#include <string>

#include "ModuleLoader.h"
#include "WritersModule.h"

namespace recording {

namespace {

WritersEntry LoadEntry()
{
    try {
        return reinterpret_cast<WritersEntry>(
            modules::LoadEntry(KELVORA_MODULE_FILE, KELVORA_MODULE_DIR_FROM_PROGRAM, KELVORA_ENTRY_NAME(KELVORA_WRITERS_ENTRY)));
    } catch (const modules::ModuleError& refusal) {
        throw EncodeError(std::string("the recording module cannot be loaded: ") + refusal.what());
    }
}

}  // namespace

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    static const WritersEntry entry = LoadEntry();
    return std::unique_ptr<AnimationWriter>(entry(int(format), width, height, frameDelayMs));
}

}  // namespace recording
