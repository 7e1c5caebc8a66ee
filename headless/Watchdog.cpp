/*
 * A background thread sleeps until the deadline that watch() or endNow() set has passed, then
 * reports the last words, runs the ending callback and calls _exit with the stored status.
 * watch(), rest() and endNow() change the shared deadline, status and words under one mutex and
 * wake the thread.
 */
#include "Watchdog.h"

#include <unistd.h>

namespace headless {

Watchdog::Watchdog(Terminal& terminal, std::function<void()> ending)
    : terminal_(terminal), ending_(std::move(ending)), thread_([this] { run(); })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void Watchdog::watch(std::chrono::milliseconds limit, int status, std::string lastWords)
{
    {
        std::lock_guard lock(mutex_);
        // Once endNow() has run, a later watch() cannot move its deadline away.
        if (endingNow_)
            return;
        deadline_ = std::chrono::steady_clock::now() + limit;
        status_ = status;
        lastWords_ = std::move(lastWords);
    }
    changed_.notify_one();
}

void Watchdog::rest()
{
    {
        std::lock_guard lock(mutex_);
        if (!endingNow_)
            deadline_.reset();
    }
    changed_.notify_one();
}

void Watchdog::endNow(int status, std::string lastWords)
{
    {
        std::lock_guard lock(mutex_);
        endingNow_ = true;
        deadline_ = std::chrono::steady_clock::now();
        status_ = status;
        lastWords_ = std::move(lastWords);
    }
    changed_.notify_one();
}

void Watchdog::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The check comes before each wait, so a deadline already past on waking ends the program
        // at once, and a spurious wakeup only loops. endTheProgram runs with the mutex held, so no
        // other thread can change the status or words while they are used.
        if (deadline_ && std::chrono::steady_clock::now() >= *deadline_)
            endTheProgram();
        if (deadline_)
            changed_.wait_until(lock, *deadline_);
        else
            changed_.wait(lock);
    }
}

// The thread that would say or end anything else is stuck: this one speaks
// for it, and ends the program without the exit handlers it could be holding.
void Watchdog::endTheProgram()
{
    if (!lastWords_.empty())
        terminal_.failure(lastWords_);
    if (ending_)
        ending_();
    _exit(status_);
}

}  // namespace headless
