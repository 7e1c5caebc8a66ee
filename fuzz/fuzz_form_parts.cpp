// The parts of a form's body from arbitrary bytes: the first line is the
// Content-Type, the rest the body. Every part read lies within the body.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FormParts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = bytes.find('\n');
    const std::string_view contentType = bytes.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
    const auto read = request::ReadFormParts(body, contentType);
    const auto inBody = [&](std::string_view part) {
        return part.data() >= body.data() && part.data() + part.size() <= body.data() + body.size();
    };
    if (const auto* parts = std::get_if<request::FormParts>(&read))
        for (const auto& [name, content] : *parts)
            if (name.empty() || !inBody(content))
                __builtin_trap();
    return 0;
}
