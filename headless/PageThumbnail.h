#pragma once

// A page's small picture for the gallery, and the perceptual hash by which
// pages that look alike are found.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace headless {

struct Thumbnail {
    std::vector<std::uint8_t> jpeg;
    std::uint64_t hash = 0;
};

constexpr int kThumbnailWidth = 400;

// The top of the picture, as much as the view showed (a whole page is cut
// to its first view), at most kThumbnailWidth pixels wide, as a JPEG; its
// hash is of that same part. Throws std::runtime_error when it cannot be
// encoded.
Thumbnail MakeThumbnail(const QImage& picture, QSize view);

}  // namespace headless
