#pragma once

// An earlier run of a list, which a run compares its pages with: for each
// page, the picture it took, and what changed since.

#include <QImage>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "PageList.h"

namespace cli {

class EarlierRun {
public:
    // Reads the reports (*.jsonl) of the folder; says why it cannot.
    static std::variant<EarlierRun, std::string> Read(const std::string& folder);

    // The picture the earlier run took of the page, as a path; nothing when
    // it took none (the page is new, or failed then).
    std::optional<std::string> pictureOf(const request::PageEntry& page) const;

private:
    std::string folder_;
    std::map<std::pair<std::string, std::string>, std::string> files_;  // by address and own options
};

// What changed from the earlier picture (nothing: the page is new) to this
// one, as the report's JSON object; a changed page's diff picture is written
// into folder/diffs/ as name's PNG.
std::string ChangeSince(const std::optional<std::string>& earlier, const QImage& picture, const std::string& folder,
                        const std::string& name);

// The folder of the diff pictures, in a run's folder.
constexpr char kDiffs[] = "diffs";

}  // namespace cli
