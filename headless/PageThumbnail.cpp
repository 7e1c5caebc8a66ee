/*
 * Makes the gallery's thumbnail: the picture's top view-height part, narrowed to at most
 * kThumbnailWidth, encoded as JPEG at quality 80, with the perceptual hash of its greyscale copy.
 */
#include "PageThumbnail.h"

#include <algorithm>

#include "LookAlike.h"
#include "PictureFile.h"

namespace headless {

namespace {

constexpr int kThumbnailQuality = 80;

}  // namespace

Thumbnail MakeThumbnail(const QImage& picture, QSize view)
{
    // The view's height at the picture's width. For a 2560-wide picture and a 1280x720 view that
    // is 1440; a zero-width view gives 0, and the clamp then takes 1 row.
    const int viewHeight = view.width() > 0 ? int(std::int64_t(picture.width()) * view.height() / view.width()) : 0;
    QImage top = picture.copy(0, 0, picture.width(), std::clamp(viewHeight, 1, std::max(1, picture.height())));
    if (top.width() > kThumbnailWidth)
        top = top.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation);
    const QImage grey = top.convertToFormat(QImage::Format_Grayscale8);
    return {PictureFile(top, request::PictureFormat::Jpeg, kThumbnailQuality),
            gallery::PerceptualHash(grey.constBits(), grey.width(), grey.height(), std::size_t(grey.bytesPerLine()))};
}

}  // namespace headless
