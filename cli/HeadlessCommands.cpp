#include "HeadlessCommands.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <optional>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "OutputFile.h"
#include "PageCapture.h"
#include "PagePicture.h"
#include "PrivateDisplay.h"
#include "JpegDecoder.h"
#include "OffscreenSpin.h"
#include "SpinScene.h"
#include "ConcurrentEncoder.h"
#include "Sandbox.h"
#include "WebBrowser.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;

// The user's stderr. The engine, its processes and the graphics libraries
// write notes of their own straight to file descriptor 2, at any time and
// more under load; the command line's stderr carries only its own lines.
FILE* gUserErrors = stderr;

void SetLibraryNotesAside()
{
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int userErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* stream = userErrors >= 0 ? fdopen(userErrors, "w") : nullptr;
    if (null >= 0 && stream && dup2(null, STDERR_FILENO) >= 0) {
        setvbuf(stream, nullptr, _IONBF, 0);
        gUserErrors = stream;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(userErrors)));
#endif
    }  // otherwise the notes stay mixed in, which is all that is lost
    if (null >= 0)
        close(null);
}

// Progress on one line of a terminal; nothing when stderr goes elsewhere.
class Progress {
public:
    Progress() : shown_(isatty(fileno(gUserErrors)) == 1) {}

    void loading(int percent)
    {
        if (shown_) {
            std::fprintf(gUserErrors, "\rkelvora: loading %3d%%", percent);
            lineOpen_ = true;
        }
    }
    void frames(int done, int total)
    {
        if (shown_) {
            std::fprintf(gUserErrors, "\rkelvora: frames %d of %d", done, total);
            lineOpen_ = true;
        }
    }
    void wrote(const std::string& output, std::size_t bytes)
    {
        if (shown_ && output != "-") {
            endLine();
            std::fprintf(gUserErrors, "kelvora: wrote %s (%zu bytes)\n", output.c_str(), bytes);
        }
    }
    // Failures are reported whether or not progress is shown.
    void failed(const std::string& reason)
    {
        endLine();
        std::fprintf(gUserErrors, "kelvora: %s\n", reason.c_str());
    }

private:
    void endLine()
    {
        if (lineOpen_)
            std::fputc('\n', gUserErrors);
        lineOpen_ = false;
    }

    bool shown_;
    bool lineOpen_ = false;
};

// The application on the private display, never on one the user may have.
void UseDisplay(const PrivateDisplay& display)
{
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Qt's notes about its own set-up go where the libraries' go; a fatal one is
// the user's, and would otherwise be lost with them.
void KeepOnlyFatalMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(gUserErrors, "kelvora: %s\n", qPrintable(message));
    });
}

volatile sig_atomic_t gDeferredSignal = 0;

// A termination signal during the write takes effect after it (whichever
// thread receives it), so that no temporary file is left behind.
std::string WriteUninterrupted(const std::string& output, const std::vector<std::uint8_t>& jpeg)
{
    constexpr int kTermination[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction defer = {};
    defer.sa_handler = [](int signalNumber) { gDeferredSignal = signalNumber; };
    sigemptyset(&defer.sa_mask);
    struct sigaction previous[std::size(kTermination)];
    for (std::size_t i = 0; i < std::size(kTermination); ++i)
        sigaction(kTermination[i], &defer, &previous[i]);
    std::string reason = WriteOutput(output, jpeg);
    for (std::size_t i = 0; i < std::size(kTermination); ++i)
        sigaction(kTermination[i], &previous[i], nullptr);
    if (gDeferredSignal)
        raise(gDeferredSignal);
    return reason;
}

// Loads and photographs the page, then makes the output's bytes from the
// photo's JPEG while the application (and its OpenGL) still runs; failures
// of making are std::runtime_error.
using MakeOutput = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& jpeg, Progress&)>;

