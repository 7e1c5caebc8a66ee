/*
 * Turns termination signals into Qt signals. The handler writes each signal's number as one byte
 * into a pipe, and a socket notifier on the pipe's read end emits received for each byte on the
 * event loop's thread.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace {

// The handler's only work: one byte with the signal's number into a pipe
// that the event loop watches.
int gPipe[2] = {-1, -1};

void Forward(int signalNumber)
{
    // Restored because a handler's write can change the errno of the code it interrupted.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::vector<int> watched) : watched_(std::move(watched))
{
    // The pipe is global, so only one instance may watch at a time.
    if (gPipe[0] >= 0)
        throw std::logic_error("termination signals are already watched");
    // Non-blocking, so the read loop ends once the pipe is empty, and a write to a full pipe fails
    // in the handler instead of blocking.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot watch termination signals");
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (read(gPipe[0], &byte, 1) == 1)
            emit received(byte);
    });
    struct sigaction action = {};
    action.sa_handler = Forward;
    // Calls interrupted by a watched signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : watched_)
        sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int signalNumber : watched_)
        signal(signalNumber, SIG_DFL);
    notifier_.reset();
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

