#include "HeadlessCommands.h"

#include <QImage>

#include "ListRun.h"
#include "OutputFile.h"
#include "PageCapture.h"
#include "PictureFile.h"
#include "PrivateApplication.h"
#include "SpinRecording.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;

// Makes the output's bytes from the page's picture while the application,
// and its OpenGL, still runs; failures are std::runtime_error.
using MakeOutput = std::function<std::vector<std::uint8_t>(const QImage& picture, Terminal&)>;

// Photographs one page, makes its output, and writes that once the
// application, and the engine with it, has ended.
int RunOnePage(const Command& command, char* program, const MakeOutput& make)
{
    Terminal terminal;
    std::string failure;
    std::vector<std::uint8_t> output;
    const int status = RunOnPrivateDisplay(program, terminal, command.capture, [&] {
        capture::PageCapture page(QSize(command.size.width, command.size.height));
        QObject::connect(&page, &capture::PageCapture::progress, &page,
                         [&](int percent) { terminal.progress("loading " + std::to_string(percent) + "%"); });
        QImage picture;
        try {
            picture = page.capture(QString::fromLocal8Bit(command.address.c_str()), command.timeout, command.capture);
            WarnOfCut(page.facts(), command.address, terminal);
        } catch (const capture::CaptureError& error) {
            failure = "cannot take " + command.address + ": " + error.what();
            return 0;
        }
        try {
            output = make(picture, terminal);
        } catch (const std::exception& error) {
            failure = (command.action == Command::Action::Record ? "cannot record " : "cannot encode the picture of ") +
                      command.address + ": " + error.what();
        }
        return 0;
    });
    if (status != 0)
        return status;
    if (failure.empty()) {
        const std::string reason = WriteUninterrupted(command.output, output);
        if (!reason.empty())
            failure = "cannot write " + command.output + ": " + reason;
    }
    if (!failure.empty()) {
        terminal.failure(failure);
        return kExitFailure;
    }
    if (command.output != "-")
        terminal.note("wrote " + command.output + " (" + std::to_string(output.size()) + " bytes)");
    return 0;
}

}  // namespace

int RunSnapshot(const Command& command, char* program)
{
    if (command.isList())
        return RunList(command, program);
    return RunOnePage(command, program, [&](const QImage& picture, Terminal&) {
        return PictureFile(picture, PictureFormatOf(command.output), command.capture.quality);
    });
}

int RunRecord(const Command& command, char* program)
{
    if (command.isList())
        return RunList(command, program);
    return RunOnePage(command, program, [&](const QImage& picture, Terminal& terminal) {
        return RecordSpin(picture, command.size, command.turns,
                          *RecordingFormatOf(command.output),
                          [&](int done, int total) {
                              terminal.progress("frames " + std::to_string(done) + " of " + std::to_string(total));
                          });
    });
}

}  // namespace cli
