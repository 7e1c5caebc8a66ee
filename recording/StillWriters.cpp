#include <png.h>
#include <webp/encode.h>

#include <bit>
#include <csetjmp>
#include <string>

#include "Writers.h"

namespace recording {

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// libpng jumps out on failure: only trivially destructible locals here.
bool WritePng(png_structp png, png_infop info, const std::uint8_t* pixels, int width, int height, std::size_t stride)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each row filtered by its left neighbour alone: on pages, half the
    // time of trying every filter on every row, for files 2-3% larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // The words lie in memory as B, G, R, X on little-endian machines and
    // X, R, G, B on big-endian ones.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + std::size_t(y) * stride);
    png_write_end(png, info);
    return true;
}

std::vector<std::uint8_t> EncodePng(const std::uint8_t* pixels, int width, int height, std::size_t stride)
{
    std::string failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngFailed, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw EncodeError("PNG: out of memory");
    }
    std::vector<std::uint8_t> bytes;
    png_set_write_fn(png, &bytes, AppendToVector, nullptr);
    const bool written = WritePng(png, info, pixels, width, height, stride);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw EncodeError("PNG: " + failure);
    return bytes;
}

std::vector<std::uint8_t> EncodeWebP(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                     int quality)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        throw EncodeError("libwebp does not match its headers");
    if (quality >= 100) {
        // Lossless at a low effort: level 6 makes pages 15% smaller in 5
        // times the time.
        if (!WebPConfigLosslessPreset(&config, 2))
            throw EncodeError("libwebp does not match its headers");
    } else {
        config.quality = float(quality);
    }
    config.thread_level = 1;
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // libwebp reads no X, R, G, B words: those of a big-endian machine.
    static_assert(std::endian::native == std::endian::little, "RGB32 words are B, G, R, X in memory");
    const bool encoded = WebPPictureImportBGRX(&picture, pixels, int(stride)) && WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded)
        throw EncodeError("WebP: cannot encode the picture (error " + std::to_string(int(error)) + ")");
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeStillHere(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                          std::size_t stride, int quality)
{
    if (format == StillFormat::Png)
        return EncodePng(pixels, width, height, stride);
    return EncodeWebP(pixels, width, height, stride, quality);
}

}  // namespace recording
