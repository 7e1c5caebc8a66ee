#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>

namespace cli {

namespace {

std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// WIDTHxHEIGHT, each side between 1 and kMaxSide.
std::optional<Size> ParseSize(std::string_view text)
{
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> width = ParseInt(text.substr(0, x));
    const std::optional<int> height = ParseInt(text.substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide)
        return std::nullopt;
    return Size{*width, *height};
}

// Seconds, fractions allowed, more than 0 and at most a day.
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    std::variant<Command, UsageError> parse()
    {
        Command command;
        std::vector<std::string> operands;
        bool sawOptionForSnapshot = false;
        bool sawTurns = false;
        std::optional<Command::Action> mode;
        while (next_ < arguments_.size()) {
            const std::string argument = arguments_[next_++];
            if (argument == "--") {
                operands.insert(operands.end(), arguments_.begin() + std::ptrdiff_t(next_), arguments_.end());
                break;
            }
            if (argument.size() < 2 || argument[0] != '-') {
                operands.push_back(argument);
                continue;
            }
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            inlineValue_ = equals == std::string::npos ? std::nullopt
                                                       : std::optional<std::string>(argument.substr(equals + 1));
            if (name == "-h" || name == "--help")
                return standAlone(name, Command::Action::Help);
            if (name == "--version")
                return standAlone(name, Command::Action::Version);
            if (name == "--own-folder") {
                if (inlineValue_)
                    return UsageError{name + " takes no value"};
                command.ownFolder = true;
                continue;
            }
            if (name == "--snapshot" || name == "--record") {
                const Command::Action action = name == "--record" ? Command::Action::Record : Command::Action::Snapshot;
                if (mode && *mode != action)
                    return UsageError{"--snapshot and --record go one at a time"};
                mode = action;
                if (inlineValue_)
                    operands.push_back(*inlineValue_);
                continue;
            }
            sawOptionForSnapshot = true;
            if (name == "-o" || name == "--output") {
                const auto value = valueOf(name);
                if (!value)
                    return error_;
                if (value->empty())
                    return UsageError{name + ": the file name is empty"};
                command.output = *value;
            } else if (name == "--size") {
                const auto value = valueOf(name);
                if (!value)
                    return error_;
                const std::optional<Size> size = ParseSize(*value);
                if (!size)
                    return UsageError{"--size: '" + *value + "' is not WIDTHxHEIGHT with sides from 1 to " +
                                      std::to_string(kMaxSide)};
                if (static_cast<long long>(size->width) * size->height > kMaxPixels)
                    return UsageError{"--size: '" + *value + "' has more than " + std::to_string(kMaxPixels) +
                                      " pixels"};
                command.size = *size;
            } else if (name == "--turns") {
                const auto value = valueOf(name);
                if (!value)
                    return error_;
                const std::optional<int> turns = ParseInt(*value);
                if (!turns || *turns < 1 || *turns > kMaxTurns)
                    return UsageError{"--turns: '" + *value + "' is not a whole number from 1 to " +
                                      std::to_string(kMaxTurns)};
                command.turns = *turns;
                sawTurns = true;
            } else if (name == "--timeout") {
                const auto value = valueOf(name);
                if (!value)
                    return error_;
                const auto timeout = ParseTimeout(*value);
                if (!timeout)
                    return UsageError{"--timeout: '" + *value + "' is not a number of seconds above 0"};
                command.timeout = *timeout;
            } else {
                return UsageError{"unknown option '" + name + "'"};
            }
        }
        if (!mode) {
            if (sawOptionForSnapshot)
                return UsageError{"--output, --size, --turns and --timeout go with --snapshot or --record"};
            if (!operands.empty())
                return UsageError{"unexpected argument '" + operands.front() + "'"};
            return command;
        }
        const std::string modeName = *mode == Command::Action::Record ? "--record" : "--snapshot";
        if (command.ownFolder)
            return UsageError{"--own-folder goes with the window, not with " + modeName};
        if (operands.empty() || operands.front().empty())
            return UsageError{modeName + " needs an address"};
        if (operands.size() > 1)
            return UsageError{modeName + " takes one address, not also '" + operands[1] + "'"};
        command.action = *mode;
        command.address = operands.front();
        if (*mode == Command::Action::Snapshot) {
            if (sawTurns)
                return UsageError{"--turns goes with --record"};
            if (command.output.empty())
                command.output = "1.jpg";
            return command;
        }
        if (command.output.empty())
            command.output = "spin.webp";
        if (!RecordingFormatOf(command.output))
            return UsageError{"--output: '" + command.output + "' does not end in .webp, .gif or .mp4"};
        return command;
    }

private:
    // --help and --version go alone.
    std::variant<Command, UsageError> standAlone(const std::string& name, Command::Action action) const
    {
        if (inlineValue_)
            return UsageError{name + " takes no value"};
        if (arguments_.size() != 1)
            return UsageError{name + " goes alone"};
        Command command;
        command.action = action;
        return command;
    }

