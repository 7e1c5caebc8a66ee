#include "ModuleLoader.h"
#include "StillPicture.h"
#include "WritersModule.h"

namespace recording {

namespace {

template <typename Entry>
Entry EntryOfTheModule(const char* name)
{
    return modules::LoadEntryOr<Entry, EncodeError>("the recording module cannot be loaded", KELVORA_MODULE_FILE,
                                                    KELVORA_MODULE_DIR_FROM_PROGRAM, name);
}

}  // namespace

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    static const auto entry = EntryOfTheModule<WritersEntry>(KELVORA_ENTRY_NAME(KELVORA_WRITERS_ENTRY));
    return std::unique_ptr<AnimationWriter>(entry(int(format), width, height, frameDelayMs));
}

std::vector<std::uint8_t> EncodeStill(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                      std::size_t stride, int quality)
{
    static const auto entry = EntryOfTheModule<StillEntry>(KELVORA_ENTRY_NAME(KELVORA_STILL_ENTRY));
    std::vector<std::uint8_t> bytes;
    entry(int(format), pixels, width, height, stride, quality, &bytes);
    return bytes;
}

}  // namespace recording
