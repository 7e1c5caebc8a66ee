#pragma once

// The window's drawing surface for OpenGL: a native window over the main
// window's client area where the browser is, so that GL draws straight to the
// window system without going through a widget's paint. It lies under the
// browser: while the browser is shown, frames go nowhere visible.

#include <QPointer>
#include <QWidget>
#include <QWindow>

class FormSurface : public QWindow {
    Q_OBJECT

public:
    // Lies over BROWSER, a child of FORM.
    FormSurface(QWidget* form, QWidget* browser);
    ~FormSurface() override;

    QWidget* form() const { return form_; }
    // Offset of the client area's lower-left corner from the surface's own,
    // in pixels: the origin of the window's drawing coordinates.
    int clientBottomBelowSurface() const;
    // Puts the surface over the browser area, shown only while the browser
    // is hidden.
    void followBrowser();
    // Destroys the surface (this object included).
    void release();

signals:
    // The surface has come on screen (it is exposed).
    void exposed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    QWidget* form_;
    // The browser may be gone before this surface when the window is destroyed.
    QPointer<QWidget> browser_;
    QPointer<QWidget> container_;
};

// The window's surface, made anew for every set-up; and its release.
FormSurface* GetDC(QWidget* form, QWidget* browser);
void ReleaseDC(QWidget* form, FormSurface* dc);
