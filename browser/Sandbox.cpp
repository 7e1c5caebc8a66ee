/*
 * Checks whether the engine's sandbox would refuse to start because the effective user is root.
 */
#include "Sandbox.h"

#include <unistd.h>

#include <QByteArray>

namespace browser {

bool SandboxRefusedAsRoot()
{
    // An empty QTWEBENGINE_DISABLE_SANDBOX counts as unset, and "--no-sandbox" anywhere in the
    // engine's flags also switches the sandbox off.
    return geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") &&
           !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

}  // namespace browser
