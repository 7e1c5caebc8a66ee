/*
 * Publishes a byte buffer under a path all at once, or writes it to standard output when the path
 * is "-". The bytes go first into a hidden, freshly created file in the same folder. That file is
 * flushed to disk and closed, then renamed over the path. Any failure along the way removes the
 * temporary file and returns the system's error text.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace cli {

namespace {

// Loops until every byte is written, since write may take only part of the buffer; returns the
// first error text, or empty when all went out.
std::string WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write has written nothing yet, so it is retried instead of being
        // reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        done += std::size_t(n);
    }
    return {};
}

// ".NAME.XXXXXXXX" in path's directory: hidden, and on the same file system,
// so that the rename is atomic.
std::string TemporaryNameBeside(const std::string& path)
{
    // Seeded once per process, so successive names in one run differ even when requested within
    // the same instant.
    static std::mt19937_64 random{std::random_device{}()};
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[17];
    // 64 random bits as 16 hex digits; the 17-byte buffer holds them and the terminator.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return directory + "." + name + "." + suffix;
}

// Created exclusively with the usual mode, so the umask applies as for any new file.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    // Only a name clash (EEXIST) tries another name, up to 8 times; any other error returns at
    // once, and 8 clashes return -1 with errno still EEXIST.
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
        return WriteAll(STDOUT_FILENO, bytes);
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0)
        return std::strerror(errno);
    std::string error = WriteAll(fd, bytes);
    // Flushing before the rename keeps the name from pointing at contents that are not yet on disk
    // after a crash.
    if (error.empty() && fsync(fd) != 0)
        error = std::strerror(errno);
    // The file is closed on every path, but an earlier error stays the one reported.
    if (close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        error = std::strerror(errno);
    // Any failure after the file was created removes it, so a failed call leaves neither a partial
    // output nor a temporary file behind.
    if (!error.empty())
        unlink(temporary.c_str());
    return error;
}

}  // namespace cli
