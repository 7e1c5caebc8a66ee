#include "SnapshotCommand.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "OutputFile.h"
#include "PageCapture.h"
#include "PagePicture.h"
#include "PrivateDisplay.h"
#include "WebBrowser.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;

// Progress on one line of a terminal; nothing when stderr goes elsewhere.
class Progress {
public:
    Progress() : shown_(isatty(STDERR_FILENO) == 1) {}

    void loading(int percent)
    {
        if (shown_) {
            std::fprintf(stderr, "\rkelvora: loading %3d%%", percent);
            lineOpen_ = true;
        }
    }
    void wrote(const std::string& output, std::size_t bytes)
    {
        if (shown_ && output != "-") {
            endLine();
            std::fprintf(stderr, "kelvora: wrote %s (%zu bytes)\n", output.c_str(), bytes);
        }
    }
    // Failures are reported whether or not progress is shown.
    void failed(const std::string& reason)
    {
        endLine();
        std::fprintf(stderr, "kelvora: %s\n", reason.c_str());
    }

private:
    void endLine()
    {
        if (lineOpen_)
            std::fputc('\n', stderr);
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

// The libraries' notes about their own set-up are not for the command line's
// user, whose stderr carries one line per failure.
void KeepOnlyFatalMessages()
{
    const QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags.trimmed());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "kelvora: %s\n", qPrintable(message));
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

// The engine refuses to start its sandbox as root, and says so only in a log
// line that the command line keeps quiet; the sandbox is the user's to switch
// off, never the program's.
bool SandboxRefusedAsRoot()
{
    return geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") &&
           !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

}  // namespace

int RunSnapshot(const Command& command, char* program)
{
    signal(SIGPIPE, SIG_IGN);  // a closed standard output is an error to report
    Progress progress;
    if (SandboxRefusedAsRoot()) {
        progress.failed("the engine's sandbox cannot run as root; set QTWEBENGINE_DISABLE_SANDBOX=1 to run "
                        "without it");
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
    std::vector<std::uint8_t> jpeg;
    {
        KeepOnlyFatalMessages();
        browser::InitializeEngine();
        int argc = 1;
        char* argv[] = {program, nullptr};
        QApplication application(argc, argv);
        capture::PageCapture page(QSize(command.size.width, command.size.height));
        QObject::connect(&page, &capture::PageCapture::progress, &page, [&](int percent) { progress.loading(percent); });
        const QString address = QString::fromLocal8Bit(command.address.c_str());
        try {
            const QImage picture = page.capture(address, command.timeout);
            if (!capture::EncodePagePicture(picture, jpeg))
                failure = "cannot encode the picture of " + command.address;
        } catch (const capture::CaptureError& error) {
            failure = "cannot take " + command.address + ": " + error.what();
        }
    }
    if (failure.empty()) {
        const std::string reason = WriteUninterrupted(command.output, jpeg);
        if (!reason.empty())
            failure = "cannot write " + command.output + ": " + reason;
    }
    if (!failure.empty()) {
        progress.failed(failure);
        return kExitFailure;
    }
    progress.wrote(command.output, jpeg.size());
    return 0;
}

}  // namespace cli
