#pragma once

// The command line's grammar: what the arguments ask for, or why they are
// refused. Pure: no output, no exit.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace cli {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The largest picture the engine paints: sides up to its widest texture, and
// an area that takes seconds and gigabytes already.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 8192LL * 8192;

struct Command {
    enum class Action { Window, Help, Version, Snapshot };
    Action action = Action::Window;
    std::string address;
    std::string output = "1.jpg";  // "-" is standard output
    Size size{982, 462};           // the window's browser area
    std::chrono::milliseconds timeout{30000};
    bool ownFolder = false;  // the window works in a folder of its own
};

struct UsageError {
    std::string message;  // one line, without the program's name
};

std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

// The short usage text for refused arguments, and the whole help.
std::string UsageText(const std::string& program);
std::string HelpText(const std::string& program);

}  // namespace cli
