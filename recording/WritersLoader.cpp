/*
 * Finds each writer's entry point by name in a loaded module and keeps it: MP4 recordings go to
 * the video module, other recordings and still pictures to the writers' module, and the format
 * crosses as an int.
 */
#include "ModuleLoader.h"
#include "StillPicture.h"
#include "WritersModule.h"

namespace recording {

namespace {

template <typename Entry>
Entry EntryOf(const char* module, const char* name)
{
    return modules::LoadEntryOr<Entry, EncodeError>("the recording module cannot be loaded", module,
                                                    KELVORA_MODULE_DIR_FROM_PROGRAM, name);
}

}  // namespace

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    if (format == Format::Mp4) {
        // Static: looked up on the first MP4 recording, and looked up again on a later call if
        // that lookup threw.
        static const auto entry =
            EntryOf<VideoEntry>(KELVORA_VIDEO_MODULE_FILE, KELVORA_ENTRY_NAME(KELVORA_VIDEO_ENTRY));
        return std::unique_ptr<AnimationWriter>(entry(width, height, frameDelayMs));
    }
    static const auto entry = EntryOf<WritersEntry>(KELVORA_MODULE_FILE, KELVORA_ENTRY_NAME(KELVORA_WRITERS_ENTRY));
    return std::unique_ptr<AnimationWriter>(entry(int(format), width, height, frameDelayMs));
}

std::vector<std::uint8_t> EncodeStill(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                      std::size_t stride, int quality)
{
    static const auto entry = EntryOf<StillEntry>(KELVORA_MODULE_FILE, KELVORA_ENTRY_NAME(KELVORA_STILL_ENTRY));
    std::vector<std::uint8_t> bytes;
    // The module fills bytes through the pointer instead of returning a vector.
    entry(int(format), pixels, width, height, stride, quality, &bytes);
    return bytes;
}

}  // namespace recording
