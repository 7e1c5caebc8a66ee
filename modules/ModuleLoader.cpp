/*
 * Looks for a module's shared library in an ordered list of directories and opens the first one
 * found with dlopen. It returns the address of one named symbol, and keeps the last refusal to
 * report if no place yields it.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace modules {

void* LoadEntry(const char* fileName, const char* dirFromProgram, const char* entryName)
{
    std::error_code unknown;
    // If /proc/self/exe cannot be read, the error goes to unknown and the path is empty, so both
    // places become relative to the current directory.
    const std::filesystem::path programDir = std::filesystem::read_symlink("/proc/self/exe", unknown).parent_path();
    std::vector<std::filesystem::path> places{programDir, programDir / dirFromProgram};
    if (const char* chosen = std::getenv("KELVORA_MODULE_DIR"); chosen && *chosen)
        places.insert(places.begin(), chosen);
    std::string refusal;
    for (const auto& place : places) {
        const std::string path = (place / fileName).lexically_normal().string();
        if (!std::filesystem::exists(path, unknown))
            continue;
        // Never unloaded: its code must outlive everything it made.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            refusal = dlerror();
            continue;
        }
        if (void* entry = dlsym(module, entryName))
            return entry;
        // A later place's refusal replaces an earlier one, so the error names the last place that
        // failed.
        refusal = path + " has no " + entryName;
    }
    throw ModuleError(refusal.empty() ? std::string(fileName) + " is not installed" : refusal);
}

}  // namespace modules
