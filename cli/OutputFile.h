#pragma once

// Output that is all there or not there: a file appears under its name only
// complete, and a file already there stays as it was until then.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Writes bytes to a temporary file beside path, flushes it to disk and renames
// it over path; "-" writes standard output. Returns empty on success, or the
// reason (the system's error text) with nothing left behind.
std::string WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Writes all of bytes to fd, through partial writes and interruptions.
// Returns empty on success, or the reason.
std::string WriteAll(int fd, const void* bytes, std::size_t size);

// The same as WriteOutput, with a termination signal (SIGTERM, SIGINT,
// SIGHUP) that comes during the write taking effect after it, whichever
// thread receives it, once: no temporary file is left behind. Threads may
// write at once; the signal waits for the last of them.
std::string WriteUninterrupted(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Removes the temporary files that a run killed while writing left beside
// the files of these names in folder.
void RemoveTemporariesOf(const std::string& folder, const std::vector<std::string>& names);

}  // namespace cli
