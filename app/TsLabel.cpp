#include "TsLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "GroupBoxClient.h"

namespace {

// Whether an event changes how a widget draws itself.
bool ChangesLook(QEvent::Type type)
{
    return type == QEvent::StyleChange || type == QEvent::PaletteChange || type == QEvent::FontChange ||
           type == QEvent::EnabledChange;
}

// A transparent picture of the widget's size, at its screen's pixel ratio.
QPixmap EmptyPictureOf(const QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QPixmap picture(widget.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

// Whether a picture drawn of the widget still fits it: drawn, of its size, at its screen's pixel ratio.
bool FitsWidget(const QPixmap& picture, const QWidget& widget)
{
    return !picture.isNull() && picture.devicePixelRatio() == widget.devicePixelRatioF() &&
           picture.deviceIndependentSize() == QSizeF(widget.size());
}

}  // namespace

void TsLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TsLabel::moveEvent(QMoveEvent* event)
{
    QLabel::moveEvent(event);
    if (parentWidget())
        setMask(QRegion(GroupBoxClientRect(parentWidget()->size()).translated(-pos())));
}

void TsLabel::paintEvent(QPaintEvent*)
{
    if (!FitsWidget(drawn_, *this) || drawnFlags_ != textFlags() || drawnFor_ != text()) {
        drawn_ = drawnText();
        drawnFor_ = text();
        drawnFlags_ = textFlags();
    }
    QPainter painter(this);
    drawFrame(&painter);
    painter.drawPixmap(0, 0, drawn_);
}

void TsLabel::changeEvent(QEvent* event)
{
    if (ChangesLook(event->type()))
        drawn_ = QPixmap();
    QLabel::changeEvent(event);
}

// As the label itself lays out plain text.
int TsLabel::textFlags() const
{
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return int(QStyle::visualAlignment(direction, alignment())) |
           (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft) |
           (wordWrap() ? Qt::TextWordWrap : 0);
}

QPixmap TsLabel::drawnText() const
{
    QPixmap picture = EmptyPictureOf(*this);
    QPainter painter(&picture);
    painter.setFont(font());
    style()->drawItemText(&painter, contentsRect(), textFlags(), palette(), isEnabled(), text(), foregroundRole());
    return picture;
}
