/*
 * Picks a per-user cache folder from the environment and makes it the current directory, reporting
 * why when it cannot.
 */
#include "OwnFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace cli {

std::string OwnFolderPath(const char* xdgCacheHome, const char* home)
{
    // Only an absolute value counts; for example XDG_CACHE_HOME="cache" is skipped and HOME is
    // tried instead.
    if (xdgCacheHome && xdgCacheHome[0] == '/')
        return std::string(xdgCacheHome) + "/kelvora";
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/kelvora";
    return {};
}

std::string EnterOwnFolder()
{
    const std::string path = OwnFolderPath(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (path.empty())
        return "no folder of its own: neither XDG_CACHE_HOME nor HOME is an absolute path";
    std::error_code error;
    // Succeeds when the folder already exists, so only a real failure stops the change into it.
    std::filesystem::create_directories(path, error);
    if (!error)
        std::filesystem::current_path(path, error);
    if (error)
        return "cannot work in " + path + ": " + error.message();
    return {};
}

}  // namespace cli
