#pragma once

// The application of a command without the window: on a private virtual
// display, never on one the user may have.

#include <functional>

#include "CommandLine.h"
#include "GuardProxy.h"
#include "Terminal.h"
#include "Watchdog.h"

namespace headless {

// What a work runs with: its watchdog, and the network guard that every
// connection of the pages goes through when the command asks for one.
struct PrivateRun {
    Watchdog& watchdog;
    guard::GuardProxy* guard;
};

// Starts the display and the application, with the engine told how pages
// are to look and where they may connect, runs work in it and returns its
// status; or says on terminal why there can be none, and returns 1. The work
// watches its own steps with the watchdog given, and returns through
// ClosingWith().
int RunOnPrivateDisplay(char* program, Terminal& terminal, const request::Command& command,
                        const std::function<int(const PrivateRun&)>& work);

// What a work returns once it has said and written all it had to: its
// status, with which the program then ends within seconds, whatever the
// engine does as its pages and the application close. A hang there would
// change nothing for the user but a program that never ends.
int ClosingWith(Watchdog& watchdog, int status);

}  // namespace headless
