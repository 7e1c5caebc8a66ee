#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// How the buffer of compressed bytes is allocated and grown: realloc's
// contract, null on failure (the buffer given then stays valid).
using JpegBufferRealloc = void* (*)(void* buffer, std::size_t bytes);

// Encodes 24-bit RGB rows (top row first, stride bytes apart) as a baseline
// JFIF: libjpeg's defaults with quality 90 and baseline tables forced, the
// floating-point forward DCT. Returns false when libjpeg fails or the buffer
// cannot grow; out is then left empty.
bool EncodeJpeg(const std::uint8_t* rgb, int width, int height, std::size_t stride, std::vector<std::uint8_t>& out,
                JpegBufferRealloc realloc = std::realloc);
