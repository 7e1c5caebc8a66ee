#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// How the buffer of compressed bytes is allocated and grown: realloc's
// contract, null on failure (the buffer given then stays valid).
using JpegBufferRealloc = void* (*)(void* buffer, std::size_t bytes);

// How the rows hold a pixel: three bytes R, G, B, or a 32-bit word 0xXXRRGGBB
// in the machine's byte order (Qt's RGB32), read as it is, with no copy.
enum class JpegPixels { Rgb24, Xrgb32 };

// The window's quality, which the command line keeps unless told otherwise.
constexpr int kJpegQuality = 90;

// Encodes rows of pixels (top row first, stride bytes apart) as a baseline
// JFIF: libjpeg's defaults with the quality (1 to 100) and baseline tables
// forced, the floating-point forward DCT. Returns false when libjpeg fails or
// the buffer cannot grow; out is then left empty.
bool EncodeJpeg(const std::uint8_t* pixels, int width, int height, std::size_t stride, std::vector<std::uint8_t>& out,
                JpegBufferRealloc realloc = std::realloc, JpegPixels layout = JpegPixels::Rgb24,
                int quality = kJpegQuality);
