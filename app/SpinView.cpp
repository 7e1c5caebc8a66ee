// The spinning view: set-up, resize, teardown, frames and stop/continue.

#include <GL/gl.h>

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <utility>

#include "Dialogs.h"
#include "FormSurface.h"
#include "SpinScene.h"
#include "Texts.h"
#include "Textures.h"
#include "UnitMain.h"

namespace {

QSurfaceFormat RequestedPixelFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // The timer paces the frames, 5 degrees every 10 ms: a swap that waited
    // for the display (a Wayland compositor's frame, a monitor's refresh)
    // would slow the turning to the display's pace.
    format.setSwapInterval(0);
    return format;
}

bool Satisfies(const QSurfaceFormat& actual)
{
    return actual.redBufferSize() >= 8 && actual.greenBufferSize() >= 8 && actual.blueBufferSize() >= 8 &&
           actual.depthBufferSize() >= 24 && actual.swapBehavior() != QSurfaceFormat::SingleBuffer;
}

// Other parts of the program (the browser engine among them) make their own
// contexts current on this thread, so ours is made current again before each
// batch of GL calls.
bool MakeViewCurrent()
{
    return GLContext && FormDC && GLContext->makeCurrent(FormDC);
}

// The previous view's context, surface and texture, when a new set-up replaces them.
void ReleaseView(TForm1* form)
{
    if (MakeViewCurrent() && PageTexture != 0)
        glDeleteTextures(1, &PageTexture);
    PageTexture = 0;
    form->FormClose(form);
}

constexpr std::int32_t kFramesPerQuestion = 2000;

// Set once a tick has turned the rectangle; the set-up itself shows no frame.
bool FrameToShow = false;

// The window system keeps no copy of the view's pixels. Whenever the view
// comes on screen (a surface just shown does so a little after it is mapped,
// often after the first tick) or is uncovered, stopped or not, its current
// frame is drawn again at once rather than a tick later, or never.
void ShowCurrentFrame()
{
    if (!FrameToShow || !MakeViewCurrent() || !FormDC->isExposed())
        return;
    spin::DrawFrame(0);
    GLContext->swapBuffers(FormDC);
}

// A new context's first frame has the driver compile its shaders, some 15 ms
// on a software renderer. A frame drawn unturned and never shown does that
// while the first tick is pending, so the first tick shows its frame at once.
void PrimeFirstFrame()
{
    spin::DrawFrame(0);
    glFlush();
}

}  // namespace

bool ApplyPixelFormat(FormSurface* dc)
{
    dc->setFormat(RequestedPixelFormat());
    dc->create();
    if (!dc->handle()) {
        ShowUnownedMessage(QStringLiteral("ChoosePixelFormat failed"), QStringLiteral("Error"));
        return false;
    }
    if (!Satisfies(dc->format())) {
        ShowUnownedMessage(QStringLiteral("SetPixelFormat failed"), QStringLiteral("Error"));
        return false;
    }
    return true;
}

void TForm1::BtnRotateClick(QObject*)
{
    const int width = WebBrowser1->width();
    const int height = WebBrowser1->height();
    const bool photographed =
        SaveBrowserSnapshot(WebBrowser1->DefaultInterface(), QStringLiteral("1.jpg"), height, width, height, width);
    WebBrowser1->hide();
    ReleaseView(this);
    FormDC = GetDC(this, WebBrowser1);
    FrameToShow = false;
    QObject::connect(FormDC, &FormSurface::exposed, ShowCurrentFrame);
    if (!ApplyPixelFormat(FormDC)) {
        close();
        return;
    }
    FormDC->followBrowser();
    GLContext = new QOpenGLContext(this);
    GLContext->setFormat(FormDC->format());
    GLContext->create();
    MakeViewCurrent();
    spin::SetUpScene();
    FormResize(this);
    // A "1.jpg" that this snapshot could not replace is an older page: it is
    // refused as unreadable rather than shown as the current one.
    if (photographed)
        Textures::ReadTextureFile("1.JPG", PageTexture, false);
    else
        Textures::ReportUnloadableJpegFile("1.JPG");
    MakeViewCurrent();  // a reader's message box may have let others draw
    glBindTexture(GL_TEXTURE_2D, PageTexture);
    Timer1->start();
    PrimeFirstFrame();
}

void TForm1::FormResize(QObject*)
{
    if (!MakeViewCurrent())
        return;  // no view yet: nothing to keep in step
    FormDC->followBrowser();
    const QSize outer = frameGeometry().size();
    // GL counts device pixels; the window's sizes are in device-independent ones.
    const qreal ratio = FormDC->devicePixelRatio();
    spin::Project(0, -qRound(FormDC->clientBottomBelowSurface() * ratio), qRound(outer.width() * ratio),
                  qRound(outer.height() * ratio), double(outer.width()) / double(outer.height()));
}

// The handles are pointers here, not system handles: once released they are
// set to null, so that nothing can reach a freed context or surface.
void TForm1::FormClose(QObject*)
{
    if (GLContext) {
        GLContext->doneCurrent();
        delete std::exchange(GLContext, nullptr);
    }
    if (FormDC)
        ReleaseDC(this, std::exchange(FormDC, nullptr));
}

void TForm1::DrawSpinFrame()
{
    if (!MakeViewCurrent())
        return;  // no view: nothing to draw on
    // A view that is not on screen (under the browser, minimised) only turns:
    // frames drawn but never swapped would pile up in the driver unflushed.
    FrameToShow = true;
    if (!FormDC->isExposed()) {
        spin::Turn();
        return;
    }
    spin::DrawFrame();
    GLContext->swapBuffers(FormDC);
}

void TForm1::Timer1Timer(QObject*)
{
    DrawSpinFrame();
    ++FrameCount;
    if (FrameCount != kFramesPerQuestion)
        return;
    if (AskOkCancel(Texts::EnoughQuestion(), Texts::EnoughCaption())) {
        BtnStopClick(BtnStop);
        WebBrowser1->show();
    } else {
        ShowInformation(Texts::DizzyJoke());
    }
    FrameCount = 0;
}

void TForm1::BtnStopClick(QObject*)
{
    if (BtnStop->text() == Texts::StopCaption()) {
        Timer1->stop();
        BtnStop->setText(Texts::ContinueCaption());
    } else {
        Timer1->start();
        BtnStop->setText(Texts::StopCaption());
    }
}
