#pragma once

// Output that is all there or not there: a file appears under its name only
// complete, and a file already there stays as it was until then.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace headless {

// Writes bytes to a temporary file beside path, flushes it to disk and renames
// it over path; "-" writes standard output. Returns empty on success, or the
// reason (the system's error text) with nothing left behind.
std::string WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes);

// While one lives, in any thread, a termination signal (SIGTERM, SIGINT,
// SIGHUP) waits: as the last one ends, the signals' earlier handling comes
// back and the signal that came is raised, once.
class DeferredTermination {
public:
    DeferredTermination();
    ~DeferredTermination();
    DeferredTermination(const DeferredTermination&) = delete;
    DeferredTermination& operator=(const DeferredTermination&) = delete;
};

// Writes all of bytes to fd, through partial writes and interruptions.
// Returns empty on success, or the reason.
std::string WriteAll(int fd, const void* bytes, std::size_t size);

// The same as WriteOutput, a termination signal that comes meanwhile
// deferred until after the write: no temporary file is left behind.
std::string WriteUninterrupted(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Removes the temporary files that a run killed while writing left beside
// the files of these names in folder.
void RemoveTemporariesOf(const std::string& folder, const std::vector<std::string>& names);

}  // namespace headless
