#pragma once

#include "PixelBuffer.h"

// Decodes the input twice, into new buffers filled first with 0x00 and then
// with 0xFF: a byte that the decoder hands out without having written it
// differs between the two, and the target stops there.
template <class Decode>
auto DecodeWithTwoFills(Decode decode)
{
    Textures::gFreshPixelFill = 0x00;
    auto first = decode();
    Textures::gFreshPixelFill = 0xFF;
    const auto second = decode();
    Textures::gFreshPixelFill = -1;
    if (first.image.pixels != second.image.pixels)
        __builtin_trap();
    return first;
}
