/*
 * Reads the program's arguments into a Command in two passes. Parser first walks the arguments
 * once, looking up each dashed one in the option table and acting by its kind, while other words
 * become operands. Then check() confirms that each option belongs to the chosen action and to one
 * page or a list, and fills in the operands and defaults that action needs. SetPageOption applies
 * a list line's or a request's key through the same table's setters.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>

#include "OptionSetters.h"
#include "OptionTable.h"

namespace request {

namespace {

// "--snapshot or --record", or those of the actions an option goes with.
std::string ActionsOf(unsigned scope)
{
    std::vector<std::string> actions;
    // A scope with snapshot and record gives "--snapshot or --record"; one with snapshot, record
    // and serve gives "--snapshot, --record or --serve".
    for (const auto& [bit, name] : {std::pair(kSnapshot, "--snapshot"), {kRecord, "--record"}, {kServe, "--serve"}, {kGallery, "--gallery"}, {kCompare, "--compare"}})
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
            // After a bare "--", every argument is an operand, even one that starts with a dash.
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
            // Help and version return at once: later arguments are not read and check() does not
            // run.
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
        // Only the first "=" splits: "--output=a=b" names --output with the value "a=b".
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
            // An Alone option must be the only argument on the whole command line; its setter's
            // answer is returned, and it never enters seen_.
            if (arguments_.size() != 1)
                return name + " goes alone";
            return option->set(command_, {});
        case Kind::Switch:
            if (inlineValue)
                return name + " takes no value";
            // A switch is set with no value and goes on to the scope checks like a valued option.
            option->set(command_, {});
            break;
        case Kind::Action:
            // The same action twice is accepted, but two different ones are not. The action's
            // setter is not called here but in check(), after every option. "--snapshot=URL" puts
            // URL among the operands just as "--snapshot URL" does.
            if (action_ && *action_ != option->longName)
                return std::string("--snapshot, --record, --serve, --gallery and --compare go one at a time");
            action_ = option->longName;
            if (inlineValue)
                operands_.push_back(*inlineValue);
            break;
        case Kind::Value:
            if (!inlineValue && next_ >= arguments_.size())
                return name + " needs a value";
            // Without "=", the next argument is the value even if it starts with a dash, and next_
            // moves past it.
            if (auto refused = option->set(command_, inlineValue ? *inlineValue : arguments_[next_++]))
                return name + ": " + *refused;
            break;
        }
        // Actions are left out of seen_, so the scope checks in check() look only at options.
        if (option->kind != Kind::Action)
            seen_.push_back(option);
        return {};
    }

    // Each option where it belongs, and the operands and defaults the action wants.
    std::optional<std::string> check()
    {
        // Without an action the window opens: every option must be a window one, and no operand is
        // allowed.
        if (!action_) {
            for (const Option* option : seen_)
                if (!(option->scope & kWindow))
                    return option->longName + " goes with " + ActionsOf(option->scope);
            if (!operands_.empty())
                return "unexpected argument " + Quoted(operands_.front());
            return {};
        }
        // The action's setter runs last, after every option was applied; it sets command_.action,
        // which the lines below read.
        FindOption(*action_)->set(command_, {});
        const bool isRecord = command_.action == Command::Action::Record;
        const bool isServe = command_.action == Command::Action::Serve;
        const bool isGallery = command_.action == Command::Action::Gallery;
        const bool isCompare = command_.action == Command::Action::Compare;
        const unsigned actionScope = isCompare ? kCompare
                                     : isGallery ? kGallery
                                     : isServe   ? kServe
                                     : isRecord  ? kRecord
                                                 : kSnapshot;
        for (const Option* option : seen_) {
            if (option->scope & kWindow)
                return option->longName + " goes with the window, not with " + *action_;
            if (!(option->scope & actionScope))
                return option->longName + " goes with " + ActionsOf(option->scope);
            // Only snapshot and record go on to the one-page or list test.
            if (isServe || isGallery || isCompare)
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
        if (isCompare)
            return checkCompare();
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
        // Once past the conflict, guard ends up on unless --no-guard was given, even if no network
        // option was.
        command_.guard = !command_.noGuard;
        // A negative queue is replaced by four per job: 12 for --jobs 3, and 4 when jobs is 0 or
        // below.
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

    std::optional<std::string> checkCompare()
    {
        if (operands_.size() != 2 || operands_[0].empty() || operands_[1].empty())
            return operands_.size() > 2 ? "--compare takes two pictures, not also " + Quoted(operands_[2])
                                        : std::string("--compare needs two pictures, BEFORE and AFTER");
        command_.pictures = operands_;
        if (command_.output == "-")
            return std::string("--output: the diff goes to a file, as the JSON goes to standard output");
        // The diff's format comes from its ending: "diff.png" is PNG, and any ending but .png or
        // .webp gives JPEG.
        if (!command_.output.empty())
            command_.capture.format = PictureFormatOf(command_.output);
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
        // The name after the last slash. With no slash, rfind gives npos, and npos + 1 wraps to 0,
        // so the whole text is the name.
        const std::string name = command_.output.substr(command_.output.rfind('/') + 1);
        if (name.size() > kMaxFileNameLength)
            return "--output: the file's name is longer than " + std::to_string(kMaxFileNameLength) + " bytes";
        return checkPicture(command_.output);
    }

    // The picture's format, as the output names it, and what it takes.
    std::optional<std::string> checkPicture(const std::string& output)
    {
        // Only a snapshot's picture format follows the output; a recording keeps the capture's
        // format, which is JPEG unless a setter changed it.
        if (command_.action == Command::Action::Snapshot)
            command_.capture.format = PictureFormatOf(output);
        if (command_.capture.quality != 0 && PictureFormatOf(output) == PictureFormat::Png)
            return std::string("--quality goes with JPEG and WebP: a PNG is lossless");
        // size times scale is rounded per side: 1280 at scale 16 is 20480, over WebP's 16383, so a
        // WebP snapshot of that size is refused. The message names WebP when the format's limit is
        // below kMaxSide.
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
        // to_chars without a precision writes the shortest text that reads back as the same
        // double: 1.5 gives "1.5", and 2 gives "2".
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
        // RecordingFormatOf lowercases only the text's letters, so "GIF" passes there; the ToLower
        // comparison below then refuses any capital.
        const bool known = isRecord ? RecordingFormatOf("list." + command_.format).has_value()
                                    : command_.format == "jpg" || command_.format == "png" || command_.format == "webp";
        if (!known || command_.format != ToLower(command_.format))
            return "--format: " + Quoted(command_.format) + " is not " +
                   (isRecord ? "webp, gif or mp4 for a recording" : "jpg, png or webp for a snapshot");
        // "list." makes the format a file ending, so checkPicture reads it as it reads an output's
        // name.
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
    // Holds the option's long name, whichever form was typed.
    std::optional<std::string> action_;  // as typed: --snapshot or --record
    std::vector<std::string> operands_;
    std::vector<const Option*> seen_;
};

bool EndsWith(const std::string& text, const std::string& ending)
{
    // The text must be longer than the ending, so ".png" alone does not count. Only the text is
    // lowercased, so the ending must be lower case: "Shot.PNG" ends in ".png".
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
    // Matches by page key only options a page may set, and whole-run ones, so that the message can
    // point to their flag.
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& option) {
        return (option.scope & (kPerPage | kWholeRun)) && key == PageKeyOf(option);
    });
    if (found == table.end())
        return "unknown key '" + key + "'";
    if (found->scope & kWholeRun)
        return "\"" + key + "\" holds for the whole run: give " + found->longName + " instead";
    const Option* option = &*found;
    // An option with a clear function takes many values; every other option takes exactly one.
    if (values.size() != 1 && !option->clear)
        return "\"" + key + "\" takes one value";
    // Works on a copy: options changes only if every value is accepted, so a refusal leaves it as
    // it was.
    Command page;
    page.capture = options;
    // Clearing first makes the given values replace the old list instead of adding to it, as for a
    // key given twice in a query.
    if (option->clear)
        option->clear(page.capture);
    for (const std::string& value : values)
        if (auto refused = option->set(page, value))
            return "\"" + key + "\": " + *refused;
    options = std::move(page.capture);
    return {};
}

}  // namespace request
