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

// The error a new user namespace meets here, or 0. Tried in a child: the
// program itself has threads, and a process with threads may not unshare one.
int UserNamespaceError()
{
    const pid_t child = fork();
    if (child < 0)
        return errno;
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}

}  // namespace

std::optional<std::string> SandboxRefusal()
{
    if (SandboxSwitchedOff())
        return {};
    if (geteuid() == 0)
        return kSandboxRefusedAsRoot;
    if (const int error = UserNamespaceError())
        return std::string("the engine's sandbox needs user namespaces, which are refused here (") +
               std::strerror(error) +
               "): allow them (see the README's Containers), or set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it";
    return {};
}

bool SharedMemoryIsShort()
{
    struct statvfs room {};
    return access("/dev/shm", W_OK | X_OK) != 0 || statvfs("/dev/shm", &room) != 0 ||
           std::uint64_t(room.f_blocks) * room.f_frsize < kSharedMemoryNeeded;
}

}  // namespace browser
