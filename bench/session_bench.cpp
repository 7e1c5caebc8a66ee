// Kelvora measured from outside, as a person meets it, beside bare anchors run
// in the same session (bare_window, bare_web_window). Input goes through the
// X server (XTest, xdotool), what is on screen is read back from it, and CPU
// is that of the whole process tree, the engine's helper processes included.
//   session_bench startup   start -> window on screen: Kelvora, the bare window, the bare window with an engine
//   session_bench idle      CPU with a static page loaded and the ticker running, beside the bare window
//   session_bench spin      CPU while spinning, beside the bare scene at 100 frames a second
//   session_bench click     click on the spin button -> spinning view on screen, 20 clicks in each of three
//                           states: right after the readiness message, after 5 s idle, on an animated page;
//                           the pointer travels from the page to the button and the button is held down
//                           as a hand does, and the time runs from its release
// Each figure: median, minimum and maximum over the runs. startup and idle
// take another build of Kelvora as a second argument and measure it in the
// same runs, turn about with this one.

#include "OutsideFigures.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kMainTitle = "Раскрутка сайтов";
const char* const kMessageTitle = "Раскрутка сайта";

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Program {
public:
    Program(const std::vector<std::string>& argv, const fs::path& dir)
    {
        pid_ = fork();
        if (pid_ == 0) {
            fs::current_path(dir);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program()
    {
        for (int pid : ProcessTree(pid_))
            kill(pid, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int pid() const { return pid_; }

    // Percent of one core used by the whole tree over the next ms milliseconds.
    double CpuPercentOver(int ms) const
    {
        const double before = TreeCpuSeconds(pid_);
        const auto start = Clock::now();
        Sleep(ms);
        return 100.0 * (TreeCpuSeconds(pid_) - before) / (MsSince(start) / 1000.0);
    }

private:
    int pid_;
};

// --- the X server ------------------------------------------------------------

class XSession {
public:
    XSession() : display_(XOpenDisplay(nullptr))
    {
        if (!display_) {
            std::fprintf(stderr, "session_bench: no X display\n");
            std::exit(1);
        }
        // Windows come and go while the tree is walked: a request about one
        // that has just gone fails, and the walk goes on.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        root_ = DefaultRootWindow(display_);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        netName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    }
    ~XSession() { XCloseDisplay(display_); }

    // A viewable window with this title, or none.
    std::optional<Window> find(const std::string& title) { return find(root_, title); }

    std::optional<Window> waitFor(const std::string& title, int timeoutMs = 30000)
    {
        const auto start = Clock::now();
        for (; MsSince(start) < timeoutMs; Sleep(2))
            if (auto window = find(title))
                return window;
        return std::nullopt;
    }

    bool waitUntilGone(const std::string& title, int timeoutMs = 10000)
    {
        const auto start = Clock::now();
        for (; MsSince(start) < timeoutMs; Sleep(5))
            if (!find(title))
                return true;
        return false;
    }

    // XSession position of a point of the window's client area.
    std::pair<int, int> onScreen(Window window, int x, int y)
    {
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(display_, window, root_, x, y, &sx, &sy, &child);
        return {sx, sy};
    }

    unsigned long pixel(int x, int y)
    {
        XImage* image = XGetImage(display_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XFlush(display_);
    }

    // As a hand clicks: the pointer travels from where it is to the point,
    // the button goes down, is held a moment and let go. Returns as it is let
    // go, when the click is complete.
    void click(int x, int y)
    {
        constexpr int kSteps = 15, kStepMs = 16;  // a quarter of a second's travel
        constexpr int kHoldMs = 90;
        Window rootReturn, childReturn;
        int fromX = x, fromY = y, windowX, windowY;
        unsigned buttons;
        XQueryPointer(display_, root_, &rootReturn, &childReturn, &fromX, &fromY, &windowX, &windowY, &buttons);
        for (int step = 1; step <= kSteps; ++step) {
            movePointer(fromX + (x - fromX) * step / kSteps, fromY + (y - fromY) * step / kSteps);
            Sleep(kStepMs);
        }
        XTestFakeButtonEvent(display_, 1, True, 0);
        XFlush(display_);
        Sleep(kHoldMs);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XFlush(display_);
    }

private:
    std::optional<Window> find(Window under, const std::string& title)
    {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, under, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
                titleOf(children[i]) == title)
                found = children[i];
            else
                found = find(children[i], title);
        }
        if (children)
            XFree(children);
        return found;
    }

    std::string titleOf(Window window)
    {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, window, netName_, 0, 1024, False, utf8_, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            title.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return title;
    }

    Display* display_;
    Window root_;
    Atom utf8_, netName_;
};

void Xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "session_bench: failed: %s\n", command.c_str());
}

// --- the session a person has with Kelvora ----------------------------------

struct Paths {
    fs::path kelvora, bare, bareWeb, work;
    std::optional<fs::path> otherKelvora;
    std::string staticPage, animatedPage;
};

Paths Setup(const char* otherKelvora)
{
    Paths paths;
    if (otherKelvora)
        paths.otherKelvora = fs::canonical(otherKelvora);
    // The window in its own language, whose captions are looked for below.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    const fs::path bench = fs::canonical("/proc/self/exe").parent_path();
    paths.kelvora = bench.parent_path() / "app" / "kelvora";
    paths.bare = bench / "bare_window";
    paths.bareWeb = bench / "bare_web_window";
    paths.work = fs::temp_directory_path() / ("kelvora-session-bench-" + std::to_string(getpid()));
    fs::create_directories(paths.work);
    std::ofstream(paths.work / "static.html")
        << "<!doctype html><html><body style=\"margin:0;background:#2a7d6f;color:white;font:16px sans-serif\">"
           "<h1>A static page</h1><p>Nothing moves here.</p></body></html>";
    std::ofstream(paths.work / "animated.html")
        << "<!doctype html><html><head><style>@keyframes turn{to{transform:rotate(360deg)}}"
           "div{width:120px;height:120px;margin:100px;background:#e9c46a;animation:turn 2s linear infinite}"
           "</style></head><body style=\"margin:0;background:#2a7d6f\"><div></div></body></html>";
    paths.staticPage = "file://" + (paths.work / "static.html").string();
    paths.animatedPage = "file://" + (paths.work / "animated.html").string();
    return paths;
}

// Starts Kelvora, types the address, presses Enter, reads the readiness
// message and presses OK, as a person does. Returns the main window.
std::optional<Window> LoadPage(XSession& screen, const std::string& address)
{
    const auto main = screen.waitFor(kMainTitle);
    if (!main)
        return std::nullopt;
    Xdotool("windowactivate --sync " + std::to_string(*main));
    Xdotool("key --clearmodifiers ctrl+a");
    Xdotool("type --delay 0 '" + address + "'");
    Xdotool("key Return");
    const auto message = screen.waitFor(kMessageTitle);
    if (!message)
        return std::nullopt;
    Sleep(300);  // reading it
    Xdotool("windowactivate --sync " + std::to_string(*message));
    Xdotool("key Return");
    screen.waitUntilGone(kMessageTitle);
    return main;
}

constexpr int kStartupRuns = 9;  // of each program
constexpr int kCpuRuns = 5;      // of each program, 10 s each
constexpr int kClicks = 20;      // in each state

constexpr int kSpinButtonX = 94, kSpinButtonY = 573;  // centre of «Раскрутить сайт» in the client area
constexpr int kViewSampleX = 491, kViewSampleY = 8;   // the view's black background, above the rectangle
constexpr int kPageX = 491, kPageY = 300;             // where the pointer rests while the page is read

// Click to the spinning view on screen: from the button let go (a push
// button acts then) until the sampled point of the browser area turns to the
// view's black.
std::optional<double> ClickToSpin(XSession& screen, Window main)
{
    const auto [sx, sy] = screen.onScreen(main, kViewSampleX, kViewSampleY);
    const auto [bx, by] = screen.onScreen(main, kSpinButtonX, kSpinButtonY);
    if (screen.pixel(sx, sy) == 0)
        return std::nullopt;  // the page itself is black there
    screen.click(bx, by);
    const auto start = Clock::now();
    // Polled every half millisecond, not in a busy loop: the bench and the X
    // server answering it would otherwise take both cores from the program.
    while (MsSince(start) < 10000) {
        if (screen.pixel(sx, sy) == 0)
            return MsSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

int Startup(const Paths& paths, XSession& screen)
{
    std::vector<double> kelvora, other, bare, bareWeb;
    const auto time = [&](const std::vector<std::string>& argv, const char* title, std::vector<double>& into) {
        const auto [rx, ry] = std::pair{2, 2};
        const unsigned long background = screen.pixel(rx, ry);
        const auto start = Clock::now();
        Program program(argv, paths.work);
        const auto window = screen.waitFor(title);
        if (!window)
            return;
        const auto [px, py] = screen.onScreen(*window, 300, 500);  // the control panel, or the bare window's face
        while (MsSince(start) < 30000 && screen.pixel(px, py) == background)
            Sleep(1);
        into.push_back(MsSince(start));
        Sleep(500);
    };
    for (int run = 0; run < kStartupRuns; ++run) {
        time({paths.kelvora}, kMainTitle, kelvora);
        if (paths.otherKelvora)
            time({*paths.otherKelvora}, kMainTitle, other);
        time({paths.bare}, "bare window", bare);
        time({paths.bareWeb, "about:blank"}, "bare window", bareWeb);
    }
    Report("start -> window on screen, Kelvora", kelvora, "ms", kStartupRuns);
    if (paths.otherKelvora)
        Report("start -> window on screen, the other Kelvora", other, "ms", kStartupRuns);
    Report("start -> window on screen, bare window", bare, "ms", kStartupRuns);
    Report("start -> window on screen, bare window + engine", bareWeb, "ms", kStartupRuns);
    return 0;
}

int Idle(const Paths& paths, XSession& screen)
{
    struct Figures {
        std::vector<double> idle, settled;
    };
    Figures kelvora, other;
    std::vector<double> bare, bareWeb;
    const auto measure = [&](const fs::path& program, Figures& into) {
        Program run({program}, paths.work);
        if (LoadPage(screen, paths.staticPage)) {
            Sleep(2000);
            into.idle.push_back(run.CpuPercentOver(10000));
            // From 12 s after the last key or click on: the caret no longer blinks.
            into.settled.push_back(run.CpuPercentOver(10000));
        }
    };
    for (int run = 0; run < kCpuRuns; ++run) {
        measure(paths.kelvora, kelvora);
        if (paths.otherKelvora)
            measure(*paths.otherKelvora, other);
        {
            Program program({paths.bare}, paths.work);
            screen.waitFor("bare window");
            Sleep(2000);
            bare.push_back(program.CpuPercentOver(10000));
        }
        {
            Program program({paths.bareWeb, paths.staticPage}, paths.work);
            screen.waitFor("bare window");
            Sleep(3000);
            bareWeb.push_back(program.CpuPercentOver(10000));
        }
    }
    Report("idle CPU, page loaded, ticker running: Kelvora", kelvora.idle, "%", kCpuRuns);
    Report("  the same 12 to 22 s after the last input", kelvora.settled, "%", kCpuRuns);
    if (paths.otherKelvora) {
        Report("idle CPU, the same: the other Kelvora", other.idle, "%", kCpuRuns);
        Report("  the same 12 to 22 s after the last input", other.settled, "%", kCpuRuns);
    }
    Report("idle CPU, bare window with the ticker", bare, "%", kCpuRuns);
    Report("idle CPU, bare window with the ticker + engine", bareWeb, "%", kCpuRuns);
    return 0;
}

int Spin(const Paths& paths, XSession& screen)
{
    std::vector<double> kelvora, bare;
    for (int run = 0; run < kCpuRuns; ++run) {
        {
            Program program({paths.kelvora}, paths.work);
            if (const auto main = LoadPage(screen, paths.staticPage); main && ClickToSpin(screen, *main)) {
                Sleep(2000);
                kelvora.push_back(program.CpuPercentOver(10000));
            }
        }
        {
            Program program({paths.bare, "--spin"}, paths.work);
            screen.waitFor("bare spin");
            Sleep(2000);
            bare.push_back(program.CpuPercentOver(10000));
        }
    }
    Report("CPU while spinning: Kelvora", kelvora, "%", kCpuRuns);
    Report("CPU while spinning: the bare scene at 100 frames/s", bare, "%", kCpuRuns);
    return 0;
}

int Click(const Paths& paths, XSession& screen)
{
    struct State {
        const char* name;
        const std::string* page;
        int idleMs;
    };
    const State states[] = {
        {"click -> view, right after the message", &paths.staticPage, 0},
        {"click -> view, page idle 5 s", &paths.staticPage, 5000},
        {"click -> view, page with a CSS animation", &paths.animatedPage, 0},
    };
    for (const State& state : states) {
        std::vector<double> times;
        for (int run = 0; run < kClicks; ++run) {
            Program program({paths.kelvora}, paths.work);
            const auto main = LoadPage(screen, *state.page);
            if (!main) {
                std::fprintf(stderr, "session_bench: the page did not load or its message did not come\n");
                continue;
            }
            const auto [px, py] = screen.onScreen(*main, kPageX, kPageY);
            screen.movePointer(px, py);
            Sleep(state.idleMs);
            if (const auto ms = ClickToSpin(screen, *main))
                times.push_back(*ms);
        }
        Report(state.name, times, "ms", kClicks);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (geteuid() == 0)  // the engine's sandbox cannot run as root
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const Paths paths = Setup(argc > 2 ? argv[2] : nullptr);
    XSession screen;
    int status = 2;
    if (mode == "startup")
        status = Startup(paths, screen);
    else if (mode == "idle")
        status = Idle(paths, screen);
    else if (mode == "spin")
        status = Spin(paths, screen);
    else if (mode == "click")
        status = Click(paths, screen);
    else
        std::fprintf(stderr, "usage: session_bench startup|idle|spin|click [another kelvora]\n");
    fs::remove_all(paths.work);
    return status;
}
