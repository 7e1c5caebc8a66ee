/*
 * Decodes arbitrary bytes as TGA through DecodeWithTwoFills and traps when a successful decode's
 * pixel buffer is not exactly its aligned row size times its height.
 */
#include "TgaDecoder.h"
#include "TwoFills.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = DecodeWithTwoFills([&] { return Textures::DecodeTga({data, size}); });
    if (result.failure == Textures::TgaFailure::None) {
        const auto& image = result.image;
        const std::size_t bytesPerPixel = image.format == Textures::kFormatRgba ? 4 : 3;
        if (image.pixels.size() !=
            Textures::AlignedRowBytes(std::size_t(image.width), bytesPerPixel) * std::size_t(image.height))
            __builtin_trap();
    }
    return 0;
}
