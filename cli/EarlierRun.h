#pragma once

// An earlier run of a list, which a run compares its pages with: for each
// page, the picture it took, and what changed since.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "PageList.h"

namespace cli {

// A picture of a page and the boxes of the elements left out of comparisons
// ([x, y, width, height]).
struct Masked {
    std::string file;  // or the picture itself
    std::vector<std::array<int, 4>> boxes;
};

class EarlierRun {
public:
    // Reads the reports (*.jsonl) of the folder; says why it cannot.
    static std::variant<EarlierRun, std::string> Read(const std::string& folder);

    // The picture the earlier run took of the page, its path; nothing when
    // it took none (the page is new, or failed then).
    std::optional<Masked> pictureOf(const request::PageEntry& page) const;

private:
    std::string folder_;
    std::map<std::pair<std::string, std::string>, Masked> files_;  // by address and own options
};

// A page's picture as its file holds it, and what it leaves out.
struct MaskedPicture {
    const std::vector<std::uint8_t>& file;
    std::vector<std::array<int, 4>> boxes;
};

// What changed from the earlier picture (nothing: the page is new) to this
// one, leaving out what either masks, as the report's JSON object; a changed
// page's diff picture is written into folder/diffs/ as name's PNG, and the
// earlier picture beside it as name-before.
std::string ChangeSince(const std::optional<Masked>& earlier, const MaskedPicture& now, const std::string& folder,
                        const std::string& name);

// The folder of the diff pictures, in a run's folder.
constexpr char kDiffs[] = "diffs";

}  // namespace cli
