#pragma once

// A page loaded and photographed without the window: a browser of its own at
// the picture's size, on whatever display the application has.

#include <QImage>
#include <QObject>
#include <QSize>
#include <chrono>
#include <memory>
#include <stdexcept>

class QEventLoop;

namespace browser {
class WebBrowser;
}

namespace capture {

// Why a page could not be photographed, in one line.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PageCapture : public QObject {
    Q_OBJECT

public:
    explicit PageCapture(QSize size);
    ~PageCapture() override;

    // Loads address, waits until the page has loaded and its picture is on
    // screen (the rule the window's snapshot follows), and draws it. Throws
    // CaptureError when the address does not load, or on time-out.
    QImage capture(const QString& address, std::chrono::milliseconds timeout);

signals:
    void progress(int percent);

private:
    void finishWhenShown();
    void fail(const QString& reason);

    std::unique_ptr<browser::WebBrowser> browser_;
    QSize size_;
    QEventLoop* loop_ = nullptr;
    bool complete_ = false;
    QString failure_;
};

}  // namespace capture
