#pragma once

// The command line's options, a row each: the names, the value, where the
// option belongs, its help and its setter. The parser, the help (and from it
// the manual page and the shell's completion) and a list line's keys all read
// these rows, so they never disagree.

#include <string>
#include <vector>

#include "CommandLine.h"

namespace request {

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
    kCompare = 1u << 9,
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

// See OptionSetters.h.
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

const std::vector<Option>& Options();
const Option* FindOption(const std::string& name);
// The option's key in a list's line.
std::string PageKeyOf(const Option& option);

}  // namespace request
