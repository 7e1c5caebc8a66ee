#pragma once

// Parts of the program that bring large libraries of their own are modules,
// loaded when first needed rather than at every start.

#include <stdexcept>
#include <string>

// An entry point's name as a string, from the macro that names it.
#define KELVORA_ENTRY_NAME(entry) KELVORA_ENTRY_NAME_TEXT(entry)
#define KELVORA_ENTRY_NAME_TEXT(entry) #entry

namespace modules {

class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the module fileName, for good, and returns its entry point. It is
// looked for in the directory that KELVORA_MODULE_DIR names, if any (tests of
// a build tree, which run from elsewhere), beside the program (a build tree),
// then in dirFromProgram, relative to the program's own directory (where the
// package installs it). Throws ModuleError saying why it cannot be loaded.
void* LoadEntry(const char* fileName, const char* dirFromProgram, const char* entryName);

// The same, typed; throws Error("<cannot>: <why>") instead.
template <typename Entry, typename Error>
Entry LoadEntryOr(const char* cannot, const char* fileName, const char* dirFromProgram, const char* entryName)
{
    try {
        return reinterpret_cast<Entry>(LoadEntry(fileName, dirFromProgram, entryName));
    } catch (const ModuleError& refusal) {
        throw Error(std::string(cannot) + ": " + refusal.what());
    }
}

}  // namespace modules
