#pragma once

#include "CommandLine.h"

namespace cli {

// kelvora --compare BEFORE AFTER [--output DIFF]: prints what changed as a
// line of JSON; the exit status is 0 when the pictures are the same, 1 when
// they differ, 2 when one cannot be read or the diff cannot be written.
int RunCompare(const request::Command& command);

}  // namespace cli
