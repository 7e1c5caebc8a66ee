#include "PrivateApplication.h"

#include <signal.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "PrivateDisplay.h"
#include "EngineNeeds.h"
#include "WebBrowser.h"

namespace headless {

namespace {

constexpr int kExitFailure = 1;
// Closing the engine takes well under a second; one that takes this long
// hung on the way out.
constexpr auto kClosingLimit = std::chrono::seconds(15);

void UseDisplay(const PrivateDisplay& display)
{
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The display has no GPU: Qt Quick's OpenGL there is Mesa's software
    // rasterizer, which drew every frame of the pages a second time (most of
    // a list's processor time). Qt Quick's own software drawing shows the
    // very same pixels.
    setenv("QT_QUICK_BACKEND", "software", 1);
    // With no session bus named, the desktop libraries would start one for
    // the private display (dbus-launch, forked from a process that already
    // has threads: under AddressSanitizer the child was seen spinning for
    // good, and the service never ready). Nothing here needs a bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
}

// The engine's own switches for how pages look and where they connect,
// added to any the user gave.
void TellTheEngine(const request::CaptureOptions& look, const guard::GuardProxy* guard)
{
    std::string switches = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    // The first switch for the engines before Qt 6.8, the second for later ones.
    if (look.darkScheme)
        switches += " --force-dark-mode --blink-settings=preferredColorScheme=0";
    if (look.reducedMotion)
        switches += " --force-prefers-reduced-motion";
    // A container's 64 MB of /dev/shm, or a volume there that this user
    // cannot write, would end the engine with a trap.
    if (browser::SharedMemoryIsShort())
        switches += " --disable-dev-shm-usage";
    // A whole page is drawn a view at a time, each view waiting for its frame.
    // Nobody watches this display: frames need not wait for the next 60th of
    // a second (a fifth off a page of 10,000 pixels, the same pixels). One
    // view gains nothing by it, and spends more on the frames before it.
    if (look.fullPage)
        switches += " --disable-frame-rate-limit";
    if (guard) {
        // Every connection through the guard, loopback's too (the engine
        // would go straight there), and no UDP of WebRTC's own around it.
        switches += " --proxy-server=http://127.0.0.1:" + std::to_string(guard->port()) +
                    " --proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.c_str(), 1);
}

guard::AddressRules RulesOf(const request::Command& command)
{
    guard::AddressRules rules;
    for (const guard::Network& network : command.allowedNets)
        rules.allow(network);
    for (const guard::Network& network : command.deniedNets)
        rules.deny(network);
    for (const guard::Address& own : guard::MachineAddresses())
        rules.denyOwn(own);
    return rules;
}

}  // namespace

int RunOnPrivateDisplay(char* program, Terminal& terminal, const request::Command& command,
                        const std::function<int(const PrivateRun&)>& work)
{
    signal(SIGPIPE, SIG_IGN);  // a closed standard output is an error to report
    if (const auto refusal = browser::SandboxRefusal()) {
        terminal.failure(*refusal);
        return kExitFailure;
    }
    std::optional<PrivateDisplay> display;
    {
        // The engine's libraries load while the display starts.
        const std::jthread preloading(browser::WebBrowser::PreloadEngine);
        try {
            display.emplace();
        } catch (const std::exception& error) {
            terminal.failure(error.what());
            return kExitFailure;
        }
    }
    std::optional<guard::GuardProxy> guard;
    try {
        if (command.guard)
            guard.emplace(RulesOf(command));
    } catch (const std::exception& error) {
        terminal.failure(error.what());
        return kExitFailure;
    }
    UseDisplay(*display);
    TellTheEngine(command.capture, guard ? &*guard : nullptr);
    Watchdog watchdog(terminal, [&display] { display->stop(); });
    int argc = 1;
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    // Its windows are the pages' own: the work ends the application, not
    // the moment when no page happens to be open.
    QApplication::setQuitOnLastWindowClosed(false);
    return work({watchdog, guard ? &*guard : nullptr});
}

int ClosingWith(Watchdog& watchdog, int status)
{
    watchdog.watch(kClosingLimit, status);
    return status;
}

}  // namespace headless
