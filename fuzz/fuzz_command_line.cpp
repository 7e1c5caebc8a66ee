// The command line's grammar on arbitrary arguments (NUL-separated).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Arguments start as one empty string, and each NUL byte starts the next. So "a\0b" gives two
    // arguments, and empty input gives one empty argument.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            arguments.emplace_back();
        else
            arguments.back() += char(data[i]);
    }
    // Only a parsed Command is checked; anything else the parse returns passes untested.
    const auto parsed = request::ParseCommandLine(arguments);
    if (const auto* command = std::get_if<request::Command>(&parsed)) {
        const bool headless =
            command->action == request::Command::Action::Snapshot || command->action == request::Command::Action::Record;
        const bool isRecord = command->action == request::Command::Action::Record;
        // A single page, when headless, needs an address. When recording, its output must name a
        // recording format that RecordingFormatOf knows.
        const bool onePage = !command->isList() && (!headless || !command->address.empty()) &&
                             (!isRecord || request::RecordingFormatOf(command->output));
        // A list is headless with no address and a format valid for its action. Its jobs and
        // retries must stay within their maxima, and its shard index must run from 1 to the shard
        // count.
        const bool list = command->isList() && headless && command->address.empty() &&
                          (isRecord ? request::RecordingFormatOf("list." + command->format).has_value()
                                    : command->format == "jpg" || command->format == "png" ||
                                          command->format == "webp") &&
                          command->jobs >= 0 && command->jobs <= request::kMaxJobs && command->retries >= 0 &&
                          command->retries <= request::kMaxRetries && command->shard.index >= 1 &&
                          command->shard.index <= command->shard.count;
        // Every accepted command has a size within kMaxSide, a positive timeout and turns from 1
        // to kMaxTurns. A headless command needs an output, and every command is either one page
        // or a list.
        const bool sane = command->size.width >= 1 && command->size.height >= 1 &&
                          command->size.width <= request::kMaxSide && command->size.height <= request::kMaxSide &&
                          command->timeout.count() > 0 && command->turns >= 1 && command->turns <= request::kMaxTurns &&
                          (!headless || !command->output.empty()) && (onePage || list);
        const request::CaptureOptions& capture = command->capture;
        // Each header needs a colon and may contain no CR or LF. The user agent may contain no CR
        // or LF either.
        const bool headersSafe = std::all_of(capture.headers.begin(), capture.headers.end(), [](const std::string& h) {
            return h.find(':') != std::string::npos && h.find_first_of("\r\n") == std::string::npos;
        });
        const bool captureSane = capture.scale >= 1 && capture.scale <= request::kMaxScale && capture.quality >= 0 &&
                                 capture.quality <= 100 && capture.delay.count() >= 0 &&
                                 capture.delay.count() <= request::kMaxDelayMs && headersSafe &&
                                 capture.userAgent.find_first_of("\r\n") == std::string::npos;
        // Any broken rule traps, which the fuzzer reports as a crash.
        if (!sane || !captureSane)
            __builtin_trap();
    }
    return 0;
}
