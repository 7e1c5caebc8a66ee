#pragma once

#include <QLabel>
#include <QPixmap>

// A label of plain text that reports clicks. Its text is laid out and drawn
// once, and each repaint copies that picture: the about panel's ticker moves
// its label twenty times a second, and shaping the text anew each time cost
// more than all the rest an idle window does.
class TsLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Shown only within its group box's client area, never over the box's
    // caption or frame, wherever the label has moved.
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textFlags() const;
    QPixmap drawnText() const;

    QPixmap drawn_;
    QString drawnFor_;  // the text drawn_ shows
    int drawnFlags_ = 0;
};
