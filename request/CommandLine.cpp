#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>

namespace request {

namespace {

std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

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
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> first = ParseInt(text.substr(0, at));
    const std::optional<int> second = ParseInt(text.substr(at + 1));
    if (!first || !second)
        return std::nullopt;
    return Pair{*first, *second};
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

namespace {

std::string Quoted(const std::string& value)
{
    return "'" + value + "'";
}

template <std::chrono::milliseconds Command::*field>
std::optional<std::string> SetSeconds(Command& command, const std::string& value)
{
    const auto seconds = ParseSeconds(value);
    if (!seconds)
        return Quoted(value) + " is not a number of seconds above 0";
    command.*field = *seconds;
    return {};
}

// [HOST:]PORT, HOST an IP address ([...] around IPv6) and 127.0.0.1 unless given.
std::optional<std::string> SetListenAddress(Command& command, const std::string& value)
{
    const std::size_t colon = value.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : value.substr(0, colon);
    const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto number = ParseIntFrom(port, 0, 65535);
    const auto address = guard::ParseAddress(host);
    if (!number || (!host.empty() && (!address || address->text() != host)))
        return Quoted(value) + " is not [HOST:]PORT, with HOST an IP address and PORT from 0 to 65535";
    if (!host.empty())
        command.listenHost = host;
    command.listenPort = *number;
    return {};
}

// Where an option belongs: the window, or the headless actions, each for one
// page, a list of pages, or both.
enum Scope : unsigned {
    kWindow = 1u << 0,
    kSnapshot = 1u << 1,
    kRecord = 1u << 2,
    kOnePage = 1u << 3,
    kList = 1u << 4,
    kPerPage = 1u << 5,  // a list's line may have its own value
    kWholeRun = 1u << 6,  // a capture option that the engine takes for the whole run
    kServe = 1u << 7,
    kGallery = 1u << 8,
    kEveryCapture = kSnapshot | kRecord | kOnePage | kList,
    kEveryList = kSnapshot | kRecord | kList,
    kEveryPage = kEveryCapture | kPerPage,
};

enum class Kind {
    Switch,  // no value
    Value,   // a value, inline (--name=value) or the next argument
    Action,  // --snapshot, --record: the address is an operand
    Alone,   // --help, --version
};

// Takes the option's value into the command, or says why it is refused (the
// parser puts the option's name before that).
using Setter = std::optional<std::string> (*)(Command&, const std::string& value);

struct Option {
    std::string shortName;
    std::string longName;
    Kind kind;
    std::string argument;  // the value's name in the help
    unsigned scope;
    std::string help;  // wrapped to the help's right column
    Setter set;
    // Of an option that may be given many times: forgets its values, as a
    // list line's own values replace the command line's.
    void (*clear)(CaptureOptions&) = nullptr;
    // Its key in a list's line, when not its long name with _ for -.
    const char* pageKey = nullptr;
};

// A field of the command, or of its capture options, by a pointer to it.
template <typename Value>
Value& FieldOf(Command& command, Value Command::*field)
{
    return command.*field;
}
template <typename Value>
Value& FieldOf(Command& command, Value CaptureOptions::*field)
{
    return command.capture.*field;
}

constexpr char kFileNameEmpty[] = "the file name is empty";
constexpr char kFormatEmpty[] = "the format is empty";
constexpr char kValueEmpty[] = "the value is empty";

// A text that may not be empty: a file's name, a selector, an expression.
template <auto field, const char* whenEmpty>
std::optional<std::string> SetText(Command& command, const std::string& value)
{
    if (value.empty())
        return std::string(whenEmpty);
    FieldOf(command, field) = value;
    return {};
}

template <auto field>
std::optional<std::string> SwitchOn(Command& command, const std::string&)
{
    FieldOf(command, field) = true;
    return {};
}

// A network for the guard, which it switches on.
template <std::vector<guard::Network> Command::*nets>
std::optional<std::string> AddNetwork(Command& command, const std::string& value)
{
    auto parsed = guard::ParseNetwork(value);
    if (!parsed.network)
        return parsed.error;
    (command.*nets).push_back(*parsed.network);
    command.guard = true;
    return {};
}

template <Command::Action action>
std::optional<std::string> SetAction(Command& command, const std::string&)
{
    command.action = action;
    return {};
}

std::optional<std::string> SetSize(Command& command, const std::string& value)
{
    const auto size = ParsePair<Size>(value, 'x');
    if (!size || size->width < 1 || size->height < 1 || size->width > kMaxSide || size->height > kMaxSide)
        return Quoted(value) + " is not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxSide);
    if (static_cast<long long>(size->width) * size->height > kMaxPixels)
        return Quoted(value) + " has more than " + std::to_string(kMaxPixels) + " pixels";
    command.size = *size;
    return {};
}

std::optional<std::string> SetShard(Command& command, const std::string& value)
{
    const auto shard = ParsePair<Shard>(value, '/');
    if (!shard || shard->count < 1 || shard->index < 1 || shard->index > shard->count)
        return Quoted(value) + " is not K/N with K from 1 to N";
    command.shard = *shard;
    return {};
}

bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::optional<std::string> SetDelay(Command& command, const std::string& value)
{
    const std::optional<int> delay = ParseIntFrom(value, 0, kMaxDelayMs);
    if (!delay)
        return Quoted(value) + " is not a whole number of milliseconds from 0 to " + std::to_string(kMaxDelayMs);
    command.capture.delay = std::chrono::milliseconds(*delay);
    return {};
}

std::optional<std::string> SetScale(Command& command, const std::string& value)
{
    double scale = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
    if (error != std::errc() || end != value.data() + value.size() || !(scale >= 1 && scale <= kMaxScale))
        return Quoted(value) + " is not a number from 1 to 4";
    command.capture.scale = scale;
    return {};
}

std::optional<std::string> SetQuality(Command& command, const std::string& value)
{
    const std::optional<int> quality = ParseIntFrom(value, 1, 100);
    if (!quality)
        return Quoted(value) + " is not a whole number from 1 to 100";
    command.capture.quality = *quality;
    return {};
}

// "Name: value", the name a token of HTTP's, the value of one line.
std::optional<std::string> AddHeader(Command& command, const std::string& value)
{
    const std::size_t colon = value.find(':');
    const auto isTokenCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    if (colon == std::string::npos || colon == 0 ||
        !std::all_of(value.begin(), value.begin() + std::ptrdiff_t(colon), isTokenCharacter) ||
        HasControlCharacters(value.substr(colon + 1)))
        return Quoted(value) + " is not 'Name: value' on one line";
    command.capture.headers.push_back(value);
    return {};
}

std::optional<std::string> SetUserAgent(Command& command, const std::string& value)
{
    if (value.empty() || HasControlCharacters(value))
        return "the user agent is empty or not one line";
    command.capture.userAgent = value;
    return {};
}

std::optional<std::string> AddHidden(Command& command, const std::string& value)
{
    if (value.empty())
        return "the selector is empty";
    command.capture.hide.push_back(value);
    return {};
}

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
    static const std::vector<Option> options{
        {"", "--own-folder", Kind::Switch, "", kWindow,
         "work in a folder of Kelvora's own instead of the\n"
         "current directory: $XDG_CACHE_HOME/kelvora (or\n"
         "~/.cache/kelvora), made when missing; the desktop's\n"
         "menu starts Kelvora so",
         SwitchOn<&Command::ownFolder>},
        {"", "--snapshot", Kind::Action, "URL", 0,
         "photograph the page at URL into a picture and\n"
         "exit, without a window (on a private virtual\n"
         "display)",
         SetAction<Command::Action::Snapshot>},
        {"", "--record", Kind::Action, "URL", 0,
         "record the page spinning as the window spins it,\n"
         "into an animation that loops, and exit (no window\n"
         "either)",
         SetAction<Command::Action::Record>},
        {"", "--serve", Kind::Action, "[HOST:]PORT", 0,
         "serve snapshots and recordings over HTTP at\n"
         "HOST:PORT (HOST 127.0.0.1 unless given; PORT 0\n"
         "picks a free one) until stopped; see Service below",
         SetAction<Command::Action::Serve>},
        {"", "--gallery", Kind::Action, "DIR", 0,
         "make DIR/index.html, the gallery of the list runs\n"
         "whose reports are in DIR, again, without taking\n"
         "any page (a list run makes it as it goes)",
         SetAction<Command::Action::Gallery>},
        {"-i", "--input", Kind::Value, "LIST", kEveryList,
         "take the pages listed in the file LIST (- for\n"
         "standard input) instead of one URL, all with one\n"
         "engine; see Lists below",
         SetText<&Command::list, kFileNameEmpty>},
        {"-o", "--output", Kind::Value, "FILE", kEveryCapture,
         "where the picture goes (default: 1.jpg; - for\n"
         "standard output; .png and .webp pick those\n"
         "formats, others JPEG), or the recording (default:\n"
         "spin.webp; its extension picks the format: .webp,\n"
         ".gif or .mp4); with --input, the folder for the\n"
         "list's files (made when missing); each file is\n"
         "written only when complete",
         SetText<&Command::output, kFileNameEmpty>},
        {"", "--format", Kind::Value, "FORMAT", kEveryList,
         "the format of a list's files: jpg (the default),\n"
         "png or webp for snapshots; webp (the default), gif\n"
         "or mp4 for recordings",
         SetText<&Command::format, kFormatEmpty>},
        {"", "--size", Kind::Value, "WIDTHxHEIGHT", kEveryCapture | kServe,
         "the picture's size (default: 982x462, the window's\n"
         "browser area; sides up to " + std::to_string(kMaxSide) + ", " +
             std::to_string(kMaxPixels) + "\n"
             "pixels in all)",
         SetSize},
        {"", "--turns", Kind::Value, "N", kRecord | kOnePage | kList,
         "how many turns a recording shows (default: 1)", SetCount<&Command::turns, 1, kMaxTurns>},
        {"", "--timeout", Kind::Value, "SECONDS", kEveryCapture | kServe,
         "give up on a page that has not loaded and painted\n"
         "by then (default: 30)",
         SetSeconds<&Command::timeout>},
        {"-j", "--jobs", Kind::Value, "N", kEveryList | kServe,
         "take N pages of a list, or N requests, at once\n"
         "(default: one per processor)",
         SetCount<&Command::jobs, 1, kMaxJobs>},
        {"", "--queue", Kind::Value, "M", kServe,
         "let M requests wait beyond those taken (default:\n"
         "4 per job); more are refused at once (429)",
         SetCount<&Command::queue, 0, kMaxQueue>},
        {"", "--max-timeout", Kind::Value, "SECONDS", kServe,
         "the longest a request's own \"timeout\" may be;\n"
         "a longer one is cut to it (default: --timeout)",
         SetSeconds<&Command::maxTimeout>},
        {"", "--max-connections", Kind::Value, "N", kServe,
         "keep at most N connections open at once, and\n"
         "answer more 503 at once (default: a quarter of the\n"
         "descriptors the process may open, at most 1000)",
         SetCount<&Command::maxConnections, 1, kMaxConnections>},
        {"", "--token-file", Kind::Value, "FILE", kServe,
         "requests must give the token that FILE holds:\n"
         "Authorization: Bearer TOKEN; needed to serve on\n"
         "an address other than loopback",
         SetText<&Command::tokenFile, kFileNameEmpty>},
        {"", "--no-guard", Kind::Switch, "", kServe,
         "let the service's pages reach any address (its\n"
         "guard is on otherwise; see --guard)",
         SwitchOn<&Command::noGuard>},
        {"", "--drain-timeout", Kind::Value, "SECONDS", kServe,
         "on SIGTERM or SIGINT, how long the requests taken\n"
         "may still take before the service ends (default:\n"
         "25)",
         SetSeconds<&Command::drainTimeout>},
        {"", "--retries", Kind::Value, "N", kEveryList,
         "try a page again up to N times when the network\n"
         "failed or time ran out, after a pause that doubles\n"
         "from 1 s (default: 0)",
         SetCount<&Command::retries, 0, kMaxRetries>},
        {"", "--report", Kind::Value, "FILE", kEveryList | kGallery,
         "where the list's report goes (default:\n"
         "report.jsonl in the output folder, or\n"
         "report-K-of-N.jsonl with --shard): a line of JSON\n"
         "per page; with --gallery, the one report to show\n"
         "(default: every *.jsonl in DIR)",
         SetText<&Command::report, kFileNameEmpty>},
        {"", "--resume", Kind::Switch, "", kEveryList,
         "skip the pages that the report records as taken and\n"
         "whose files are still there; take the rest",
         SwitchOn<&Command::resume>},
        {"", "--wait-for", Kind::Value, "SELECTOR", kEveryPage,
         "before the picture, wait until an element that\n"
         "matches the CSS selector is there and visible",
         SetText<&CaptureOptions::waitFor, kValueEmpty>},
        {"", "--wait-js", Kind::Value, "EXPRESSION", kEveryPage,
         "before the picture, wait until the page's script\n"
         "EXPRESSION is true (asked every 50 ms)",
         SetText<&CaptureOptions::waitJs, kValueEmpty>},
        {"", "--delay", Kind::Value, "MS", kEveryPage,
         "wait MS milliseconds more, after the waits above;\n"
         "every wait counts against --timeout",
         SetDelay},
        {"", "--scale", Kind::Value, "F", kSnapshot | kOnePage | kList | kPerPage,
         "the picture has F times the pixels of --size (the\n"
         "device pixel ratio, 1 to 4): a sharper picture",
         SetScale},
        {"", "--full-page", Kind::Switch, "", kSnapshot | kOnePage | kList | kPerPage,
         "the whole page, as tall as it is (up to 65500\n"
         "pixels, 16383 in WebP, and " + std::to_string(kMaxPixels) + " pixels\n"
         "in all), its lazy content loaded\n"
         "first",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             if (!value.empty() && value != "true" && value != "false" && value != "1" && value != "0")
                 return Quoted(value) + " is not true or false";
             command.capture.fullPage = value != "false" && value != "0";
             return {};
         }},
        {"", "--quality", Kind::Value, "Q", kSnapshot | kOnePage | kList | kPerPage,
         "JPEG or WebP quality, 1 to 100 (default: 90 for\n"
         "JPEG, 80 for WebP; WebP 100 is lossless)",
         SetQuality},
        {"", "--header", Kind::Value, "'NAME: VALUE'", kEveryPage,
         "send this header with the page's own requests,\n"
         "never to other sites (may be given many times)",
         AddHeader, [](CaptureOptions& page) { page.headers.clear(); }, "headers"},
        {"", "--cookies", Kind::Value, "FILE", kEveryPage,
         "send the cookies of FILE (cookies.txt, as curl and\n"
         "wget write it) that belong to the page's own site",
         SetText<&CaptureOptions::cookiesFile, kValueEmpty>},
        {"", "--user-agent", Kind::Value, "TEXT", kEveryPage,
         "tell the site this user agent", SetUserAgent},
        {"", "--hide", Kind::Value, "SELECTOR", kEveryPage,
         "hide the elements that match the CSS selector\n"
         "before the picture (may be given many times)",
         AddHidden, [](CaptureOptions& page) { page.hide.clear(); }},
        {"", "--color-scheme", Kind::Value, "light|dark", kEveryCapture | kServe | kWholeRun,
         "the scheme the pages are told the user prefers\n"
         "(prefers-color-scheme; default: light)",
         [](Command& command, const std::string& value) -> std::optional<std::string> {
             if (value != "light" && value != "dark")
                 return Quoted(value) + " is not light or dark";
             command.capture.darkScheme = value == "dark";
             return {};
         }},
        {"", "--reduced-motion", Kind::Switch, "", kEveryCapture | kServe | kWholeRun,
         "tell the pages the user prefers reduced motion",
         SwitchOn<&CaptureOptions::reducedMotion>},
        {"", "--guard", Kind::Switch, "", kEveryCapture | kWholeRun,
         "let the pages reach no address inside a network\n"
         "(loopback, private, link-local, reserved ranges\n"
         "and this machine's own), however they ask, and\n"
         "take only http and https pages",
         SwitchOn<&Command::guard>},
        {"", "--allow-net", Kind::Value, "CIDR", kEveryCapture | kServe | kWholeRun,
         "let the guarded pages reach this network (an\n"
         "address, or ADDRESS/PREFIX; may be given many\n"
         "times; switches the guard on)",
         AddNetwork<&Command::allowedNets>},
        {"", "--deny-net", Kind::Value, "CIDR", kEveryCapture | kServe | kWholeRun,
         "let no page reach this network, even one allowed\n"
         "(may be given many times; switches the guard on)",
         AddNetwork<&Command::deniedNets>},
        {"", "--shard", Kind::Value, "K/N", kEveryList,
         "take only the K-th of N parts of the list, chosen\n"
         "by a hash of each address, so that N runs (on N\n"
         "machines) share a list",
         SetShard},
        {"-h", "--help", Kind::Alone, "", 0, "show this help and exit",
         SetAction<Command::Action::Help>},
        {"", "--version", Kind::Alone, "", 0, "show the version and exit",
         SetAction<Command::Action::Version>},
    };
    return options;
}

const Option* FindOption(const std::string& name)
{
    const auto& options = Options();
    const auto found = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        return name == option.longName || (!option.shortName.empty() && name == option.shortName);
    });
    return found == options.end() ? nullptr : &*found;
}