    std::optional<std::string> valueOf(const std::string& name)
    {
        if (inlineValue_)
            return inlineValue_;
        if (next_ < arguments_.size())
            return arguments_[next_++];
        error_ = UsageError{name + " needs a value"};
        return std::nullopt;
    }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    std::optional<std::string> inlineValue_;
    UsageError error_;
};

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::optional<RecordingFormat> RecordingFormatOf(const std::string& output)
{
    if (EndsWith(output, ".webp"))
        return RecordingFormat::WebP;
    if (EndsWith(output, ".gif"))
        return RecordingFormat::Gif;
    if (EndsWith(output, ".mp4"))
        return RecordingFormat::Mp4;
    return std::nullopt;
}

std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& arguments)
{
    return Parser(arguments).parse();
}

std::string UsageText(const std::string& program)
{
    return "Usage: " + program + " [--own-folder]\n"
           "       " + program + " --snapshot URL [--output FILE] [--size WIDTHxHEIGHT] [--timeout SECONDS]\n"
           "       " + program + " --record URL [--output FILE] [--size WIDTHxHEIGHT] [--turns N] [--timeout SECONDS]\n"
           "Try '" + program + " --help' for more.\n";
}

std::string HelpText(const std::string& program)
{
    return "Usage: " + program + " [--own-folder]\n"
           "  or:  " + program + " --snapshot URL [OPTION]...\n"
           "  or:  " + program + " --record URL [OPTION]...\n"
           "Spins a web page. Without --snapshot, opens the window: type an address, let\n"
           "the page load, and spin its picture, which is saved as 1.jpg in the current\n"
           "directory.\n"
           "\n"
           "      --own-folder          work in a folder of Kelvora's own instead of the\n"
           "                            current directory: $XDG_CACHE_HOME/kelvora (or\n"
           "                            ~/.cache/kelvora), made when missing; the desktop's\n"
           "                            menu starts Kelvora so\n"
           "      --snapshot URL        photograph the page at URL into a JPEG and exit,\n"
           "                            without a window (a private virtual display is used)\n"
           "      --record URL          record the page spinning as the window spins it, into\n"
           "                            an animation that loops, and exit (no window either)\n"
           "  -o, --output FILE         where the JPEG goes (default: 1.jpg; - for standard\n"
           "                            output), or the recording (default: spin.webp; its\n"
           "                            extension picks the format: .webp, .gif or .mp4);\n"
           "                            written only when complete\n"
           "      --size WIDTHxHEIGHT   the picture's size (default: 982x462, the window's\n"
           "                            browser area; sides up to " + std::to_string(kMaxSide) + ",\n"
           "                            " + std::to_string(kMaxPixels) + " pixels in all)\n"
           "      --turns N             how many turns a recording shows (default: 1)\n"
           "      --timeout SECONDS     give up when the page has not loaded and painted by\n"
           "                            then (default: 30)\n"
           "  -h, --help                show this help and exit\n"
           "      --version             show the version and exit\n"
           "\n"
           "Exit status: 0 on success, 1 when the page could not be taken or written,\n"
           "2 for arguments that are not understood.\n";
}

}  // namespace cli
