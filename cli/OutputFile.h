#pragma once

// Output that is all there or not there: a file appears under its name only
// complete, and a file already there stays as it was until then.

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Writes bytes to a temporary file beside path, flushes it to disk and renames
// it over path; "-" writes standard output. Returns empty on success, or the
// reason (the system's error text) with nothing left behind.
std::string WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cli
