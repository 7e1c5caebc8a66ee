#pragma once

// The command line's grammar: what the arguments ask for, or why they are
// refused. Pure: no output, no exit.

#include <chrono>
#include <optional>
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
constexpr int kMaxTurns = 100;

struct Command {
    enum class Action { Window, Help, Version, Snapshot, Record };
    Action action = Action::Window;
    std::string address;
    std::string output;  // a snapshot's "-" is standard output
    Size size{982, 462};           // the window's browser area
    std::chrono::milliseconds timeout{30000};
    int turns = 1;           // of a recording
    bool ownFolder = false;  // the window works in a folder of its own
};

// What a recording is written as, by the output's extension.
enum class RecordingFormat { WebP, Gif, Mp4 };
std::optional<RecordingFormat> RecordingFormatOf(const std::string& output);

struct UsageError {
    std::string message;  // one line, without the program's name
};

std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

// The short usage text for refused arguments, and the whole help.
std::string UsageText(const std::string& program);
std::string HelpText(const std::string& program);

}  // namespace cli
