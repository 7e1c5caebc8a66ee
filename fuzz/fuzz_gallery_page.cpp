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
    const std::string_view carried = gallery::GalleryData(page);
    const std::size_t end = std::size_t(carried.data() + carried.size() - page.data());
    if (carried.empty() || carried.find_first_of("<>&") != std::string_view::npos ||
        page.find("<script>", end) == std::string::npos)
        __builtin_trap();
    return 0;
}
