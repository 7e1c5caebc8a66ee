#pragma once

// The application of a command without the window: on a private virtual
// display, never on one the user may have.

#include <functional>

#include "CaptureOptions.h"
#include "Terminal.h"

namespace cli {

// Starts the display and the application, with the engine told how pages
// are to look, runs work in it and returns its status; or says on terminal
// why there can be none, and returns 1.
int RunOnPrivateDisplay(char* program, Terminal& terminal, const capture::CaptureOptions& look,
                        const std::function<int()>& work);

}  // namespace cli
