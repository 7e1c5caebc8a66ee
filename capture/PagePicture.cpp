#include "PagePicture.h"

#include <QPainter>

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

}  // namespace

std::optional<QImage> DrawPagePicture(browser::BrowserObject* browser, QSize source, QSize output)
{
    if (!browser || !browser->QueryViewObject())
        return std::nullopt;
    QImage capture = WhitePicture(source);
    if (!capture.isNull()) {
        QPainter painter(&capture);
        if (!DrawPageInto(browser, painter, QRect(QPoint(), source)))
            return std::nullopt;
    }
    if (output.isEmpty() || capture.isNull())
        return QImage();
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
