#pragma once

// A list's report: a line of JSON per page, written as each page ends, which
// jq reads line by line and cat joins across machines. Pure: lines in, lines
// out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace request {

struct PageReport {
    std::string url;
    std::size_t line = 0;  // of the list
    bool ok = false;
    std::string file;   // in the folder, when ok
    std::string error;  // one line, when not
    int httpStatus = 0;  // the server's error status; 0 when none is known
    std::string finalUrl;
    std::string title;
    std::uint64_t bytes = 0;
    std::int64_t ms = 0;
    int attempts = 1;
    // Where the time went, in milliseconds.
    std::int64_t loadMs = 0, paintMs = 0, grabMs = 0, encodeMs = 0, writeMs = 0;
    // Connections the network guard refused the page, and the first.
    int refused = 0;
    std::string firstRefused;
    std::string options;  // the list line's own, as a JSON object; empty when none
    // For the gallery: the small picture in the folder, the perceptual hash
    // (16 hex digits) and the group of pictures that look alike (from 1; 0:
    // none), and whether the file is the page spinning.
    std::string thumb;
    std::string phash;
    int group = 0;
    bool recording = false;
    // What changed since an earlier run (--compare-to), as a JSON object;
    // empty when the run compares nothing.
    std::string change;
    // The elements left out of comparisons (--mask): [x, y, width, height]
    // in the picture's pixels.
    std::vector<std::array<int, 4>> masked;
};

// The page's line, ending in a newline.
std::string ReportLine(const PageReport& page);

// A page that an earlier run recorded as taken.
struct TakenPage {
    std::string url;
    std::string file;
    std::string phash;
    std::string options;  // the list line's own, as a compact JSON object; empty when none
    std::vector<std::array<int, 4>> masked;
    std::string line;  // as it stands, with its newline
};

// The pages an earlier report records as taken. Only whole lines count: a
// line torn by a crash, or that is not a report's, is ignored.
std::vector<TakenPage> ReadTakenPages(std::string_view report);

}  // namespace request