std::string PageKeyOf(const Option& option)
{
    if (option.pageKey)
        return option.pageKey;
    std::string key = option.longName.substr(2);
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

// "--snapshot or --record", or those of the actions an option goes with.
std::string ActionsOf(unsigned scope)
{
    std::vector<std::string> actions;
    for (const auto& [bit, name] : {std::pair(kSnapshot, "--snapshot"), {kRecord, "--record"}, {kServe, "--serve"}, {kGallery, "--gallery"}})
        if (scope & bit)
            actions.push_back(name);
    std::string text;
    for (std::size_t i = 0; i < actions.size(); ++i)
        text += (i == 0 ? "" : i + 1 == actions.size() ? " or " : ", ") + actions[i];
    return text;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    std::variant<Command, UsageError> parse()
    {
        while (next_ < arguments_.size()) {
            const std::string argument = arguments_[next_++];
            if (argument == "--") {
                operands_.insert(operands_.end(), arguments_.begin() + std::ptrdiff_t(next_), arguments_.end());
                break;
            }
            if (argument.size() < 2 || argument[0] != '-') {
                operands_.push_back(argument);
                continue;
            }
            if (auto refused = take(argument))
                return UsageError{*refused};
            if (command_.action == Command::Action::Help || command_.action == Command::Action::Version)
                return command_;
        }
        if (auto refused = check())
            return UsageError{*refused};
        return command_;
    }

private:
    std::optional<std::string> take(const std::string& argument)
    {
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
            if (arguments_.size() != 1)
                return name + " goes alone";
            return option->set(command_, {});
        case Kind::Switch:
            if (inlineValue)
                return name + " takes no value";
            option->set(command_, {});
            break;
        case Kind::Action:
            if (action_ && *action_ != option->longName)
                return std::string("--snapshot, --record, --serve and --gallery go one at a time");
            action_ = option->longName;
            if (inlineValue)
                operands_.push_back(*inlineValue);
            break;
        case Kind::Value:
            if (!inlineValue && next_ >= arguments_.size())
                return name + " needs a value";
            if (auto refused = option->set(command_, inlineValue ? *inlineValue : arguments_[next_++]))
                return name + ": " + *refused;
            break;
        }
        if (option->kind != Kind::Action)
            seen_.push_back(option);
        return {};
    }

    // Each option where it belongs, and the operands and defaults the action wants.
    std::optional<std::string> check()
    {
        if (!action_) {
            for (const Option* option : seen_)
                if (!(option->scope & kWindow))
                    return option->longName + " goes with " + ActionsOf(option->scope);
            if (!operands_.empty())
                return "unexpected argument " + Quoted(operands_.front());
            return {};
        }
        FindOption(*action_)->set(command_, {});
        const bool isRecord = command_.action == Command::Action::Record;
        const bool isServe = command_.action == Command::Action::Serve;
        const bool isGallery = command_.action == Command::Action::Gallery;
        const unsigned actionScope = isGallery ? kGallery : isServe ? kServe : isRecord ? kRecord : kSnapshot;
        for (const Option* option : seen_) {
            if (option->scope & kWindow)
                return option->longName + " goes with the window, not with " + *action_;
            if (!(option->scope & actionScope))
                return option->longName + " goes with " + ActionsOf(option->scope);
            if (isServe || isGallery)
                continue;
            if (command_.isList() && !(option->scope & kList))
                return option->longName + " goes with one address, not with --input";
            if (!command_.isList() && !(option->scope & kOnePage))
                return option->longName + " goes with --input LIST";
        }
        if (isServe)
            return checkServe();
        if (isGallery)
            return checkGallery();
        return command_.isList() ? checkList(isRecord) : checkOnePage(isRecord);
    }

    std::optional<std::string> checkServe()
    {
        if (operands_.size() != 1)
            return operands_.empty() ? "--serve needs [HOST:]PORT"
                                     : "--serve takes one [HOST:]PORT, not also " + Quoted(operands_[1]);
        if (auto refused = SetListenAddress(command_, operands_.front()))
            return "--serve: " + *refused;
        if (command_.noGuard && command_.guard)
            return std::string("--no-guard goes without --allow-net and --deny-net");
        command_.guard = !command_.noGuard;
        if (command_.queue < 0)
            command_.queue = 4 * std::max(1, command_.jobs);
        if (command_.maxTimeout.count() == 0)
            command_.maxTimeout = command_.timeout;
        return {};
    }

    std::optional<std::string> checkGallery()
    {
        if (operands_.size() != 1 || operands_.front().empty())
            return operands_.size() > 1 ? "--gallery takes one folder, not also " + Quoted(operands_[1])
                                        : std::string("--gallery needs a folder");
        command_.output = operands_.front();
        return {};
    }

    std::optional<std::string> checkOnePage(bool isRecord)
    {
        if (operands_.empty() || operands_.front().empty())
            return *action_ + " needs an address";
        if (operands_.size() > 1)
            return *action_ + " takes one address, not also " + Quoted(operands_[1]);
        command_.address = operands_.front();
        if (command_.output.empty())
            command_.output = isRecord ? "spin.webp" : "1.jpg";
        if (isRecord && !RecordingFormatOf(command_.output))
            return "--output: " + Quoted(command_.output) + " does not end in .webp, .gif or .mp4";
        const std::string name = command_.output.substr(command_.output.rfind('/') + 1);
        if (name.size() > kMaxFileNameLength)
            return "--output: the file's name is longer than " + std::to_string(kMaxFileNameLength) + " bytes";
        return checkPicture(command_.output);
    }

    // The picture's format, as the output names it, and what it takes.
    std::optional<std::string> checkPicture(const std::string& output)
    {
        if (command_.action == Command::Action::Snapshot)
            command_.capture.format = PictureFormatOf(output);
        if (command_.capture.quality != 0 && PictureFormatOf(output) == PictureFormat::Png)
            return std::string("--quality goes with JPEG and WebP: a PNG is lossless");
        const int limit = std::min(kMaxSide, MaxPictureSide(command_.capture.format));
        const double scale = command_.capture.scale;
        if (std::lround(command_.size.width * scale) > limit || std::lround(command_.size.height * scale) > limit)
            return "--size: " + std::to_string(command_.size.width) + "x" + std::to_string(command_.size.height) +
                   " at scale " + FormatNumber(scale) + " is more than " + std::to_string(limit) +
                   " pixels a side, the most " + (limit < kMaxSide ? "a WebP takes" : "a page is drawn at");
        return {};
    }

    static std::string FormatNumber(double value)
    {
        std::string text(32, '\0');
        const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
        text.resize(std::size_t(end - text.data()));
        return text;
    }

    std::optional<std::string> checkList(bool isRecord)
    {
        if (!operands_.empty())
            return *action_ + " takes its addresses from --input, not also " + Quoted(operands_.front());
        if (command_.output.empty())
            return "--input needs --output DIR, the folder for the list's files";
        if (command_.format.empty())
            command_.format = isRecord ? "webp" : "jpg";
        const bool known = isRecord ? RecordingFormatOf("list." + command_.format).has_value()
                                    : command_.format == "jpg" || command_.format == "png" || command_.format == "webp";
        if (!known || command_.format != ToLower(command_.format))
            return "--format: " + Quoted(command_.format) + " is not " +
                   (isRecord ? "webp, gif or mp4 for a recording" : "jpg, png or webp for a snapshot");
        return checkPicture("list." + command_.format);
    }

    static std::string ToLower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    Command command_;
    std::optional<std::string> action_;  // as typed: --snapshot or --record
    std::vector<std::string> operands_;
    std::vector<const Option*> seen_;
};

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// An option's row of the help: its names and value, then its text in a
// column of its own.
std::string HelpRow(const Option& option)
{
    constexpr std::size_t kTextColumn = 28;
    std::string row = "  " + (option.shortName.empty() ? std::string("    ") : option.shortName + ", ") +
                      option.longName + (option.argument.empty() ? "" : " " + option.argument);
    if (row.size() + 2 > kTextColumn)
        row += "\n" + std::string(kTextColumn, ' ');
    else
        row.resize(kTextColumn, ' ');
    for (const char c : option.help)
        row += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    return row + "\n";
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

PictureFormat PictureFormatOf(const std::string& output)
{
    if (EndsWith(output, ".png"))
        return PictureFormat::Png;
    if (EndsWith(output, ".webp"))
        return PictureFormat::WebP;
    return PictureFormat::Jpeg;
}

std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& arguments)
{
    return Parser(arguments).parse();
}

