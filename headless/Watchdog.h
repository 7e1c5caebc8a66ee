#pragma once

// Ends the program when a step that has its own deadline has long passed it:
// the engine or the graphics libraries hung in the thread that runs the
// application, where no timer of the program's own fires any more. Without
// it, a hang there is a program that never ends.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Terminal.h"

namespace headless {

// Past a page's own deadline, the time the engine has to say so before it
// is taken for hung.
constexpr auto kEngineSlack = std::chrono::seconds(30);

class Watchdog {
public:
    // ending runs on the watchdog's own thread just before it ends the
    // program: it stops what would outlive the program.
    Watchdog(Terminal& terminal, std::function<void()> ending);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Unless watch() or rest() comes again within limit, says lastWords as a
    // failure (when there are any), runs the ending and ends the program with
    // status.
    void watch(std::chrono::milliseconds limit, int status, std::string lastWords = {});
    // Nothing is watched until the next watch(): a step as long as its work.
    void rest();
    // Says lastWords, runs the ending and ends the program with status now,
    // from any thread, whatever watch() or rest() says after.
    void endNow(int status, std::string lastWords);

private:
    void run();
    [[noreturn]] void endTheProgram();

    Terminal& terminal_;
    std::function<void()> ending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    int status_ = 0;
    std::string lastWords_;
    bool stopping_ = false;
    bool endingNow_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace headless
