#pragma once

// The application of a command without the window: on a private virtual
// display, never on one the user may have.

#include <functional>

#include "CaptureOptions.h"
#include "Terminal.h"
#include "Watchdog.h"

namespace cli {

// Starts the display and the application, with the engine told how pages
// are to look, runs work in it and returns its status; or says on terminal
// why there can be none, and returns 1. The work watches its own steps with
// the watchdog given, and returns through ClosingWith().
int RunOnPrivateDisplay(char* program, Terminal& terminal, const capture::CaptureOptions& look,
                        const std::function<int(Watchdog&)>& work);

// What a work returns once it has said and written all it had to: its
// status, with which the program then ends within seconds, whatever the
// engine does as its pages and the application close. A hang there would
// change nothing for the user but a program that never ends.
int ClosingWith(Watchdog& watchdog, int status);

}  // namespace cli
