#pragma once

// Whether pictures look alike: a 64-bit perceptual hash of each (whether
// each of its lowest frequencies stands out, up or down), and groups of pictures whose hashes differ in
// few bits, so that the many default pages or login screens of a run stand
// as one group each. Pure: pixels in, numbers out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gallery {

// The picture's grey levels (0-255), rows of stride bytes. The hash stays
// the same, or nearly, when the picture is scaled, recompressed or changes
// in its details, and changes when its layout does. A picture with no
// pixels hashes to 0.
std::uint64_t PerceptualHash(const std::uint8_t* grey, int width, int height, std::size_t stride);

// The bits in which two hashes differ.
int HammingDistance(std::uint64_t a, std::uint64_t b);

// 16 hex digits, and back: nothing for any other text.
std::string HashText(std::uint64_t hash);
std::optional<std::uint64_t> HashFromText(std::string_view text);

// Pictures join the first group whose first picture is within kMaxDistance
// of theirs; otherwise they start a group of their own. Groups are numbered
// from 1 in the order they start. A group is found through an index, not by
// trying each: hashes within kMaxDistance agree in at least one of
// kMaxDistance + 1 runs of their bits, so only the groups that share a run
// with the hash are tried.
class LookAlikeGroups {
public:
    static constexpr int kMaxDistance = 10;
    int groupOf(std::uint64_t hash);
    int count() const { return int(firsts_.size()); }

private:
    static constexpr int kRuns = kMaxDistance + 1;
    // The groups whose first picture has this value in run r, by run.
    std::array<std::unordered_map<std::uint64_t, std::vector<int>>, kRuns> byRun_;
    std::vector<std::uint64_t> firsts_;
};

}  // namespace gallery
