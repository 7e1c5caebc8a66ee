#pragma once

#include "CommandLine.h"

namespace cli {

// Photographs command.address into command.output without a window, on a
// private virtual display. Reports each failure as one line on stderr, and
// progress there too when it is a terminal. Returns the exit status.
int RunSnapshot(const Command& command, char* program);

}  // namespace cli
