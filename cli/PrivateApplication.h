#pragma once

// The application of a command without the window: on a private virtual
// display, never on one the user may have.

#include <functional>

#include "Terminal.h"

namespace cli {

// Starts the display and the application, runs work in it and returns its
// status; or says on terminal why there can be none, and returns 1.
int RunOnPrivateDisplay(char* program, Terminal& terminal, const std::function<int()>& work);

}  // namespace cli