std::optional<std::string> SetPageOption(CaptureOptions& options, const std::string& key,
                                         const std::vector<std::string>& values)
{
    const auto& table = Options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& option) {
        return (option.scope & (kPerPage | kWholeRun)) && key == PageKeyOf(option);
    });
    if (found == table.end())
        return "unknown key '" + key + "'";
    if (found->scope & kWholeRun)
        return "\"" + key + "\" holds for the whole run: give " + found->longName + " instead";
    const Option* option = &*found;
    if (values.size() != 1 && !option->clear)
        return "\"" + key + "\" takes one value";
    Command page;
    page.capture = options;
    if (option->clear)
        option->clear(page.capture);
    for (const std::string& value : values)
        if (auto refused = option->set(page, value))
            return "\"" + key + "\": " + *refused;
    options = std::move(page.capture);
    return {};
}

std::string UsageText(const std::string& program)
{
    return "Usage: " + program + " [--own-folder]\n"
           "       " + program + " --snapshot URL [--output FILE] [--size WIDTHxHEIGHT] [--timeout SECONDS]\n"
           "       " + program + " --record URL [--output FILE] [--size WIDTHxHEIGHT] [--turns N] [--timeout SECONDS]\n"
           "       " + program + " --snapshot|--record --input LIST --output DIR [--jobs N] [OPTION]...\n"
           "       " + program + " --serve [HOST:]PORT [--jobs N] [--queue M] [--token-file FILE] [OPTION]...\n"
           "       " + program + " --gallery DIR [--report FILE]\n"
           "Try '" + program + " --help' for more.\n";
}

