/*
 * Turns the program's arguments into a Command or a one-line UsageError, and builds the usage and
 * help texts from the same table of options. Parser walks the arguments once. Each argument that
 * starts with '-' is looked up in the static table, whose setter parses and stores its value;
 * every other argument becomes an operand. Only after the walk does check() set the action and
 * test every option met against the action, the window and a list. The table is both the grammar
 * and the help's rows, so a new option needs its scope bits, its setter and its help text there.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>

namespace cli {

namespace {

// The whole text must be a base-10 int. from_chars takes no leading '+' or space, an empty text
// fails, "12abc" stops early and is caught by the end check, and a value beyond int's range gives
// an error: each of these yields nothing.
std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The bounds are inclusive: with lowest 1 and highest 100, "100" passes, while "0" and "101" yield
// nothing, just like text that is not a number.
std::optional<int> ParseIntFrom(std::string_view text, int lowest, int highest)
{
    const std::optional<int> value = ParseInt(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return value;
}

// Two whole numbers around a separator.
template <typename Pair>
std::optional<Pair> ParsePair(std::string_view text, char separator)
{
    // Splits at the first separator, so "800x600x2" leaves "600x2" for the second number, which
    // ParseInt refuses; "x600" fails on its empty first half.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> first = ParseInt(text.substr(0, at));
    const std::optional<int> second = ParseInt(text.substr(at + 1));
    if (!first || !second)
        return std::nullopt;
    // The first number goes to the type's first field, which for Size is width.
    return Pair{*first, *second};
}

// Seconds, fractions allowed, more than 0 and at most a day.
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan", which isfinite turns away; the end check refuses
    // trailing text such as "30s", and 86400 is the seconds of a day.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400)
        return std::nullopt;
    // Rounds to whole milliseconds but never below one: "1.5" gives 1500 ms, and "0.0004" rounds
    // to 0 and is raised to 1 ms, so a timeout that passed the checks never becomes zero.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

std::string Quoted(const std::string& value)
{
    return "'" + value + "'";
}

// Where an option belongs: the window, or the headless actions, each for one
// page, a list of pages, or both.
enum Scope : unsigned {
    // The bits combine: an option's scope says which actions accept it, and whether it fits one
    // address (kOnePage), a list (kList), or both. check() needs the action's bit and the matching
    // page bit.
    kWindow = 1u << 0,
    kSnapshot = 1u << 1,
    kRecord = 1u << 2,
    kOnePage = 1u << 3,
    kList = 1u << 4,
    // Snapshot or record, with one address or a list.
    kEveryCapture = kSnapshot | kRecord | kOnePage | kList,
    // Either action, but only with --input LIST.
    kEveryList = kSnapshot | kRecord | kList,
};

// Decides in take() how an argument is consumed: whether a value is allowed or required, whether
// it feeds the operands, and whether it must be the only argument.
enum class Kind {
    Switch,  // no value
    Value,   // a value, inline (--name=value) or the next argument
    Action,  // --snapshot, --record: the address is an operand
    Alone,   // --help, --version
};

// Takes the option's value into the command, or says why it is refused (the
// parser puts the option's name before that).
using Setter = std::optional<std::string> (*)(Command&, const std::string& value);

// One row of the table that both parses and documents an option; an empty shortName leaves only
// the long form, and an empty argument shows no value name in the help row.
struct Option {
    std::string shortName;
    std::string longName;
    Kind kind;
    std::string argument;  // the value's name in the help
    unsigned scope;
    std::string help;  // wrapped to the help's right column
    Setter set;
};

std::optional<std::string> SetOutput(Command& command, const std::string& value)
{
    // An empty name is refused here, so an empty output later means the option was not given, and
    // checkOnePage's defaults apply.
    if (value.empty())
        return "the file name is empty";
    command.output = value;
    return {};
}

std::optional<std::string> SetSize(Command& command, const std::string& value)
{
    const auto size = ParsePair<Size>(value, 'x');
    // ParsePair lets a sign through, so "-5x10" parses and is refused here by the lower bound of
    // 1.
    if (!size || size->width < 1 || size->height < 1 || size->width > kMaxSide || size->height > kMaxSide)
        return Quoted(value) + " is not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxSide);
    // The area is checked after the sides: 16384x16384 passes the side test but is refused for its
    // 268435456 pixels, above 8192*8192. The product is taken in long long.
    if (static_cast<long long>(size->width) * size->height > kMaxPixels)
        return Quoted(value) + " has more than " + std::to_string(kMaxPixels) + " pixels";
    command.size = *size;
    return {};
}

std::optional<std::string> SetShard(Command& command, const std::string& value)
{
    const auto shard = ParsePair<Shard>(value, '/');
    // K must lie in 1..N: "3/2" and "0/4" are refused, and "2/2" is the last part.
    if (!shard || shard->count < 1 || shard->index < 1 || shard->index > shard->count)
        return Quoted(value) + " is not K/N with K from 1 to N";
    command.shard = *shard;
    return {};
}

// One setter per integer field, chosen at compile time by a pointer to the Command member and its
// inclusive bounds. For example, --turns=0 gives "'0' is not a whole number from 1 to 100", which
// take() prefixes with "--turns: ".
template <int Command::*field, int lowest, int highest>
std::optional<std::string> SetCount(Command& command, const std::string& value)
{
    const std::optional<int> count = ParseIntFrom(value, lowest, highest);
    if (!count)
        return Quoted(value) + " is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
    command.*field = *count;
    return {};
}

const std::vector<Option>& Options()
{
    // Built once on first use and never changed, so FindOption can hand out pointers into it that
    // Parser keeps in seen_; the order here is the order of the help's rows.
    static const std::vector<Option> options{
        {"", "--own-folder", Kind::Switch, "", kWindow,
         "work in a folder of Kelvora's own instead of the\n"
         "current directory: $XDG_CACHE_HOME/kelvora (or\n"
         "~/.cache/kelvora), made when missing; the desktop's\n"
         "menu starts Kelvora so",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             command.ownFolder = true;
             return {};
         }},
        {"", "--snapshot", Kind::Action, "URL", 0,
         "photograph the page at URL into a picture and\n"
         "exit, without a window (on a private virtual\n"
         "display)",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             // Run only by check(), after every argument is read; take() merely records which
             // action was typed.
             command.action = Command::Action::Snapshot;
             return {};
         }},
        {"", "--record", Kind::Action, "URL", 0,
         "record the page spinning as the window spins it,\n"
         "into an animation that loops, and exit (no window\n"
         "either)",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             command.action = Command::Action::Record;
             return {};
         }},
        {"-i", "--input", Kind::Value, "LIST", kEveryList,
         "take the pages listed in the file LIST (- for\n"
         "standard input) instead of one URL, all with one\n"
         "engine; see Lists below",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             if (value.empty())
                 return "the file name is empty";
             command.list = value;
             return {};
         }},
        {"-o", "--output", Kind::Value, "FILE", kEveryCapture,
         "where the picture goes (default: 1.jpg; - for\n"
         "standard output), or the recording (default:\n"
         "spin.webp; its extension picks the format: .webp,\n"
         ".gif or .mp4); with --input, the folder for the\n"
         "list's files (made when missing); each file is\n"
         "written only when complete",
         SetOutput},
        {"", "--format", Kind::Value, "FORMAT", kEveryList,
         "the format of a list's files: jpg for snapshots;\n"
         "webp (the default), gif or mp4 for recordings",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             if (value.empty())
                 return "the format is empty";
             command.format = value;
             return {};
         }},
        {"", "--size", Kind::Value, "WIDTHxHEIGHT", kEveryCapture,
         "the picture's size (default: 982x462, the window's\n"
         "browser area; sides up to " + std::to_string(kMaxSide) + ", " +
             std::to_string(kMaxPixels) + "\n"
             "pixels in all)",
         SetSize},
        {"", "--turns", Kind::Value, "N", kRecord | kOnePage | kList,
         "how many turns a recording shows (default: 1)", SetCount<&Command::turns, 1, kMaxTurns>},
        {"", "--timeout", Kind::Value, "SECONDS", kEveryCapture,
         "give up on a page that has not loaded and painted\n"
         "by then (default: 30)",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             const auto timeout = ParseTimeout(value);
             if (!timeout)
                 return Quoted(value) + " is not a number of seconds above 0";
             command.timeout = *timeout;
             return {};
         }},
        {"-j", "--jobs", Kind::Value, "N", kEveryList,
         "take N pages of a list at once (default: one per\n"
         "processor)",
         SetCount<&Command::jobs, 1, kMaxJobs>},
        {"", "--retries", Kind::Value, "N", kEveryList,
         "try a page again up to N times when the network\n"
         "failed or time ran out, after a pause that doubles\n"
         "from 1 s (default: 0)",
         SetCount<&Command::retries, 0, kMaxRetries>},
        {"", "--report", Kind::Value, "FILE", kEveryList,
         "where the list's report goes (default:\n"
         "report.jsonl in the output folder, or\n"
         "report-K-of-N.jsonl with --shard): a line of JSON\n"
         "per page",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             if (value.empty())
                 return "the file name is empty";
             command.report = value;
             return {};
         }},
        {"", "--resume", Kind::Switch, "", kEveryList,
         "skip the pages that the report records as taken and\n"
         "whose files are still there; take the rest",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             command.resume = true;
             return {};
         }},
        {"", "--shard", Kind::Value, "K/N", kEveryList,
         "take only the K-th of N parts of the list, chosen\n"
         "by a hash of each address, so that N runs (on N\n"
         "machines) share a list",
         SetShard},
        {"-h", "--help", Kind::Alone, "", 0, "show this help and exit",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             // take() returns this setter's result directly for an Alone option, and parse() then
             // stops on Help or Version without running check().
             command.action = Command::Action::Help;
             return {};
         }},
        {"", "--version", Kind::Alone, "", 0, "show the version and exit",
         [](Command& command, const std::string&) -> std::optional<std::string> {
             command.action = Command::Action::Version;
             return {};
         }},
    };
    return options;
}

const Option* FindOption(const std::string& name)
{
    const auto& options = Options();
    const auto found = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        // The name keeps its dashes, so "-o" and "--output" both find the output row, "--out"
        // finds nothing, and an option without a short name cannot match on it.
        return name == option.longName || (!option.shortName.empty() && name == option.shortName);
    });
    return found == options.end() ? nullptr : &*found;
}

// "--snapshot or --record", or the one of them an option goes with.
std::string ActionsOf(unsigned scope)
{
    // A scope holding only kRecord, as --turns has, names --record alone.
    if ((scope & kSnapshot) && (scope & kRecord))
        return "--snapshot or --record";
    return scope & kSnapshot ? "--snapshot" : "--record";
}

// Holds the state of one parse: the index of the next argument, the Command being filled, the
// typed action, the operands and the options met. None of it is reset, so ParseCommandLine builds
// a fresh Parser for each call.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    std::variant<Command, UsageError> parse()
    {
        // Options and operands may interleave: "--snapshot URL --size 800x600" and "URL
        // --snapshot" yield the same operands.
        while (next_ < arguments_.size()) {
            const std::string argument = arguments_[next_++];
            // Everything after "--" is an operand, even when it starts with '-'.
            if (argument == "--") {
                operands_.insert(operands_.end(), arguments_.begin() + std::ptrdiff_t(next_), arguments_.end());
                break;
            }
            // A lone "-", or any text that does not start with '-', is an operand.
            if (argument.size() < 2 || argument[0] != '-') {
                operands_.push_back(argument);
                continue;
            }
            // The first refused argument ends the parse, and its message becomes the UsageError
            // unchanged.
            if (auto refused = take(argument))
                return UsageError{*refused};
            // Help and Version answer at once, before check() could refuse anything.
            if (command_.action == Command::Action::Help || command_.action == Command::Action::Version)
                return command_;
        }
        // Runs after every argument is read, so the checks see the whole set whatever order it was
        // typed in.
        if (auto refused = check())
            return UsageError{*refused};
        return command_;
    }

private:
    std::optional<std::string> take(const std::string& argument)
    {
        // Splits at the first '=': "--size=800x600" gives the name "--size" and the value
        // "800x600", and "--output=a=b" gives the value "a=b". A short name takes "-o=x", but
        // "-ox" is an unknown option.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt : std::optional<std::string>(argument.substr(equals + 1));
        const Option* option = FindOption(name);
        if (!option)
            return "unknown option " + Quoted(name);
        switch (option->kind) {
        case Kind::Alone:
            if (inlineValue)
                return name + " takes no value";
            // The arguments here hold no program name, so "--help" must be the only one: "--help
            // --size 1x1" is refused.
            if (arguments_.size() != 1)
                return name + " goes alone";
            return option->set(command_, {});
        case Kind::Switch:
            if (inlineValue)
                return name + " takes no value";
            // Both switches in the table only set a flag, so their setter's result is not
            // consulted.
            option->set(command_, {});
            break;
        case Kind::Action:
            // The same action typed twice is accepted, but mixing --snapshot and --record is not;
            // "--snapshot=URL" adds URL to the operands, as "--snapshot URL" does.
            if (action_ && *action_ != option->longName)
                return std::string("--snapshot and --record go one at a time");
            action_ = option->longName;
            if (inlineValue)
                operands_.push_back(*inlineValue);
            break;
        case Kind::Value:
            // A separate value is the next argument, whatever it looks like, so "--output --size"
            // sets the output to "--size".
            if (!inlineValue && next_ >= arguments_.size())
                return name + " needs a value";
            if (auto refused = option->set(command_, inlineValue ? *inlineValue : arguments_[next_++]))
                return name + ": " + *refused;
            break;
        }
        // Actions stay out of seen_, since check() handles them through action_, and Alone options
        // never reach this point. An option given twice is stored twice, its later value having
        // overwritten the first.
        if (option->kind != Kind::Action)
            seen_.push_back(option);
        return {};
    }

    // Each option where it belongs, and the operands and defaults the action wants.
    std::optional<std::string> check()
    {
        // Without an action the window runs, so only kWindow options and no operands are allowed:
        // "--size 800x600" alone gives "--size goes with --snapshot or --record".
        if (!action_) {
            for (const Option* option : seen_)
                if (!(option->scope & kWindow))
                    return option->longName + " goes with " + ActionsOf(option->scope);
            if (!operands_.empty())
                return "unexpected argument " + Quoted(operands_.front());
            return {};
        }
        // The action's setter runs only now, so command_.action is still Window throughout take().
        FindOption(*action_)->set(command_, {});
        const bool isRecord = command_.action == Command::Action::Record;
        const unsigned actionScope = isRecord ? kRecord : kSnapshot;
        // The first failing option, in typing order, decides the message: --own-folder with an
        // action is refused as a window option, --turns with --snapshot gives "--turns goes with
        // --record", and --jobs with one address gives "--jobs goes with --input LIST".
        for (const Option* option : seen_) {
            if (option->scope & kWindow)
                return option->longName + " goes with the window, not with " + *action_;
            if (!(option->scope & actionScope))
                return option->longName + " goes with " + ActionsOf(option->scope);
            if (command_.isList() && !(option->scope & kList))
                return option->longName + " goes with one address, not with --input";
            if (!command_.isList() && !(option->scope & kOnePage))
                return option->longName + " goes with --input LIST";
        }
        return command_.isList() ? checkList(isRecord) : checkOnePage(isRecord);
    }

    std::optional<std::string> checkOnePage(bool isRecord)
    {
        // An empty first operand, as from "--snapshot ''", counts as no address.
        if (operands_.empty() || operands_.front().empty())
            return *action_ + " needs an address";
        if (operands_.size() > 1)
            return *action_ + " takes one address, not also " + Quoted(operands_[1]);
        command_.address = operands_.front();
        // A snapshot's output extension is never checked; only a recording's is.
        if (command_.output.empty())
            command_.output = isRecord ? "spin.webp" : "1.jpg";
        // An explicit recording output must also end in a known extension: "spin.GIF" is accepted,
        // while "spin.png" and a bare ".gif" are not.
        if (isRecord && !RecordingFormatOf(command_.output))
            return "--output: " + Quoted(command_.output) + " does not end in .webp, .gif or .mp4";
        return {};
    }

    std::optional<std::string> checkList(bool isRecord)
    {
        if (!operands_.empty())
            return *action_ + " takes its addresses from --input, not also " + Quoted(operands_.front());
        // A list has no default output folder, unlike one page.
        if (command_.output.empty())
            return "--input needs --output DIR, the folder for the list's files";
        if (command_.format.empty())
            command_.format = isRecord ? "webp" : "jpg";
        // A recording format is tested as a file name: "gif" becomes "list.gif", which
        // RecordingFormatOf accepts. That test ignores case, so the lowercase comparison after it
        // refuses "GIF" and "Webp".
        const bool known = isRecord ? RecordingFormatOf("list." + command_.format).has_value() : command_.format == "jpg";
        if (!known || command_.format != ToLower(command_.format))
            return "--format: " + Quoted(command_.format) + " is not " +
                   (isRecord ? "webp, gif or mp4 for a recording" : "jpg for a snapshot");
        return {};
    }

    static std::string ToLower(std::string text)
    {
        // Goes through unsigned char so that bytes above 127 are valid arguments to tolower.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    // A reference, so the vector must outlive the Parser, as it does for the temporary in
    // ParseCommandLine.
    const std::vector<std::string>& arguments_;
    // Index of the next unread argument; take() also advances it past a Value option's separate
    // value.
    std::size_t next_ = 0;
    Command command_;
    std::optional<std::string> action_;  // as typed: --snapshot or --record
    // Every non-option argument in order, plus the value of "--snapshot=URL"; checkOnePage or
    // checkList decides how many are allowed.
    std::vector<std::string> operands_;
    // Pointers into the static table, in typing order, for check() to judge against the action.
    std::vector<const Option*> seen_;
};

bool EndsWith(const std::string& text, const std::string& ending)
{
    // Ignores case on the text side only, so the ending must be lowercase. The length test is
    // strict: ".gif" alone does not end in ".gif", while "a.GIF" does.
    return text.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// An option's row of the help: its names and value, then its text in a
// column of its own.
std::string HelpRow(const Option& option)
{
    // "  -o, --output FILE" is 19 characters and is padded to 28. A row longer than 26 characters
    // would leave fewer than two spaces before the text, so its text starts on the next line,
    // indented to column 28.
    constexpr std::size_t kTextColumn = 28;
    std::string row = "  " + (option.shortName.empty() ? std::string("    ") : option.shortName + ", ") +
                      option.longName + (option.argument.empty() ? "" : " " + option.argument);
    if (row.size() + 2 > kTextColumn)
        row += "\n" + std::string(kTextColumn, ' ');
    else
        row.resize(kTextColumn, ' ');
    // Each newline in the help text starts a new line indented to the text column, so the table's
    // hand-wrapped lines stay aligned.
    for (const char c : option.help)
        row += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    return row + "\n";
}

}  // namespace

// "spin.WebP" gives WebP; any other ending, or an extension with nothing before it, gives nothing.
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
           "       " + program + " --snapshot|--record --input LIST --output DIR [--jobs N] [OPTION]...\n"
           "Try '" + program + " --help' for more.\n";
}

// The option rows come straight from Options() in table order, so a new row in the table shows up
// here with no other change.
std::string HelpText(const std::string& program)
{
    std::string help = "Usage: " + program + " [--own-folder]\n"
                       "  or:  " + program + " --snapshot URL [OPTION]...\n"
                       "  or:  " + program + " --record URL [OPTION]...\n"
                       "  or:  " + program + " --snapshot|--record --input LIST --output DIR [OPTION]...\n"
                       "Spins a web page. Without --snapshot, opens the window: type an address, let\n"
                       "the page load, and spin its picture, which is saved as 1.jpg in the current\n"
                       "directory.\n"
                       "\n";
    for (const Option& option : Options())
        help += HelpRow(option);
    return help + "\n"
                  "Lists: LIST has one address per line (blank lines and lines starting with #\n"
                  "are skipped), or one JSON object per line with \"url\" and, if wished,\n"
                  "\"output\", the file's name in DIR. Otherwise a file is named after its\n"
                  "address, with a short hash of it: the same name from run to run. Each of\n"
                  "the pages taken at once has a private browser, which forgets the cookies and\n"
                  "storage of a page before it takes the next. The report gets a JSON line per\n"
                  "page as it ends: url, status (ok or error), file or error, http_status,\n"
                  "final_url, title, bytes, ms and the milliseconds of each step.\n"
                  "\n"
                  "Exit status: 0 on success, 1 when a page could not be taken or written,\n"
                  "2 for arguments that are not understood.\n";
}

}  // namespace cli
