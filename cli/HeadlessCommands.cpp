/*
 * Runs the one-page snapshot and record commands, handing a list to RunList instead. RunOnePage
 * loads the command's cookie files, then, inside RunOnPrivateDisplay, takes the picture with
 * TakePicture under the watchdog, rests the watchdog, and lets MakeAndWrite turn the picture into
 * bytes through the MakeOutput each command supplies and write them. RunSnapshot's MakeOutput
 * encodes a picture file; RunRecord's records a spin on a fresh offscreen surface. Each failure
 * ends as one line on the terminal and exit status 1, or 2 when a cookie file is refused.
 */
#include "HeadlessCommands.h"

#include <QImage>
#include <chrono>
#include <variant>

#include "CookiesFiles.h"
#include "ListRun.h"
#include "OffscreenSpin.h"
#include "OutputFile.h"
#include "PageCapture.h"
#include "PictureFile.h"
#include "PrivateApplication.h"
#include "SpinRecording.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Makes the output's bytes from the page's picture while the application,
// and its OpenGL, still runs; failures are std::runtime_error.
using MakeOutput = std::function<std::vector<std::uint8_t>(const QImage& picture, headless::Terminal&)>;

// The page's picture, or why there is none, in one line.
std::variant<QImage, std::string> TakePicture(capture::PageCapture& page, const request::Command& command,
                                              headless::Terminal& terminal)
{
    // The connection has page as its context, so it ends with page and never reaches terminal
    // afterwards; each percent becomes a progress line such as "loading 40%".
    QObject::connect(&page, &capture::PageCapture::progress, &page,
                     [&](int percent) { terminal.progress("loading " + std::to_string(percent) + "%"); });
    try {
        // capture throws CaptureError on failure, so the warnings below are given only for a
        // picture that was taken.
        QImage picture =
            page.capture(QString::fromLocal8Bit(command.address.c_str()), command.timeout, command.capture);
        headless::WarnOfCut(page.facts(), command.address, terminal);
        headless::WarnOfRefusals(page.facts(), command.address, terminal);
        return picture;
    } catch (const capture::CaptureError& error) {
        // A refusal's message is the whole line; every other kind gets "cannot take ADDRESS: " in
        // front.
        if (error.kind() == capture::CaptureError::Kind::Refused)
            return error.what();
        return "cannot take " + command.address + ": " + error.what();
    }
}

// The output made and written, or why not, in one line.
std::string MakeAndWrite(const request::Command& command, const QImage& picture, headless::Terminal& terminal, const MakeOutput& make)
{
    std::vector<std::uint8_t> output;
    try {
        // Any std::exception from encoding or recording becomes the line, e.g. "cannot record
        // ADDRESS: reason" for the record action and "cannot encode the picture of ADDRESS:
        // reason" otherwise; nothing is then written.
        output = make(picture, terminal);
    } catch (const std::exception& error) {
        return (command.action == request::Command::Action::Record ? "cannot record " : "cannot encode the picture of ") +
               command.address + ": " + error.what();
    }
    if (const std::string reason = headless::WriteUninterrupted(command.output, output); !reason.empty())
        return "cannot write " + command.output + ": " + reason;
    // An output of "-" gets no "wrote" note.
    if (command.output != "-")
        terminal.note("wrote " + command.output + " (" + std::to_string(output.size()) + " bytes)");
    return {};
}

// Photographs one page, makes its output and writes it, all before the
// engine and the page close: what the user waits for never waits on that.
int RunOnePage(const request::Command& asked, char* program, const MakeOutput& make)
{
    headless::Terminal terminal;
    // A copy, because loading the cookies fills in command.capture and the caller's command is
    // const.
    request::Command command = asked;
    // A refused cookie file is a usage error, reported before any display or engine starts.
    if (const auto refused = CookiesFiles().load(command.capture)) {
        terminal.failure(*refused);
        return kExitUsage;
    }
    return headless::RunOnPrivateDisplay(program, terminal, command, [&](const headless::PrivateRun& run) {
        headless::Watchdog& watchdog = run.watchdog;
        // The whole capture gets the page timeout plus kEngineSlack; past that, the watchdog ends
        // the run with status 1 and this line.
        watchdog.watch(command.timeout + headless::kEngineSlack, kExitFailure,
                       "cannot take " + command.address + ": the browser engine stopped answering");
        capture::PageCapture page(QSize(command.size.width, command.size.height));
        if (run.guard)
            page.guardWith(*run.guard);
        const auto picture = TakePicture(page, command, terminal);
        watchdog.rest();  // encoding and recording take as long as their work
        const QImage* taken = std::get_if<QImage>(&picture);
        const std::string failure =
            taken ? MakeAndWrite(command, *taken, terminal, make) : std::get<std::string>(picture);
        if (!failure.empty())
            terminal.failure(failure);
        // 0 when the output was written, 1 otherwise, handed to ClosingWith together with the
        // watchdog.
        return headless::ClosingWith(watchdog, failure.empty() ? 0 : kExitFailure);
    });
}

}  // namespace

int RunSnapshot(const request::Command& command, char* program)
{
    // A list is run by RunList whatever the action, so both commands share its code for lists.
    if (command.isList())
        return RunList(command, program);
    return RunOnePage(command, program, [&](const QImage& picture, headless::Terminal&) {
        // The picture's format comes from the output's name and its quality from the capture
        // options.
        return headless::PictureFile(picture, request::PictureFormatOf(command.output), command.capture.quality);
    });
}

int RunRecord(const request::Command& command, char* program)
{
    if (command.isList())
        return RunList(command, program);
    return RunOnePage(command, program, [&](const QImage& picture, headless::Terminal& terminal) {
        // A new surface for each recording, held only until RecordSpin returns.
        const auto surface = spin::NewSpinSurface();
        // The optional from RecordingFormatOf is dereferenced as it is, so the output's extension
        // must already name a recording format.
        return headless::RecordSpin(picture, command.size, command.turns, *request::RecordingFormatOf(command.output), *surface,
                          [&](int done, int total) {
                              // Frame progress, e.g. "frames 12 of 60".
                              terminal.progress("frames " + std::to_string(done) + " of " + std::to_string(total));
                          });
    });
}

}  // namespace cli
