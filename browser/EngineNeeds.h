#pragma once

// What the engine needs of the system it starts on, known before it starts:
// where it is missing the engine ends with a trap, or goes on with less
// than it should, saying nothing.
//
// Its shared memory lives in /dev/shm, which a container gives 64 MB, or as
// a volume its user cannot write. Its sandbox keeps each page's renderer in
// namespaces of its own: the engine refuses to start it as root, and where
// user namespaces are refused (a container's default seccomp profile, a
// kernel's setting) it goes on without that layer. The sandbox is the
// user's to switch off, never the program's.

#include <optional>
#include <string>

namespace browser {

// Why the engine's sandbox cannot start whole here, in one line; nothing
// when it can, or the user switched it off.
std::optional<std::string> SandboxRefusal();

// Whether /dev/shm is too small for the engine's shared memory, or cannot
// be written: it is better kept in the temporary folder then.
bool SharedMemoryIsShort();

inline constexpr const char* kSandboxRefusedAsRoot =
    "the engine's sandbox cannot run as root; set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it";

}  // namespace browser
