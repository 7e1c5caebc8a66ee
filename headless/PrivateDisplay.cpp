#include "PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace headless {

namespace {

constexpr int kStartTimeoutMs = 10000;
// Windows may be larger than the screen: the engine draws a window's whole
// content whatever part of it the screen holds, so a small screen serves.
constexpr char kScreen[] = "640x480x24";
constexpr int kExitStatusNotFound = 127;
constexpr auto kStopWait = std::chrono::seconds(5);

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecServer(pid_t parent, int readyFd, const char* fdArgument)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);  // the parent is already gone
    // A process group of its own: a Ctrl+C at the terminal reaches the
    // program, which ends the server after its own clean-up.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    fcntl(readyFd, F_SETFD, 0);  // inherited by the server, unlike every other descriptor
    const char* arguments[] = {"Xvfb", "-displayfd", fdArgument, "-nolisten", "tcp", "-screen", "0", kScreen, nullptr};
    execvp("Xvfb", const_cast<char* const*>(arguments));
    _exit(kExitStatusNotFound);
}

// The display number the server writes once it takes connections, or -1
// when it ends or stays silent first.
int ReadDisplayNumber(int readyFd)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{readyFd, POLLIN, 0};
        const int polled = poll(&ready, 1, int(std::max<long long>(0, left.count())));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return -1;
        char buffer[32];
        const ssize_t n = read(readyFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text.append(buffer, std::size_t(n));
        if (text.find('\n') != std::string::npos)
            break;
    }
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

PrivateDisplay::PrivateDisplay()
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start a virtual display: no pipe");
    const std::string fdArgument = std::to_string(ready[1]);
    const pid_t parent = getpid();
    server_ = fork();
    if (server_ == 0)
        ExecServer(parent, ready[1], fdArgument.c_str());
    close(ready[1]);
    if (server_ < 0) {
        close(ready[0]);
        throw std::runtime_error("cannot start a virtual display: fork failed");
    }
    const int number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number >= 0) {
        name_ = ":" + std::to_string(number);
        return;
    }
    kill(server_, SIGKILL);
    int status = 0;
    waitpid(server_, &status, 0);
    server_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitStatusNotFound)
        throw std::runtime_error("cannot start a virtual display: Xvfb is not installed");
    throw std::runtime_error("cannot start a virtual display: Xvfb did not start");
}

PrivateDisplay::~PrivateDisplay()
{
    stop();
}

void PrivateDisplay::stop()
{
    if (server_ <= 0)
        return;
    kill(server_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    pid_t ended = 0;
    while ((ended = waitpid(server_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
    }
    server_ = -1;
}

}  // namespace headless
