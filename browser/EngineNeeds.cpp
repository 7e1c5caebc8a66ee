#include "EngineNeeds.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace browser {

namespace {

bool SandboxSwitchedOff()
{
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
           qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

// Enough for a few pages at a time, and what the cluster's manifest gives.
constexpr std::uint64_t kSharedMemoryNeeded = 256 << 20;

// What the sandbox does first: a user namespace with a mount namespace of
// its own, then a chroot in it. A seccomp profile may refuse either: most
// refuse the namespaces, and a container's refuses chroot unless it may
// hold CAP_SYS_CHROOT.
struct SetUpError {
    const char* needs = nullptr;  // none: the sandbox can be set up
    const char* call = nullptr;
    int error = 0;
};

// Tried in a child: the program itself has threads, and a process with
// threads may not unshare a user namespace.
SetUpError SandboxSetUpError()
{
    constexpr int kChrootFailed = 128;  // added to its errno in the child's status
    const pid_t child = fork();
    if (child < 0)
        return {"a process to try it in", "fork", errno};
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(errno);
        _exit(chroot("/") == 0 ? 0 : kChrootFailed + errno);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kChrootFailed + ECHILD;
    if (code == 0)
        return {};
    if (code < kChrootFailed)
        return {"user namespaces", "unshare", code};
    return {"a chroot in a user namespace of its own", "chroot", code - kChrootFailed};
}

}  // namespace

std::optional<std::string> SandboxRefusal()
{
    if (SandboxSwitchedOff())
        return {};
    if (geteuid() == 0)
        return kSandboxRefusedAsRoot;
    const SetUpError setUp = SandboxSetUpError();
    if (!setUp.needs)
        return {};
    return std::string("the engine's sandbox needs ") + setUp.needs + ", which this system refuses (" + setUp.call +
           ": " + std::strerror(setUp.error) +
           "): grant it (see Containers in docs/service.md), or set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it";
}

bool SharedMemoryIsShort()
{
    struct statvfs room {};
    return access("/dev/shm", W_OK | X_OK) != 0 || statvfs("/dev/shm", &room) != 0 ||
           std::uint64_t(room.f_blocks) * room.f_frsize < kSharedMemoryNeeded;
}

}  // namespace browser
