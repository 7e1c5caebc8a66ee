#pragma once

// A virtual X display of the program's own (Xvfb), for work without a screen.
// It ends with its owner, and with the program on every path: the server is
// told to die with the thread that started it, a crash or kill included.

#include <string>
#include <sys/types.h>

namespace headless {

class PrivateDisplay {
public:
    // Starts the server and waits until it takes connections. Throws
    // std::runtime_error with a one-line reason when it cannot start.
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The display's name for DISPLAY, such as ":99".
    const std::string& name() const { return name_; }
    // Tells the server to end and waits for it (it removes its lock file and
    // socket), a few seconds at the most; then kills it. Once.
    void stop();

private:
    pid_t server_ = -1;
    std::string name_;
};

}  // namespace headless