std::string HelpText(const std::string& program)
{
    std::string help = "Usage: " + program + " [--own-folder]\n"
                       "  or:  " + program + " --snapshot URL [OPTION]...\n"
                       "  or:  " + program + " --record URL [OPTION]...\n"
                       "  or:  " + program + " --snapshot|--record --input LIST --output DIR [OPTION]...\n"
                       "  or:  " + program + " --serve [HOST:]PORT [OPTION]...\n"
                       "  or:  " + program + " --gallery DIR [--report FILE]\n"
                       "Spins a web page. Without --snapshot, opens the window: type an address, let\n"
                       "the page load, and spin its picture, which is saved as 1.jpg in the current\n"
                       "directory.\n"
                       "\n";
    for (const Option& option : Options())
        help += HelpRow(option);
    return help + "\n"
                  "Lists: LIST has one address per line (blank lines and lines starting with #\n"
                  "are skipped), or one JSON object per line with \"url\" and, if wished,\n"
                  "\"output\", the file's name in DIR, and the page's own wait_for, wait_js,\n"
                  "delay, full_page (true or false), scale, quality, headers (an object),\n"
                  "cookies, user_agent or hide (a list), over the options given here.\n"
                  "Otherwise a file is named after its address, with a short hash of it: the\n"
                  "same name from run to run. Each of the pages taken at once has a private\n"
                  "browser, which forgets the cookies and storage of a page before it takes the\n"
                  "next. The report gets a JSON line per page as it ends: url, status (ok or\n"
                  "error), file or error, http_status, final_url, title, bytes, ms, the\n"
                  "milliseconds of each step, the line's own options, and thumb (a small\n"
                  "picture in DIR/thumbs), phash (16 hex digits: pages whose pictures look\n"
                  "alike have hashes that differ in few bits) and group (of the look-alikes).\n"
                  "DIR/index.html, the run's gallery, shows every page as a card; it needs\n"
                  "no network, and the folder can be sent as it is.\n"
                  "\n"
                  "Service: POST /snapshot with a JSON object (url, and the keys of a list's\n"
                  "line but output, with cookies as a list of {name, value, domain, path},\n"
                  "format jpg, png or webp, and timeout in seconds), or GET /snapshot?url=...\n"
                  "with the same keys, answers the picture; POST /record (format webp, gif or\n"
                  "mp4, turns) the page spinning. GET /healthz, /readyz and /metrics (in\n"
                  "Prometheus' format) need no token. Errors are JSON: {\"error\": \"...\"}. The\n"
                  "pages reach no address inside a network unless --allow-net or --no-guard\n"
                  "says so, and only http and https pages are taken. Each request's page is\n"
                  "taken in a browser that no other request has used. A request whose Host is\n"
                  "not the service's address or localhost, or whose Origin is another site's,\n"
                  "is refused (403), as is a page of another site that asks by <img>. A\n"
                  "request must arrive whole within 10 s of its connection (or of the answer\n"
                  "before). A line of JSON per request goes to stderr.\n"
                  "\n"
                  "Exit status: 0 on success (of --serve: once stopped and drained), 1 when a\n"
                  "page could not be taken or written, or the service could not serve, 2 for\n"
                  "arguments that are not understood.\n";
}

}  // namespace request
