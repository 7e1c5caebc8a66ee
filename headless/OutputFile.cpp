/*
 * Writes files so that they appear under their name only when complete. WriteOutput creates a
 * hidden temporary beside the target, fills it through WriteAll, syncs and closes it, renames it
 * over the target, and unlinks it on any failure. DeferredTermination counts nested instances
 * under a mutex: the first swaps in a handler that only records SIGTERM, SIGINT or SIGHUP, and the
 * last restores the saved handlers and raises what came. WriteUninterrupted wraps a write in one,
 * and RemoveTemporariesOf clears temporaries left behind, recognised by the shape of name that
 * TemporaryNameBeside gives.
 */
#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <set>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "CommandLine.h"

namespace headless {

namespace {

constexpr std::size_t kSuffixLength = 16;
// The dot before, the dot between and 16 digits add 18 bytes, so a name of kMaxFileNameLength
// (237) still gives a temporary of 255, the usual limit of one name.
static_assert(request::kMaxFileNameLength + kSuffixLength + 2 == 255, "a name's temporary must be a name too");

// ".NAME.XXXXXXXXXXXXXXXX" in path's directory: hidden, and on the same file
// system, so that the rename is atomic.
std::string TemporaryNameBeside(const std::string& path)
{
    // Seeded once from the device. The suffix only has to differ between tries; the O_EXCL open
    // decides.
    static std::mt19937_64 random{std::random_device{}()};
    const std::size_t slash = path.rfind('/');
    // With no slash, the temporary goes in the current directory. "out.png" gives ".out.png.<16
    // digits>", and "a/b.png" gives "a/.b.png.<16 digits>".
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[kSuffixLength + 1];
    // Zero-padded to exactly 16 lowercase hex digits, which is the shape NameOfTemporary checks
    // for.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return directory + "." + name + "." + suffix;
}

// NAME when entry is a temporary name of TemporaryNameBeside's, else empty.
std::string NameOfTemporary(const std::string& entry)
{
    // The shortest temporary is 19 bytes: a dot, a one-byte name, a dot and 16 digits.
    if (entry.size() < kSuffixLength + 3)
        return {};
    // The position of the dot before the suffix. For ".a.png.0123456789abcdef" (23 bytes), dot is
    // 6, and the name is the 5 bytes from 1: "a.png".
    const std::size_t dot = entry.size() - kSuffixLength - 1;
    if (entry.front() != '.' || entry[dot] != '.' ||
        entry.find_first_not_of("0123456789abcdef", dot + 1) != std::string::npos)
        return {};
    return entry.substr(1, dot - 1);
}

constexpr int kTermination[] = {SIGTERM, SIGINT, SIGHUP};
// Each signal's handling from before the first deferral, at the same index as kTermination.
struct sigaction gUndeferred[std::size(kTermination)];
std::mutex gDeferring;
int gDeferrals = 0;
// Written only by the deferring handler. A second signal replaces the first, so only the last one
// is raised.
volatile sig_atomic_t gDeferredSignal = 0;

// Created exclusively with the usual mode, so the umask applies as for any new file.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    // Only a name that already exists is retried. Any other error returns -1 at once with errno
    // from open. After 8 collisions errno is EEXIST.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = TemporaryNameBeside(path);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

std::string WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (path == "-")
        return WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0)
        return std::strerror(errno);
    std::string error = WriteAll(fd, bytes.data(), bytes.size());
    // Synced before the rename, so that the name never points at content that is not yet on disk.
    if (error.empty() && fsync(fd) != 0)
        error = std::strerror(errno);
    // Close runs even after an earlier error, but its own error is kept only when there was none
    // before.
    if (close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        error = std::strerror(errno);
    // On any failure the temporary goes, and a file already at path stays as it was.
    if (!error.empty())
        unlink(temporary.c_str());
    return error;
}

DeferredTermination::DeferredTermination()
{
    const std::lock_guard lock(gDeferring);
    // Only the first of nested or concurrent deferrals installs the handler. Later ones just
    // count.
    if (gDeferrals++ > 0)
        return;
    struct sigaction defer = {};
    // Captureless, so it converts to the plain function pointer that sa_handler takes.
    defer.sa_handler = [](int signalNumber) { gDeferredSignal = signalNumber; };
    sigemptyset(&defer.sa_mask);
    for (std::size_t i = 0; i < std::size(kTermination); ++i)
        sigaction(kTermination[i], &defer, &gUndeferred[i]);
}

DeferredTermination::~DeferredTermination()
{
    const std::lock_guard lock(gDeferring);
    if (--gDeferrals > 0)
        return;
    for (std::size_t i = 0; i < std::size(kTermination); ++i)
        sigaction(kTermination[i], &gUndeferred[i], nullptr);
    // Raised after the restore, so the signal gets its earlier handling, such as the default
    // termination.
    if (const int signalNumber = gDeferredSignal) {
        gDeferredSignal = 0;  // raised once: a later deferral starts afresh
        raise(signalNumber);
    }
}

std::string WriteAll(int fd, const void* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, size - done);
        // An interrupted write is retried, and a partial one advances done and writes the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        done += std::size_t(n);
    }
    return {};
}

std::string WriteUninterrupted(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Held across the whole of WriteOutput, the unlink on failure included.
    const DeferredTermination deferred;
    return WriteOutput(path, bytes);
}

void RemoveTemporariesOf(const std::string& folder, const std::vector<std::string>& names)
{
    const std::set<std::string> wanted(names.begin(), names.end());
    DIR* directory = opendir(folder.c_str());
    // A folder that cannot be opened leaves nothing to remove and reports nothing.
    if (!directory)
        return;
    while (const dirent* entry = readdir(directory)) {
        // Unlinked relative to the open directory, so d_name needs no folder prefix.
        if (wanted.count(NameOfTemporary(entry->d_name)))
            unlinkat(dirfd(directory), entry->d_name, 0);
    }
    closedir(directory);
}

}  // namespace headless
