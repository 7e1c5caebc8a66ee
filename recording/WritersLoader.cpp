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

WritersEntry TheWritersEntry()
{
    static const auto entry = EntryOfTheModule<WritersEntry>(KELVORA_ENTRY_NAME(KELVORA_WRITERS_ENTRY));
    return entry;
}

StillEntry TheStillEntry()
{
    static const auto entry = EntryOfTheModule<StillEntry>(KELVORA_ENTRY_NAME(KELVORA_STILL_ENTRY));
    return entry;
}

}  // namespace

void LoadWriters()
{
    TheWritersEntry();
    TheStillEntry();
}

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    return std::unique_ptr<AnimationWriter>(TheWritersEntry()(int(format), width, height, frameDelayMs));
}

std::vector<std::uint8_t> EncodeStill(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                      std::size_t stride, int quality)
{
    std::vector<std::uint8_t> bytes;
    TheStillEntry()(int(format), pixels, width, height, stride, quality, &bytes);
    return bytes;
}

}  // namespace recording
