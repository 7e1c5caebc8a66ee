/*
 * Stops the text caret blinking once the user has gone a while with no key or mouse press, by
 * setting the application-wide flash time to 0. It restores the desktop's period on the next press
 * or when destroyed. An application-wide event filter restarts the single-shot idle timer on each
 * press.
 */
#include "CaretBlinkTimeout.h"

#include <QApplication>
#include <QEvent>

CaretBlinkTimeout::CaretBlinkTimeout(int timeoutMs, QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime())
{
    idle_.setSingleShot(true);
    idle_.setInterval(timeoutMs);
    connect(&idle_, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
    qApp->installEventFilter(this);
    idle_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    QApplication::setCursorFlashTime(flashTime_);
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
        // Skips the call on every press made before the timeout, when the period is still the
        // desktop's.
        if (QApplication::cursorFlashTime() != flashTime_)
            QApplication::setCursorFlashTime(flashTime_);
        idle_.start();
    }
    // Returns the base result, so the filter only watches and never swallows a key or click.
    return QObject::eventFilter(watched, event);
}
