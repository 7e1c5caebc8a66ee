#pragma once

// Many pages in one run: a list of addresses taken by one engine on one
// private display, a few at a time, each page in a private browser of its
// own, with a line of JSON per page in a report.

#include "CommandLine.h"

namespace cli {

// Takes command.list into the folder command.output. Returns 0 when every
// page was taken, 1 when any failed (the report says which) or the run could
// not go on, 2 when the list cannot be understood, 3 when every page was
// taken and some changed since the run of --compare-to.
int RunList(const request::Command& command, char* program);

}  // namespace cli
