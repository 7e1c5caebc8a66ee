#pragma once

// Pictures read from the bytes of a JPEG, PNG or WebP file, told apart by
// their first bytes. Untrusted bytes: sizes are checked before anything is
// allocated, and a picture cut short or broken is refused with why.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "Picture.h"

namespace compare {

// The most pixels a picture compared may have: two pictures of a whole page
// of 64 megapixels, the most a capture makes, and room beside them.
constexpr std::uint64_t kMaxComparedPixels = 8192ULL * 8192;

// The picture, or why it cannot be read ("not a JPEG, PNG or WebP file").
std::variant<Picture, std::string> DecodePicture(std::span<const std::uint8_t> bytes);

}  // namespace compare
