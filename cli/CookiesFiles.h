#pragma once

// The cookies files that a run's options name, each read once before any
// page is taken, and only as a regular file of bounded size: a device would
// read without end, and a pipe could block the run.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureOptions.h"

namespace cli {

class CookiesFiles {
public:
    // Reads the file that options name, unless read before, into their
    // cookies. Says why it cannot, as "FILE: reason" or "FILE:LINE: reason".
    std::optional<std::string> load(request::CaptureOptions& options);

private:
    std::map<std::string, std::shared_ptr<const std::vector<request::FileCookie>>> read_;
};

}  // namespace cli
