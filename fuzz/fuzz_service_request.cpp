// What a client sends the capture service, from arbitrary bytes: the first
// byte picks a JSON body or a query string, and a snapshot or a recording.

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
    const bool isRecord = data[0] & 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const request::RequestDefaults defaults{{982, 462}, {}};
    const auto read = isJson ? request::ReadJsonRequest(bytes, isRecord, defaults)
                             : request::ReadQueryRequest(bytes, isRecord, defaults);
    if (const auto* request = std::get_if<request::CaptureRequest>(&read)) {
        // A page to take, in a format of the route's, and never a file of
        // the service's machine read on a client's word.
        const bool known = isRecord ? request->format == "webp" || request->format == "gif" || request->format == "mp4"
                                    : request->format == "jpg" || request->format == "png" || request->format == "webp";
        if (request->url.empty() || !known || !request->options.cookiesFile.empty() || request->turns < 1)
            __builtin_trap();
    }
    // A client's path is never a series of the counts of its own.
    const std::string route = service::RouteLabel(std::string(bytes));
    if (route != "other" && route != bytes)
        __builtin_trap();
    return 0;
}
