// What a client sends the capture service, from arbitrary bytes: the first
// byte picks a JSON body or a query string, and a snapshot, a recording or
// a comparison.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CaptureRequest.h"
#include "Metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool isJson = data[0] & 1;
    const auto route = static_cast<request::Route>((data[0] >> 1) % 3);
    const bool isRecord = route == request::Route::Record;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const request::RequestDefaults defaults{{982, 462}, {}};
    const auto read = isJson ? request::ReadJsonRequest(bytes, route, defaults)
                             : request::ReadQueryRequest(bytes, route, defaults);
    if (const auto* request = std::get_if<request::CaptureRequest>(&read)) {
        // A page to take (two to compare), in a format of the route's, and
        // never a file of the service's machine read on a client's word.
        const bool known = isRecord ? request->format == "webp" || request->format == "gif" || request->format == "mp4"
                                    : request->format == "jpg" || request->format == "png" || request->format == "webp";
        const bool hasPages = route == request::Route::Compare ? !request->afterUrl.empty() : request->afterUrl.empty();
        if (request->url.empty() || !hasPages || !known || !request->options.cookiesFile.empty() || request->turns < 1)
            __builtin_trap();
    }
    // A client's path is never a series of the counts of its own.
    const std::string label = service::RouteLabel(std::string(bytes));
    if (label != "other" && label != bytes)
        __builtin_trap();
    return 0;
}
