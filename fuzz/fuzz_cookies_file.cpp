// A cookies.txt file read from arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CookiesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto read = request::ReadCookiesFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* cookies = std::get_if<std::vector<request::FileCookie>>(&read)) {
        // Nothing a cookie header could be split or ended by.
        for (const request::FileCookie& cookie : *cookies)
            if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty() || cookie.expires < 0 ||
                cookie.name.find_first_of("=;\r\n") != std::string::npos ||
                cookie.value.find_first_of(";\r\n") != std::string::npos)
                __builtin_trap();
    }
    return 0;
}
