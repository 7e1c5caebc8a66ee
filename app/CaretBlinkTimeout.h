#pragma once

// As on GTK desktops (their cursor-blink-timeout, 10 s by default): once the
// user has neither typed nor clicked for a while, the text caret stops
// blinking and stays shown, and an idle window repaints nothing. Any key or
// click makes it blink again.

#include <QObject>
#include <QTimer>

class CaretBlinkTimeout : public QObject {
public:
    CaretBlinkTimeout(int timeoutMs, QObject* parent);
    ~CaretBlinkTimeout() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int flashTime_;  // the desktop's own blink period
    QTimer idle_;
};
