// A list of pages and an earlier report, both read from arbitrary bytes: the
// first half of the input is the list, the rest the report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PageList.h"
#include "Report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = request::ReadPageList(bytes.substr(0, size / 2), "jpg");
    if (const auto* pages = std::get_if<std::vector<request::PageEntry>>(&read)) {
        for (const request::PageEntry& page : *pages) {
            // Every file stays inside the folder, and is no temporary of ours.
            const bool inFolder = !page.output.empty() && page.output.front() != '.' &&
                                  page.output.find('/') == std::string::npos && !page.url.empty();
            if (!inFolder)
                __builtin_trap();
            if (!request::InShard(page.url, {1, 1}))
                __builtin_trap();
        }
    }
    for (const request::TakenPage& taken : request::ReadTakenPages(bytes.substr(size / 2)))
        if (taken.url.empty() || taken.file.empty() || taken.line.empty() || taken.line.back() != '\n')
            __builtin_trap();
    return 0;
}
