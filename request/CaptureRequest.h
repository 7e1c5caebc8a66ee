#pragma once

// What a client asks the service to take: a JSON body, or the query of a
// GET, read into the page's address and capture options with the names,
// meanings and messages of a list line's keys. Pure: text in, the request
// (or why it is refused) out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CommandLine.h"

namespace request {

// What a route does with a request: takes a picture, records it spinning,
// or takes two pages and compares them.
enum class Route { Snapshot, Record, Compare };

struct CaptureRequest {
    std::string url;  // of the page taken first (before, of a comparison)
    std::string afterUrl;  // of a comparison: the page taken after it
    CaptureOptions options;
    std::string format;  // jpg, png or webp; webp, gif or mp4 for a recording
    std::optional<std::chrono::milliseconds> timeout;  // the service's unless asked
    int turns = 1;  // of a recording
};

// What the service's command line sets for every request.
struct RequestDefaults {
    Size size;
    CaptureOptions options;
};

using CaptureRequestOrError = std::variant<CaptureRequest, std::string>;

// A JSON object: url, format, timeout, turns (of a recording), cookies as a
// list of {name, value, domain, path} objects, and a list line's capture
// keys; a comparison has before and after instead of url, and no format.
CaptureRequestOrError ReadJsonRequest(std::string_view body, Route route, const RequestDefaults& defaults);

// The same keys from a query string (percent-encoded, as in the address), a
// key given many times for headers and hide; cookies only in JSON.
CaptureRequestOrError ReadQueryRequest(std::string_view query, Route route, const RequestDefaults& defaults);

}  // namespace request
