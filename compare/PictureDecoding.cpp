/*
 * Turns the bytes of a JPEG, PNG or WebP file into a Picture of 0xAARRGGBB words, top row first,
 * or into a sentence saying why it cannot be read. DecodePicture picks the decoder from the file's
 * leading bytes alone. Each decoder learns the size first and refuses zero pixels or more than
 * kMaxComparedPixels before Allocated makes the buffer, then decodes into that buffer. PNG and
 * WebP write BGRA bytes straight into the words, which needs a little-endian machine. JPEG rows
 * are converted pixel by pixel.
 */
#include "PictureDecoding.h"

#include <png.h>
#include <webp/decode.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "JpegDecoder.h"

namespace compare {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0)
{
    // The length test comes first, so a file shorter than at plus the magic is never read past its
    // end.
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::string TooLarge(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height) + " is more than " +
           std::to_string(kMaxComparedPixels) + " pixels";
}

std::optional<Picture> Allocated(std::uint64_t width, std::uint64_t height)
{
    // Both sizes fit in 32 bits, so the product cannot overflow 64. A null result means the
    // picture is empty or too large.
    if (width == 0 || height == 0 || width * height > kMaxComparedPixels)
        return std::nullopt;
    Picture picture;
    picture.width = int(width);
    picture.height = int(height);
    picture.pixels.resize(std::size_t(width * height));
    return picture;
}

std::variant<Picture, std::string> DecodeJpeg(std::span<const std::uint8_t> bytes)
{
    // The decoder is given the same pixel limit, so an oversized JPEG is refused before its pixels
    // are held.
    Textures::JpegDecodeResult decoded = Textures::DecodeJpeg(bytes, kMaxComparedPixels);
    switch (decoded.outcome) {
    case Textures::JpegOutcome::Decoded:
        break;
    case Textures::JpegOutcome::TooLarge:
        return std::string("the JPEG has more than ") + std::to_string(kMaxComparedPixels) + " pixels";
    default:
        return std::string("the JPEG is damaged");
    }
    // Its missing rows would be compared as libjpeg's filler: a picture
    // written in part is no picture of the page.
    if (decoded.endedEarly)
        return std::string("the JPEG ends before its picture does");
    const Textures::PixelBuffer& image = decoded.image;
    // The decoder has already enforced the limit, so a null result here can only mean zero width
    // or height.
    std::optional<Picture> picture = Allocated(std::uint64_t(image.width), std::uint64_t(image.height));
    if (!picture)
        return std::string("the JPEG is empty");
    // Bottom row first, RGBA bytes, rows 4-byte aligned already.
    const std::size_t rowBytes = Textures::AlignedRowBytes(std::size_t(image.width), 4);
    for (int y = 0; y < image.height; ++y) {
        // The buffer is stored bottom row first, so picture row y is read from stored row
        // height-1-y. With height 3, row 0 comes from stored row 2.
        const std::uint8_t* from = image.pixels.data() + std::size_t(image.height - 1 - y) * rowBytes;
        std::uint32_t* to = picture->row(y);
        for (int x = 0; x < image.width; ++x, from += 4)
            to[x] = 0xff000000u | std::uint32_t(from[0]) << 16 | std::uint32_t(from[1]) << 8 | from[2];
    }
    return std::move(*picture);
}

std::variant<Picture, std::string> DecodePng(std::span<const std::uint8_t> bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::string("the PNG is damaged");
    // The size is checked from the header in 64 bits before any buffer exists. The image must be
    // freed on every early return after a successful begin.
    if (std::uint64_t(image.width) * image.height > kMaxComparedPixels) {
        png_image_free(&image);
        return TooLarge(image.width, image.height);
    }
    // Oversized pictures were refused just above, so null here means an empty picture.
    std::optional<Picture> picture = Allocated(image.width, image.height);
    if (!picture) {
        png_image_free(&image);
        return std::string("the PNG is empty");
    }
    // Blue, green, red, alpha bytes: 0xAARRGGBB words on a little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    // A row stride of 0 lets libpng pack rows at width times 4 bytes, which is exactly one word
    // per pixel.
    if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr))
        return std::string("the PNG is damaged");
    return std::move(*picture);
}

std::variant<Picture, std::string> DecodeWebP(std::span<const std::uint8_t> bytes)
{
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height))
        return std::string("the WebP is damaged");
    // WebPGetInfo reads only the header, so the size is known before anything is decoded.
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxComparedPixels)
        return TooLarge(std::uint64_t(width), std::uint64_t(height));
    std::optional<Picture> picture = Allocated(std::uint64_t(width), std::uint64_t(height));
    if (!picture)
        return std::string("the WebP is empty");
    const std::size_t size = picture->pixels.size() * 4;
    // Giving the buffer's byte count and a width*4 stride lets the decoder refuse a file that
    // would write past the words.
    if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), reinterpret_cast<std::uint8_t*>(picture->pixels.data()),
                            size, width * 4))
        return std::string("the WebP is damaged");
    return std::move(*picture);
}

}  // namespace

std::variant<Picture, std::string> DecodePicture(std::span<const std::uint8_t> bytes)
{
    // Reading BGRA bytes as 0xAARRGGBB words holds only on little-endian machines, so other
    // targets fail to compile.
    static_assert(std::endian::native == std::endian::little, "PNG and WebP are read as BGRA bytes");
    if (StartsWith(bytes, "\xff\xd8"))
        return DecodeJpeg(bytes);
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return DecodePng(bytes);
    // A RIFF container is taken only when WEBP follows at byte 8.
    if (StartsWith(bytes, "RIFF") && StartsWith(bytes, "WEBP", 8))
        return DecodeWebP(bytes);
    return std::string("not a JPEG, PNG or WebP file");
}

}  // namespace compare