int RunHeadless(const Command& command, char* program, const MakeOutput& make)
{
    signal(SIGPIPE, SIG_IGN);  // a closed standard output is an error to report
    SetLibraryNotesAside();
    Progress progress;
    if (browser::SandboxRefusedAsRoot()) {
        progress.failed(browser::kSandboxRefusedAsRoot);
        return kExitFailure;
    }
    std::optional<PrivateDisplay> display;
    try {
        display.emplace();
    } catch (const std::exception& error) {
        progress.failed(error.what());
        return kExitFailure;
    }
    UseDisplay(*display);
    std::string failure;
    std::vector<std::uint8_t> output;
    {
        KeepOnlyFatalMessages();
        int argc = 1;
        char* argv[] = {program, nullptr};
        QApplication application(argc, argv);
        capture::PageCapture page(QSize(command.size.width, command.size.height));
        QObject::connect(&page, &capture::PageCapture::progress, &page, [&](int percent) { progress.loading(percent); });
        const QString address = QString::fromLocal8Bit(command.address.c_str());
        std::vector<std::uint8_t> jpeg;
        try {
            const QImage picture = page.capture(address, command.timeout);
            if (!capture::EncodePagePicture(picture, jpeg))
                failure = "cannot encode the picture of " + command.address;
        } catch (const capture::CaptureError& error) {
            failure = "cannot take " + command.address + ": " + error.what();
        }
        if (failure.empty()) {
            try {
                output = make(jpeg, progress);
            } catch (const std::exception& error) {
                failure = "cannot record " + command.address + ": " + error.what();
            }
        }
    }
    if (failure.empty()) {
        const std::string reason = WriteUninterrupted(command.output, output);
        if (!reason.empty())
            failure = "cannot write " + command.output + ": " + reason;
    }
    if (!failure.empty()) {
        progress.failed(failure);
        return kExitFailure;
    }
    progress.wrote(command.output, output.size());
    return 0;
}

// The window's turn of 5° per 10 ms plays at 500° a second. Browsers stretch
// frame delays of 10 ms or less, so a recording shows every other step: 10°
// per 20 ms frame, 36 frames a turn.
constexpr int kFrameDelayMs = 20;
constexpr float kDegreesPerRecordedFrame = 2 * spin::kDegreesPerFrame;
constexpr int kFramesPerTurn = 36;
// Frames between the renderer and the encoder.
constexpr std::size_t kFramesInFlight = 3;

recording::Format WriterFormat(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::WebP:
        return recording::Format::WebP;
    case RecordingFormat::Gif:
        return recording::Format::Gif;
    case RecordingFormat::Mp4:
        return recording::Format::Mp4;
    }
    throw std::logic_error("a recording format without a writer");
}

// The photo as the window's reader decodes it, spun offscreen frame by frame
// while the frames are encoded.
std::vector<std::uint8_t> RecordSpin(const Command& command, const std::vector<std::uint8_t>& jpeg,
                                     Progress& progress)
{
    const auto decoded = Textures::DecodeJpeg({jpeg.data(), jpeg.size()});
    if (decoded.outcome != Textures::JpegOutcome::Decoded)
        throw std::runtime_error("the photo does not decode");
    spin::OffscreenSpin scene(QSize(command.size.width, command.size.height), decoded.image.width,
                              decoded.image.height, decoded.image.pixels.data());
    const auto writer = recording::NewAnimationWriter(WriterFormat(*RecordingFormatOf(command.output)),
                                                      command.size.width, command.size.height, kFrameDelayMs);
    recording::ConcurrentEncoder encoder(*writer, kFramesInFlight);
    const int frames = kFramesPerTurn * command.turns;
    for (int frame = 1; frame <= frames; ++frame) {
        std::vector<std::uint8_t> rgba;
        scene.renderNext(kDegreesPerRecordedFrame, rgba);
        encoder.push(std::move(rgba));
        progress.frames(frame, frames);
    }
    return encoder.finish();
}

}  // namespace

int RunSnapshot(const Command& command, char* program)
{
    return RunHeadless(command, program, [](const std::vector<std::uint8_t>& jpeg, Progress&) { return jpeg; });
}

int RunRecord(const Command& command, char* program)
{
    return RunHeadless(command, program, [&](const std::vector<std::uint8_t>& jpeg, Progress& progress) {
        return RecordSpin(command, jpeg, progress);
    });
}

}  // namespace cli
