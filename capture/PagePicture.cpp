/*
 * Draws the browser's content into pictures and encodes them as JPEG. DrawPagePicture and the
 * whole page's tiles both go through DrawPageInto, which draws the browser's view into a painter's
 * area. WholePagePicture hands QImage a buffer from aligned_alloc that the image adopts and later
 * frees through FreePicture. EncodePagePicture passes the picture's RGB32 rows straight to
 * EncodeJpeg.
 */
#include "PagePicture.h"

#include <QPainter>
#include <cstdlib>
#include <limits>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "JpegWriter.h"

namespace capture {

namespace {

QImage WhitePicture(QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The cleanup QImage runs once no image shares the buffer any more; it matches the aligned_alloc
// in WholePagePicture.
void FreePicture(void* memory)
{
    std::free(memory);
}

}  // namespace

QImage WholePagePicture(QSize size)
{
    // aligned_alloc needs a size that is a multiple of the alignment, so bytes is rounded up to
    // whole 2 MiB blocks: 1000 by 1000 pixels is 4,000,000 bytes, rounded to 4,194,304.
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (size.isEmpty())
        return {};
    const std::size_t stride = std::size_t(size.width()) * 4;
    // With this bound, stride times height plus the rounding below cannot wrap size_t; a taller
    // size gives a null picture.
    if (std::size_t(size.height()) > std::numeric_limits<std::size_t>::max() / stride - kHugePage)
        return {};
    const std::size_t bytes = (stride * std::size_t(size.height()) + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory)
        return {};
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);  // advice only: without it the picture is the same
#endif
    // The image uses the buffer in place, with the stride given.
    QImage picture(static_cast<uchar*>(memory), size.width(), size.height(), qsizetype(stride), QImage::Format_RGB32,
                   FreePicture, memory);
    // Rows no tile draws stay white.
    picture.fill(Qt::white);
    return picture;
}

std::optional<QImage> DrawPagePicture(browser::BrowserObject* browser, QSize source, QSize output)
{
    if (!browser || !browser->QueryViewObject())
        return std::nullopt;
    // An empty source size gives a null picture, so nothing is drawn and a null picture is
    // returned below.
    QImage capture = WhitePicture(source);
    if (!capture.isNull()) {
        QPainter painter(&capture);
        if (!DrawPageInto(browser, painter, QRect(QPoint(), source)))
            return std::nullopt;
    }
    if (output.isEmpty() || capture.isNull())
        return QImage();
    // FastTransformation keeps the nearest pixel: scaling 800 columns to 400 keeps about every
    // other column.
    return capture.scaled(output, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool DrawPageInto(browser::BrowserObject* browser, QPainter& painter, const QRect& area)
{
    browser::ViewObject* view = browser ? browser->QueryViewObject() : nullptr;
    return view && view->Draw(browser::DrawAspect::Content, 1, painter, area);
}

bool EncodePagePicture(const QImage& picture, std::vector<std::uint8_t>& jpeg, int quality)
{
    // A page's picture is RGB32 already: encoded as it is, with no 24-bit copy.
    const QImage words = picture.convertToFormat(QImage::Format_RGB32);
    return EncodeJpeg(words.constBits(), words.width(), words.height(), std::size_t(words.bytesPerLine()), jpeg,
                      std::realloc, JpegPixels::Xrgb32, quality > 0 ? quality : kJpegQuality);
}

}  // namespace capture
