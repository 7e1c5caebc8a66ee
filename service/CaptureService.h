#pragma once

// Kelvora as a service: pages photographed, or recorded spinning, on
// request over HTTP, by warm browsers on a private virtual display.

#include "CommandLine.h"

namespace service {

// Serves as command says until SIGTERM or SIGINT, then drains; returns the
// program's exit status.
int RunService(const request::Command& command, char* program);

}  // namespace service
