/*
 * Compares two pictures and reports the result. Both pictures are decoded at once, and the first
 * unreadable one ends the run with status 2. When an output is named, a diff picture is written
 * from the second picture. The comparison is printed as one JSON line, with status 0 when the
 * pictures are the same and 1 when they changed.
 */
#include "CompareCommand.h"

#include <cstdio>
#include <future>

#include "ComparedPictures.h"
#include "OutputFile.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitSame = 0, kExitChanged = 1, kExitTrouble = 2;

// Turns a thrown error into its message, so the caller checks one form: empty when written, else
// the reason.
std::string WriteDiff(const request::Command& command, const compare::Picture& after,
                      const compare::Comparison& comparison)
{
    try {
        return headless::WriteOutput(command.output, headless::DiffFile(after, comparison, command.capture.format));
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

int RunCompare(const request::Command& command)
{
    headless::Terminal terminal;
    // Read side by side: decoding is most of the time.
    auto later = std::async(std::launch::async, headless::ReadPicture, command.pictures[1]);
    // The first picture is read on this thread while the second decodes on the other; get() then
    // waits for the second.
    std::variant<compare::Picture, std::string> read[2] = {headless::ReadPicture(command.pictures[0]), later.get()};
    compare::Picture pictures[2];
    for (int i = 0; i < 2; ++i) {
        if (const std::string* why = std::get_if<std::string>(&read[i])) {
            terminal.failure(command.pictures[std::size_t(i)] + ": " + *why);
            return kExitTrouble;
        }
        pictures[i] = std::move(std::get<compare::Picture>(read[i]));
    }
    const compare::Comparison comparison = compare::Compare(pictures[0], pictures[1]);
    if (!command.output.empty())
        if (const std::string reason = WriteDiff(command, pictures[1], comparison); !reason.empty()) {
            terminal.failure(reason);
            return kExitTrouble;
        }
    std::printf("%s\n", compare::ComparisonJson(comparison).c_str());
    return comparison.changed ? kExitChanged : kExitSame;
}

}  // namespace cli
