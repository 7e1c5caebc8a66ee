#pragma once

// The window runs for hours, spin after spin, with the engine's browser side
// (network, compositor) on threads of this process. Each spin and each load
// take and free buffers of several megabytes; with the C library's defaults
// the freed ones often stay with the process. Call once, before the
// application object exists, for them to go back to the system.
void ReturnFreedMemoryPromptly();
