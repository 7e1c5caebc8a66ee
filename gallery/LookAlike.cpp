#include "LookAlike.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace gallery {

namespace {

// The picture is first averaged down to this many samples a side; the hash
// keeps the 32 lowest frequencies of their cosine transform but the mean.
constexpr int kSide = 32;
constexpr int kKept = 8;
constexpr int kHashed = 32;
// Each frequency says whether its coefficient stands above this share of the
// largest (or kLeastStep), below minus it, or between: near zero, where a
// symmetric layout's text alone would flip a sign. Two bits a frequency, so
// that a negative coefficient and a zero one differ as a positive and a zero
// do. With a sign bit for each of 64 frequencies above their median, most
// bits of a sparse design were zero and a dark bar over three columns stood
// 4 to 7 bits from a page of stripes; on twelve designs of six variants each
// 100 of 2,376 pairs of designs were within reach, now none, with no
// variant out of reach of its design's either way.
constexpr double kStep = 0.01;
constexpr double kLeastStep = 0.5;  // grey level of a wave's amplitude

using Samples = std::array<std::array<double, kSide>, kSide>;

// Each sample the mean of the pixels its box covers (at least one pixel).
Samples AveragedDown(const std::uint8_t* grey, int width, int height, std::size_t stride)
{
    Samples samples{};
    for (int y = 0; y < kSide; ++y) {
        const int top = int(std::int64_t(y) * height / kSide);
        const int bottom = std::max(top + 1, int(std::int64_t(y + 1) * height / kSide));
        for (int x = 0; x < kSide; ++x) {
            const int left = int(std::int64_t(x) * width / kSide);
            const int right = std::max(left + 1, int(std::int64_t(x + 1) * width / kSide));
            std::uint64_t sum = 0;
            for (int row = top; row < bottom; ++row) {
                const std::uint8_t* line = grey + std::size_t(row) * stride;
                for (int column = left; column < right; ++column)
                    sum += line[column];
            }
            samples[y][x] = double(sum) / double((bottom - top) * (right - left));
        }
    }
    return samples;
}

// The kKept x kKept lowest coefficients of the samples' type-II cosine
// transform.
std::array<double, kKept * kKept> LowFrequencies(const Samples& samples)
{
    std::array<std::array<double, kSide>, kKept> cosines{};
    for (int k = 0; k < kKept; ++k)
        for (int n = 0; n < kSide; ++n)
            cosines[k][n] = std::cos(std::numbers::pi * (2 * n + 1) * k / (2.0 * kSide));
    std::array<std::array<double, kSide>, kKept> rows{};  // each row of samples, transformed
    for (int y = 0; y < kSide; ++y)
        for (int u = 0; u < kKept; ++u) {
            double sum = 0;
            for (int x = 0; x < kSide; ++x)
                sum += samples[y][x] * cosines[u][x];
            rows[u][y] = sum;
        }
    std::array<double, kKept * kKept> coefficients{};
    for (int v = 0; v < kKept; ++v)
        for (int u = 0; u < kKept; ++u) {
            double sum = 0;
            for (int y = 0; y < kSide; ++y)
                sum += rows[u][y] * cosines[v][y];
            coefficients[std::size_t(v * kKept + u)] = sum;
        }
    return coefficients;
}

}  // namespace

std::uint64_t PerceptualHash(const std::uint8_t* grey, int width, int height, std::size_t stride)
{
    if (width <= 0 || height <= 0)
        return 0;
    auto coefficients = LowFrequencies(AveragedDown(grey, width, height, stride));
    double largest = 0;
    for (std::size_t i = 1; i < coefficients.size(); ++i)
        largest = std::max(largest, std::abs(coefficients[i]));
    // A wave of amplitude A across the samples has a coefficient of about
    // A * kSide * kSide / 4.
    const double step = std::max(kStep * largest, kLeastStep * kSide * kSide / 4);
    // The frequencies from the lowest, u + v, up: 01 above the step, 10 below
    // minus it, 00 between.
    std::array<int, kKept * kKept> lowestFirst{};
    for (int i = 0; i < kKept * kKept; ++i)
        lowestFirst[std::size_t(i)] = i;
    std::stable_sort(lowestFirst.begin(), lowestFirst.end(),
                     [](int a, int b) { return a / kKept + a % kKept < b / kKept + b % kKept; });
    std::uint64_t hash = 0;
    for (int k = 0; k < kHashed; ++k) {
        const double coefficient = coefficients[std::size_t(lowestFirst[std::size_t(k + 1)])];
        const std::uint64_t code = coefficient > step ? 1 : coefficient < -step ? 2 : 0;
        hash |= code << (62 - 2 * k);
    }
    return hash;
}

int HammingDistance(std::uint64_t a, std::uint64_t b)
{
    return std::popcount(a ^ b);
}

std::string HashText(std::uint64_t hash)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[std::size_t(i)] = kDigits[hash & 0xf];
    return text;
}

std::optional<std::uint64_t> HashFromText(std::string_view text)
{
    if (text.size() != 16)
        return std::nullopt;
    std::uint64_t hash = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        hash = hash << 4 | std::uint64_t(digit);
    }
    return hash;
}

namespace {

// The value of run r of a hash's bits: 64 bits cut into runs of 5 or 6.
std::uint64_t RunOf(std::uint64_t hash, int r, int runs)
{
    const int start = 64 * r / runs;
    const int length = 64 * (r + 1) / runs - start;
    return (hash >> start) & ((std::uint64_t(1) << length) - 1);
}

}  // namespace

int LookAlikeGroups::groupOf(std::uint64_t hash)
{
    int found = 0;  // the first group within reach; 0: none
    for (int r = 0; r < kRuns; ++r) {
        const auto sharing = byRun_[std::size_t(r)].find(RunOf(hash, r, kRuns));
        if (sharing == byRun_[std::size_t(r)].end())
            continue;
        for (const int group : sharing->second) {  // in the order they started
            if (found != 0 && group >= found)
                break;
            if (HammingDistance(firsts_[std::size_t(group - 1)], hash) <= kMaxDistance)
                found = group;
        }
    }
    if (found != 0)
        return found;
    firsts_.push_back(hash);
    const int group = int(firsts_.size());
    for (int r = 0; r < kRuns; ++r)
        byRun_[std::size_t(r)][RunOf(hash, r, kRuns)].push_back(group);
    return group;
}

}  // namespace gallery
