/*
 * Wraps a QWindow in a container widget, a child of the form, that takes the browser's geometry
 * and shows only while the browser is hidden. The browser's show and hide re-run followBrowser
 * through the filter, and FormResize calls it after size changes. Because the container owns the
 * window, release deletes both.
 */
#include "FormSurface.h"

#include <QEvent>

FormSurface::FormSurface(QWidget* form, QWidget* browser) : form_(form), browser_(browser)
{
    setSurfaceType(QWindow::OpenGLSurface);
    container_ = QWidget::createWindowContainer(this, form);
    container_->setObjectName(QStringLiteral("FormDC"));
    container_->setFocusPolicy(Qt::NoFocus);
    // Keeps the surface from taking the focus or mouse clicks from the form's widgets.
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    browser_->installEventFilter(this);
}

FormSurface::~FormSurface()
{
    if (browser_)
        browser_->removeEventFilter(this);
}

int FormSurface::clientBottomBelowSurface() const
{
    // A form 600 high with the container at y 40, 500 high, gives 60; with the container gone it
    // gives 0.
    return container_ ? form_->height() - (container_->y() + container_->height()) : 0;
}

void FormSurface::followBrowser()
{
    if (!container_ || !browser_)
        return;
    container_->setGeometry(browser_->geometry());
    container_->setVisible(!browser_->isVisible());
}

bool FormSurface::eventFilter(QObject* watched, QEvent* event)
{
    // Geometry follows in FormResize: a hidden browser gets its resize
    // events only when shown again.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        followBrowser();
    return QWindow::eventFilter(watched, event);
}

void FormSurface::exposeEvent(QExposeEvent* event)
{
    QWindow::exposeEvent(event);
    if (isExposed())
        emit exposed();
}

void FormSurface::release()
{
    // This object is destroyed too: nothing may touch it after the call.
    delete container_.data();  // the container owns this window
}

FormSurface* GetDC(QWidget* form, QWidget* browser)
{
    return new FormSurface(form, browser);
}

void ReleaseDC(QWidget*, FormSurface* dc)
{
    if (dc)
        dc->release();
}
