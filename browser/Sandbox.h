#pragma once

// The engine's sandbox keeps each page's renderer in namespaces of its own.
// The engine refuses to start it as root, and where user namespaces are
// refused (a container's default seccomp profile, a kernel's setting) it
// goes on without that layer, saying nothing: both are said here, in one
// line, before the engine starts. The sandbox is the user's to switch off,
// never the program's.

#include <optional>
#include <string>

namespace browser {

// Why the engine's sandbox cannot start whole, unless the user switched it
// off; nothing when it can.
std::optional<std::string> SandboxRefusal();

inline constexpr const char* kSandboxRefusedAsRoot =
    "the engine's sandbox cannot run as root; set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it";

}  // namespace browser
