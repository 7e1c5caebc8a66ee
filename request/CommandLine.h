#pragma once

// The command line's grammar: what the arguments ask for, or why they are
// refused. Pure: no output, no exit. One table of options makes the parser,
// the help (and from it the manual page and the shell's completion).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AddressRules.h"
#include "CaptureOptions.h"

namespace request {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The K-th of N parts of a list (K from 1).
struct Shard {
    int index = 1;
    int count = 1;
    bool operator==(const Shard&) const = default;
};

// The largest picture the engine paints: sides up to its widest texture, and
// an area that takes seconds and gigabytes already.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = kMaxPicturePixels;
constexpr int kMaxTurns = 100;
constexpr int kMaxJobs = 64;
constexpr int kMaxQueue = 10000;
constexpr int kMaxConnections = 100000;
constexpr int kMaxRetries = 10;
constexpr int kMaxDelayMs = 600000;
constexpr double kMaxScale = 4;
// The longest name of a file written: the temporary file beside it, which
// the name is written through, adds 18 bytes, and a name takes 255 at most.
constexpr std::size_t kMaxFileNameLength = 255 - 18;

struct Command {
    enum class Action { Window, Help, Version, Snapshot, Record, Serve, Gallery, Compare };
    Action action = Action::Window;
    std::string address;  // of one page
    std::vector<std::string> pictures;  // the two that --compare compares, before and after
    std::string list;     // of many pages: a file of addresses, "-" for standard input
    std::string output;   // one page's file ("-": standard output for a snapshot), or a list's folder
                          // (also the folder a gallery is made for)
    std::string format;   // of a list's files: jpg, png or webp, or webp, gif or mp4 for recordings
    std::string report;   // of a list; empty: report.jsonl in its folder (a gallery's: every *.jsonl there)
    Size size{982, 462};  // the window's browser area
    std::chrono::milliseconds timeout{30000};
    int turns = 1;  // of a recording
    int jobs = 0;   // pages of a list at once; 0: one per processor
    int retries = 0;
    bool resume = false;
    std::string compareTo;  // the folder of an earlier run of the list, each page compared with its picture there
    bool settle = false;    // each page taken twice, what changed between the two left out of comparisons
    Shard shard;
    CaptureOptions capture;  // of each page; a list's lines may have their own
    // Every connection of the pages through the network guard, which refuses
    // the ranges inside a network unless allowed; a denial always wins.
    bool guard = false;
    std::vector<guard::Network> allowedNets;
    std::vector<guard::Network> deniedNets;
    bool ownFolder = false;  // the window works in a folder of its own
    // The capture service: where it listens, how many requests may wait
    // beyond the jobs (-1: four per job), the file that holds the token its
    // clients must give, and how long a stop waits for the requests taken.
    std::string listenHost = "127.0.0.1";
    int listenPort = 0;
    int queue = -1;
    std::string tokenFile;
    std::chrono::milliseconds drainTimeout{25000};
    bool noGuard = false;
    // The longest a request may ask to take (0: --timeout), and how many
    // connections may be open at once (0: by the descriptors the process
    // may have).
    std::chrono::milliseconds maxTimeout{0};
    int maxConnections = 0;

    bool isList() const { return !list.empty(); }
};

// Seconds, fractions allowed, more than 0 and at most a day.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text);

// What a recording is written as, by the output's extension.
enum class RecordingFormat { WebP, Gif, Mp4 };
std::optional<RecordingFormat> RecordingFormatOf(const std::string& output);

// What a picture is written as, by the output's extension: .png, .webp, and
// JPEG for any other.
PictureFormat PictureFormatOf(const std::string& output);

struct UsageError {
    std::string message;  // one line, without the program's name
};

std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

// A list line's own value for a capture option, by its key: the option's long
// name with _ for - ("wait_for"). An option given many times on the command
// line takes a list of values, which replaces the command line's. Says why
// a key or a value is refused.
std::optional<std::string> SetPageOption(CaptureOptions& options, const std::string& key,
                                         const std::vector<std::string>& values);

// The short usage text for refused arguments, and the whole help.
std::string UsageText(const std::string& program);
std::string HelpText(const std::string& program);

}  // namespace request
