// Where the time of kelvora --snapshot goes: its steps in one process, timed
// from the start of main. Run with no display, as the command runs.
//   snapshot_steps URL [RUNS]   (one fresh process per run is the honest figure:
//   run it several times from the shell and take medians)

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <optional>

#include "OutputFile.h"
#include "PageCapture.h"
#include "PagePicture.h"
#include "PrivateDisplay.h"
#include "WebBrowser.h"

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: snapshot_steps URL\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    const auto step = [&](const char* name) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%-26s %8.1f ms  (at %7.1f)\n", name, now - last, now);
        last = now;
    };
    std::optional<headless::PrivateDisplay> display;
    display.emplace();
    setenv("DISPLAY", display->name().c_str(), 1);
    step("display start");
    std::vector<std::uint8_t> jpeg;
    {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        step("application");
        capture::PageCapture page(QSize(982, 462));
        bool loaded = false;
        QObject::connect(&page, &capture::PageCapture::progress, [&](int percent) {
            if (percent == 100 && !loaded) {
                loaded = true;
                step("engine start + load");
            }
        });
        const QImage picture = page.capture(QString::fromLocal8Bit(argv[1]), std::chrono::seconds(30));
        step("paint wait + draw");
        capture::EncodePagePicture(picture, jpeg);
        step("encode");
    }
    step("engine shut-down");
    headless::WriteOutput("steps.jpg", jpeg);
    step("write");
    display.reset();
    step("display end");
    return 0;
}
