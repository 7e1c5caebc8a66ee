#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "WritersModule.h"

namespace recording {

namespace {

#define KELVORA_STRINGIFY(name) #name
#define KELVORA_NAME_OF(name) KELVORA_STRINGIFY(name)

// Beside the program in a build tree; where the package puts it, relative to
// the program, once installed.
WritersEntry LoadEntry()
{
    std::error_code unknown;
    const std::filesystem::path programDir = std::filesystem::read_symlink("/proc/self/exe", unknown).parent_path();
    std::string refusal;
    for (const auto& place : {programDir, programDir / KELVORA_MODULE_DIR_FROM_PROGRAM}) {
        const std::string path = (place / KELVORA_MODULE_FILE).lexically_normal().string();
        if (!std::filesystem::exists(path, unknown))
            continue;
        // Loaded for good: the writers' code must outlive every writer.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            refusal = dlerror();
            continue;
        }
        if (void* entry = dlsym(module, KELVORA_NAME_OF(KELVORA_WRITERS_ENTRY)))
            return reinterpret_cast<WritersEntry>(entry);
        refusal = path + " has no writers";
    }
    throw EncodeError("the recording module cannot be loaded: " +
                      (refusal.empty() ? std::string(KELVORA_MODULE_FILE) + " is not installed" : refusal));
}

}  // namespace

std::unique_ptr<AnimationWriter> NewAnimationWriter(Format format, int width, int height, int frameDelayMs)
{
    static const WritersEntry entry = LoadEntry();
    return std::unique_ptr<AnimationWriter>(entry(int(format), width, height, frameDelayMs));
}

}  // namespace recording
