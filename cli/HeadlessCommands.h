#pragma once

// The commands that work without the window, on a private virtual display.
// Each reports a failure as one line on stderr, and progress there too when
// it is a terminal, and returns the exit status.

#include "CommandLine.h"

namespace cli {

// Photographs command.address into command.output (a JPEG).
int RunSnapshot(const request::Command& command, char* program);

// Photographs command.address and records it spinning into command.output,
// in the format of its extension.
int RunRecord(const request::Command& command, char* program);

}  // namespace cli
