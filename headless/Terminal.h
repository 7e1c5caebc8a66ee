#pragma once

// The user's stderr for the commands without the window: their own lines
// only, progress on one line when it is a terminal, failures always.

#include <string>

namespace headless {

class Terminal {
public:
    // Sends the notes that the engine, its processes and the graphics
    // libraries write to file descriptor 2 (at any time, and more under load)
    // to /dev/null; the user's stderr keeps only the command's own lines,
    // Qt's fatal messages included.
    Terminal();

    bool showsProgress() const { return showsProgress_; }
    // Replaces the progress line, on a terminal only.
    void progress(const std::string& text);
    // A line said when progress is shown.
    void note(const std::string& text);
    // A failure, said in any case.
    void failure(const std::string& text);
    // A warning, said in any case.
    void warning(const std::string& text) { say(text); }
    // A line said in any case.
    void announce(const std::string& text) { say(text); }
    // A line of a log, as it is.
    void log(const std::string& line);

private:
    void say(const std::string& text);

    bool showsProgress_;
    bool lineOpen_ = false;
};

}  // namespace headless
