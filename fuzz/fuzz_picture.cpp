// A picture read from arbitrary bytes: a JPEG, PNG or WebP, or a refusal.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "PictureDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto read = compare::DecodePicture(std::span(data, size));
    if (const auto* picture = std::get_if<compare::Picture>(&read))
        if (picture->width <= 0 || picture->height <= 0 ||
            picture->pixels.size() != std::size_t(picture->width) * std::size_t(picture->height))
            __builtin_trap();
    return 0;
}
