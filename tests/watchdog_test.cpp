// The watchdog that ends a program whose application thread hung: it ends
// it when a watch runs out, and never while it is renewed, resting or gone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "Terminal.h"
#include "Watchdog.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWatchStatus = 3;
constexpr int kOwnStatus = 7;  // the program's own end, had the watchdog let it be

TEST(Watchdog, AWatchThatRunsOutEndsTheProgram)
{
    EXPECT_EXIT(
        {
            headless::Terminal terminal;
            headless::Watchdog watchdog(terminal, [&] { terminal.warning("the display stopped"); });
            watchdog.watch(50ms, kWatchStatus, "the engine stopped answering");
            std::this_thread::sleep_for(10s);
            std::exit(kOwnStatus);
        },
        testing::ExitedWithCode(kWatchStatus),
        "^kelvora: the engine stopped answering\nkelvora: the display stopped\n$");
}

TEST(Watchdog, RenewedRestingOrGoneItLetsTheProgramBe)
{
    EXPECT_EXIT(
        {
            headless::Terminal terminal;
            std::optional<headless::Watchdog> watchdog(std::in_place, terminal, nullptr);
            for (int step = 0; step < 3; ++step) {  // 3.6 s in steps each well within 2 s
                watchdog->watch(2s, kWatchStatus, "ran out while renewed");
                std::this_thread::sleep_for(1200ms);
            }
            watchdog->rest();
            std::this_thread::sleep_for(2500ms);
            watchdog->watch(100ms, kWatchStatus, "ran out once gone");
            watchdog.reset();
            std::this_thread::sleep_for(500ms);
            std::exit(kOwnStatus);
        },
        testing::ExitedWithCode(kOwnStatus), "^$");
}

}  // namespace
