#pragma once

// The engine refuses to start its sandbox as root, and says so only in a log
// line; the sandbox is the user's to switch off, never the program's.

namespace browser {

// Whether the engine would refuse to start: root, with the sandbox left on.
bool SandboxRefusedAsRoot();

// What to tell the user then, in one line.
inline constexpr const char* kSandboxRefusedAsRoot =
    "the engine's sandbox cannot run as root; set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it";

}  // namespace browser
