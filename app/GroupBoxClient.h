#pragma once

#include <QRect>

// A group box's client area leaves 2 pixels of frame at its sides and
// bottom and 15 at its top for the caption.
inline QRect GroupBoxClientRect(QSize box)
{
    constexpr int kFrame = 2;
    constexpr int kCaption = 15;
    return QRect(kFrame, kCaption, box.width() - 2 * kFrame, box.height() - kCaption - kFrame);
}
