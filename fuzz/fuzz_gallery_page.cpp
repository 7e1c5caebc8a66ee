// The gallery made from reports of arbitrary bytes, split in two at the first
// byte's share of the input: whatever they say, the data stays one block of
// JSON without markup, and the page keeps its one script.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "GalleryPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = bytes.size() * data[0] / 256;
    const std::string page = gallery::GalleryPage({bytes.substr(0, split), bytes.substr(split)});
    constexpr std::string_view kDataStart = R"(<script type="application/json" id="data">)";
    const std::size_t start = page.find(kDataStart);
    if (start == std::string::npos || page.find(kDataStart, start + 1) != std::string::npos)
        __builtin_trap();
    const std::size_t end = page.find("</script>", start);
    const std::string_view block = std::string_view(page).substr(start + kDataStart.size(), end - start - kDataStart.size());
    if (block.find_first_of("<>&") != std::string_view::npos || page.find("<script>", end) == std::string::npos)
        __builtin_trap();
    return 0;
}
