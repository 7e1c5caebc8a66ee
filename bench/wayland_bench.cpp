// Kelvora's cost on a Wayland desktop, measured from outside beside the bare
// anchors under the same compositor: weston's desktop shell nested in an X
// display of its own (tests/support/NestedWeston.h), input through that
// display as a person gives it.
//   idle   CPU with a static page loaded and the ticker running, with the
//          caret blinking and 12 to 22 s after the last input, beside bare_window
//   spin   CPU while spinning, beside bare_window --spin (the scene alone at
//          100 frames a second)
// CPU is that of the whole process tree, the engine's helpers included, with
// the compositor's (and its shell's) beside it. Median, minimum and maximum of 5 runs of 10 s.

#include <signal.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <vector>

#include "OutsideFigures.h"
#include "support/MessageBoxes.h"
#include "support/NestedWeston.h"
#include "support/ProgramRun.h"
#include "support/TestPages.h"
#include "support/WindowOnWeston.h"

namespace {

constexpr int kRuns = 5;
constexpr int kWindowMs = 10000;

const QByteArray kStaticPage =
    "<!doctype html><html><body style=\"margin:0;background:#2a7d6f;color:white;font:16px sans-serif\">"
    "<h1>A static page</h1><p>Nothing moves here.</p></body></html>";

struct Cost {
    std::vector<double> program, compositor;
};

// Percent of one core over the next kWindowMs, of the program's tree and of weston.
void Measure(const ProgramRun& run, const NestedWeston& weston, Cost& into)
{
    const int compositorPid = int(weston.compositorPid());
    const double program = TreeCpuSeconds(run.pid()), compositor = TreeCpuSeconds(compositorPid);
    QTest::qWait(kWindowMs);
    into.program.push_back(100.0 * (TreeCpuSeconds(run.pid()) - program) / (kWindowMs / 1000.0));
    into.compositor.push_back(100.0 * (TreeCpuSeconds(compositorPid) - compositor) / (kWindowMs / 1000.0));
}

void ReportBesideCompositor(const char* name, const Cost& cost)
{
    Report(name, cost.program, "%", kRuns);
    Report("  weston meanwhile", cost.compositor, "%", kRuns);
}

struct Figures {
    Cost idle, settled, spinning, bareIdle, bareSpinning;
};

// Starts Kelvora, loads the page, reads the readiness message and presses
// Enter, as a person does; then spins it.
void MeasureKelvora(const NestedWeston& weston, const QString& workDir, const QUrl& page, Figures& figures)
{
    QProcessEnvironment environment = weston.clientEnvironment();
    environment.insert("LC_ALL", "C");
    ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {}, workDir, ProgramRun::Display::None, ProgramRun::User::Test,
                   environment);
    WindowOnWeston window(weston);
    if (!WaitUntil([&] { return window.find(); }) || !window.load(page.toString()) ||
        !WaitUntil([&] { return window.anotherWindowShows(); })) {
        std::fprintf(stderr, "wayland_bench: the page did not load\n");
        return;
    }
    QTest::qWait(300);  // reading it
    weston.input({"key", "Return"});
    WaitUntil([&] { return !window.anotherWindowShows(); });
    QTest::qWait(2000);
    Measure(run, weston, figures.idle);
    Measure(run, weston, figures.settled);
    window.click(kelvora_window::kSpinButton);
    QTest::qWait(2000);
    Measure(run, weston, figures.spinning);
    ::kill(run.pid(), SIGTERM);
    run.finish();
}

void MeasureBare(const NestedWeston& weston, const QString& workDir, const QStringList& arguments, Cost& into)
{
    ProgramRun run(QStringLiteral(KELVORA_BARE_WINDOW), arguments, workDir, ProgramRun::Display::None,
                   ProgramRun::User::Test, weston.clientEnvironment());
    QTest::qWait(3000);
    Measure(run, weston, into);
    ::kill(run.pid(), SIGTERM);
    run.finish();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (geteuid() == 0)  // the engine's sandbox cannot run as root
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QPA_PLATFORM", "offscreen");  // this process shows nothing
    QGuiApplication application(argc, argv);
    QTemporaryDir work;
    PageServer server;
    server.setPage("/static.html", kStaticPage);
    NestedWeston weston;
    if (!work.isValid() || !weston.started()) {
        std::fprintf(stderr, "wayland_bench: weston did not start\n");
        return 1;
    }
    Figures figures;
    for (int run = 0; run < kRuns; ++run) {
        MeasureKelvora(weston, work.path(), server.url("/static.html"), figures);
        MeasureBare(weston, work.path(), {}, figures.bareIdle);
        MeasureBare(weston, work.path(), {"--spin"}, figures.bareSpinning);
    }
    ReportBesideCompositor("idle CPU, page loaded, ticker running: Kelvora", figures.idle);
    ReportBesideCompositor("  the same 12 to 22 s after the last input", figures.settled);
    ReportBesideCompositor("idle CPU, bare window with the ticker", figures.bareIdle);
    ReportBesideCompositor("spinning CPU: Kelvora", figures.spinning);
    ReportBesideCompositor("spinning CPU: bare scene, 100 frames a second", figures.bareSpinning);
    return 0;
}
