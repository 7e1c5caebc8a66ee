#pragma once

// The page photographed: what the browser draws, as a picture and as the
// exact JPEG that the window and the command line both write.

#include <QImage>
#include <QPainter>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

#include "WebBrowser.h"

namespace capture {

// The browser's content drawn into a white picture of the source size, then
// brought to the output size by dropping or repeating rows and columns (never
// blending). The picture is null when either size is empty. Nothing when the
// browser has no drawing interface or draws nothing.
std::optional<QImage> DrawPagePicture(browser::BrowserObject* browser, QSize source, QSize output);

// A white RGB32 picture of a whole page, whose memory the kernel may back
// with huge pages: touched 4 KiB at a time, the 160 MB of a page at scale 2
// cost half a second of page faults. Null when it cannot be had.
QImage WholePagePicture(QSize size);

// The browser's content drawn into area of a picture already there, with no
// picture of its own between. False when the browser has no drawing
// interface or draws nothing.
bool DrawPageInto(browser::BrowserObject* browser, QPainter& painter, const QRect& area);

// The picture as a baseline JPEG of 24-bit colour (see EncodeJpeg), of the
// window's quality unless told. False when the encoder fails; jpeg is then
// empty.
bool EncodePagePicture(const QImage& picture, std::vector<std::uint8_t>& jpeg, int quality = 0);

}  // namespace capture
