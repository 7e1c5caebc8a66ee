// The spinning view on Mesa under Xvfb: set-up, frames, the question at the
// 2000th frame, stop and continue, resize and repeated spins.

#include <GL/gl.h>
#include <malloc.h>

#include <QColor>
#include <QDir>
#include <QOpenGLContext>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "FormSurface.h"
#include "HeapTrim.h"
#include "UnitMain.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/MainWindow.h"
#include "support/MessageBoxes.h"
#include "support/TestPages.h"
#include "support/WritableSwitch.h"

namespace {

// The rotation about y that the model-view matrix holds, in degrees 0..360.
double CurrentAngle()
{
    GLContext->makeCurrent(FormDC);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const double degrees = std::atan2(double(m[8]), double(m[0])) * 180.0 / M_PI;
    return std::fmod(degrees + 360.0, 360.0);
}

// No wait is needed after a frame: the frame and the grab travel the
// program's one X connection, in order.
QImage GrabView()
{
    return QGuiApplication::primaryScreen()->grabWindow(FormDC->winId()).toImage();
}

// How much of the view the rectangle covers, and its bounding box.
QRect LitArea(const QImage& image, int* count = nullptr)
{
    QRect box;
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 8) {
                box |= QRect(x, y, 1, 1);
                ++lit;
            }
    if (count)
        *count = lit;
    return box;
}

// A click that goes through the window system, as the user's does: a modal
// box in the way keeps it from the control.
void ClickAsTheUser(QWidget* control)
{
    QWidget* window = control->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

// This process's anonymous memory in kB.
long AnonymousKb()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').first().toLong();
    return 0;
}

// What the screen shows over a control's area.
QImage OnScreen(QWidget* control)
{
    const QPoint origin = control->mapTo(control->window(), QPoint());
    return QGuiApplication::primaryScreen()
        ->grabWindow(control->window()->winId(), origin.x(), origin.y(), control->width(), control->height())
        .toImage();
}

}  // namespace

class SpinTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        server.setPage("/blocks.html", ColourBlocksPage());
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workDir.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(previousDir); }

    void init()
    {
        answerer = std::make_unique<MessageBoxAnswerer>();
        FrameCount = 0;
        form = ShowMainWindow();
        QVERIFY(form);
    }

    void cleanup()
    {
        form->close();
        form.reset();
        QVERIFY(!Form1 && !FormDC && !GLContext);  // nothing left pointing at freed objects
        PageTexture = 0;
        answerer.reset();
        QFile::remove(workDir.filePath("1.jpg"));
    }

    void rectangleTurnsFiveDegreesPerTickAndShowsThePageUpright()
    {
        Spin();
        QVERIFY(QFileInfo::exists(workDir.filePath("1.jpg")));  // in the working directory
        QVERIFY(form->WebBrowser1->isHidden());
        QCOMPARE(CurrentAngle(), 0.0);  // the set-up draws nothing itself

        Tick(1);
        QCOMPARE(std::lround(CurrentAngle()), 5);
        Tick(17);  // 90 degrees: edge-on
        int edgeOn = 0;
        LitArea(GrabView(), &edgeOn);
        Tick(54);  // 360 degrees: facing the camera again
        int facing = 0;
        const QImage view = GrabView();
        const QRect box = LitArea(view, &facing);
        QVERIFY2(facing > 20 * edgeOn, qPrintable(QStringLiteral("%1 vs %2").arg(facing).arg(edgeOn)));
        // Centred in the browser area, whatever the screen's scale factor.
        QVERIFY(box.width() > view.width() / 2);
        QVERIFY2(std::abs(box.center().x() - view.width() / 2) < view.width() / 20,
                 qPrintable(QStringLiteral("centre %1 of %2").arg(box.center().x()).arg(view.width())));

        // Page colours, upright and unmirrored: red top-left, green top-right,
        // blue lower left, yellow lower right.
        const int left = box.left() + box.width() / 4, right = box.right() - box.width() / 4;
        QCOMPARE(HueOf(view.pixel(left, box.top() + 20)), Hue::Red);
        QCOMPARE(HueOf(view.pixel(right, box.top() + 20)), Hue::Green);
        QCOMPARE(HueOf(view.pixel(left, box.bottom() - 5)), Hue::Blue);
        QCOMPARE(HueOf(view.pixel(right, box.bottom() - 5)), Hue::Yellow);
    }

    void questionAtThe2000thFrameAfterItIsDrawn_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void questionAtThe2000thFrameAfterItIsDrawn()
    {
        QFETCH(bool, ok);
        Spin();
        double angleWhenAsked = -1;
        answerer = std::make_unique<MessageBoxAnswerer>(
            [&](const SeenBox& box) { return box.text.startsWith("БУУ") && !ok ? QMessageBox::Cancel : QMessageBox::Ok; });
        answerer->onShown = [&](const SeenBox& box) {
            if (box.text.startsWith("БУУ"))
                angleWhenAsked = CurrentAngle();
        };
        FrameCount = 1998;
        Tick(1);
        QVERIFY(answerer->seen.isEmpty());
        Tick(1);
        QCOMPARE(std::lround(angleWhenAsked), 10);  // both frames drawn before the question
        QCOMPARE(answerer->seen[0].text, QStringLiteral("БУУ-ГА-ГА!! Сайт сделал 60 оборотов. Достаточно крутить?"));
        QCOMPARE(answerer->seen[0].caption, QStringLiteral("Внимание !"));
        QCOMPARE(FrameCount, 0);
        if (ok) {
            QCOMPARE(answerer->seen.size(), 1);
            QVERIFY(!form->Timer1->isActive());
            QCOMPARE(form->BtnStop->text(), QStringLiteral("Продолжить раскрутку"));
            QVERIFY(form->WebBrowser1->isVisible());
        } else {
            QCOMPARE(answerer->seen.size(), 2);
            QCOMPARE(answerer->seen[1].text, QStringLiteral("У сайта может закружиться голова и слететь шапка! :) "));
            QCOMPARE(answerer->seen[1].caption, QStringLiteral("Раскрутка сайта"));
            QVERIFY(form->WebBrowser1->isHidden());
        }
    }

    // The question and the joke are modal with message loops of their own,
    // which go on delivering Timer1's ticks: frames keep coming behind them.
    void framesKeepComingWhileTheQuestionIsOpen_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel, then the joke") << false;
    }

    void framesKeepComingWhileTheQuestionIsOpen()
    {
        QFETCH(bool, ok);
        Spin(false);
        struct OpenBox {
            int framesWhenShown;
            double angleWhenShown;
            int framesWhenAnswered = -1;
            double angleWhenAnswered = -1;
            QString stopCaptionAfterClick;
        };
        QList<OpenBox> open;
        answerer = std::make_unique<MessageBoxAnswerer>([&](const SeenBox& box) {
            open.last().framesWhenAnswered = FrameCount;
            open.last().angleWhenAnswered = CurrentAngle();
            return box.text.startsWith("БУУ") && !ok ? QMessageBox::Cancel : QMessageBox::Ok;
        });
        answerer->holdPolls = 10;  // each box stays open about 200 ms
        answerer->onShown = [&](const SeenBox&) {
            open.append({FrameCount, CurrentAngle(), -1, -1, {}});
            ClickAsTheUser(form->BtnStop);
            open.last().stopCaptionAfterClick = form->BtnStop->text();
        };
        FrameCount = 1990;
        QVERIFY(WaitUntil([&] { return answerer->seen.size() == (ok ? 1 : 2); }));
        const int countAfterAnswer = FrameCount;

        QVERIFY(answerer->seen[0].text.startsWith("БУУ"));
        for (const OpenBox& box : open) {
            QVERIFY2(box.framesWhenAnswered > box.framesWhenShown + 5,
                     qPrintable(QStringLiteral("%1 -> %2").arg(box.framesWhenShown).arg(box.framesWhenAnswered)));
            QVERIFY(box.angleWhenAnswered != box.angleWhenShown);
            QCOMPARE(box.stopCaptionAfterClick, QStringLiteral("STOP"));  // the click never reached it
        }
        QVERIFY(open[0].framesWhenAnswered > 2000);  // past the question, and no second one
        if (ok) {
            QCOMPARE(countAfterAnswer, 0);
            QVERIFY(!form->Timer1->isActive());
        } else {
            QCOMPARE(answerer->seen.size(), 2);
            QVERIFY(answerer->seen[1].text.startsWith("У сайта"));
            QVERIFY(open[1].framesWhenShown > 2000);  // the count runs on behind the joke too
            QVERIFY(countAfterAnswer < 100);          // and starts again once it is closed
            QVERIFY(form->Timer1->isActive());
            ClickAsTheUser(form->BtnStop);  // with no box in the way the same click stops the spin
            QCOMPARE(form->BtnStop->text(), QStringLiteral("Продолжить раскрутку"));
        }
        form->Timer1->stop();
    }

    // Paused, then spun again: the caption still says "continue", so OK at the
    // question leaves the timer running while the browser is back in view.
    void framesAfterOkGoUnderTheBrowser()
    {
        Spin(false);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        Spin(false);
        QCOMPARE(form->BtnStop->text(), QStringLiteral("Продолжить раскрутку"));
        FrameCount = 1995;
        QVERIFY(WaitUntil([&] { return answerer->seen.back().text.startsWith("БУУ"); }));
        QVERIFY(form->Timer1->isActive());
        QVERIFY(form->WebBrowser1->isVisible());
        const int before = FrameCount;
        QVERIFY(WaitUntil([&] { return FrameCount > before + 20; }));
        // The page's own window draws it again once shown.
        QVERIFY(WaitUntil([&] { return HueOf(OnScreen(form->WebBrowser1).pixel(0, 0)) == Hue::Red; }));
        const QImage screen = OnScreen(form->WebBrowser1);
        const int w = screen.width(), h = screen.height();
        QCOMPARE(HueOf(screen.pixel(w / 4, h / 4)), Hue::Red);
        QCOMPARE(HueOf(screen.pixel(3 * w / 4, h / 4)), Hue::Green);
        QCOMPARE(HueOf(screen.pixel(w / 4, 3 * h / 4)), Hue::Blue);
        QCOMPARE(HueOf(screen.pixel(3 * w / 4, 3 * h / 4)), Hue::Yellow);
        form->Timer1->stop();
    }

    // The view comes on screen a moment after the set-up has mapped it, and
    // the first tick may come before: its frame is shown once the view is on
    // screen, not a tick later, and the angle stays that tick's.
    void aTickBeforeTheViewIsOnScreenIsShownOnceItIs()
    {
        LoadPage();
        QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
        form->Timer1->stop();
        QVERIFY(!FormDC->isExposed());  // the window system has not answered yet
        Tick(1);
        QVERIFY(WaitUntil([&] { return FormDC->isExposed(); }));
        QCOMPARE(std::lround(CurrentAngle()), 5);
        const QImage photo(workDir.filePath("1.jpg"));  // what the rectangle wears
        QCOMPARE(HueOf(photo.pixel(photo.width() / 4, photo.height() / 4)), Hue::Red);
        // The window system may expose a view just mapped more than once; with
        // no further tick, the rectangle on its black background there is the
        // exposures' own drawing.
        QImage view;
        QRect box;
        QVERIFY(WaitUntil([&] {
            view = GrabView();
            box = LitArea(view);
            return box.width() > view.width() / 2 && qGray(view.pixel(view.width() / 2, 2)) == 0;
        }, 5000));
        const int left = box.left() + box.width() / 4, right = box.right() - box.width() / 4;
        const QRgb topLeft = view.pixel(left, box.top() + 20);
        QVERIFY2(HueOf(topLeft) == Hue::Red, qPrintable(QStringLiteral("%1 at %2,%3 in a lit box at %4,%5 of %6x%7")
                                                            .arg(QColor(topLeft).name())
                                                            .arg(left)
                                                            .arg(box.top() + 20)
                                                            .arg(box.left())
                                                            .arg(box.top())
                                                            .arg(box.width())
                                                            .arg(box.height())));
        QCOMPARE(HueOf(view.pixel(right, box.bottom() - 5)), Hue::Yellow);
    }

    // The window system keeps no copy of the view: stopped, covered by
    // another window and uncovered, it shows its frame again.
    void aStoppedViewUncoveredShowsItsFrameAgain()
    {
        Spin();
        Tick(1);
        const QImage shown = GrabView();
        QWidget cover;
        cover.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        cover.setStyleSheet(QStringLiteral("background: #00ff00"));
        cover.setGeometry(QRect(FormDC->mapToGlobal(QPoint()), FormDC->size()));
        cover.show();
        const QPoint centre(shown.width() / 2, shown.height() / 2);
        QVERIFY(WaitUntil([&] { return HueOf(GrabView().pixel(centre)) == Hue::Green; }));
        cover.hide();
        QVERIFY(WaitUntil([&] { return GrabView() == shown; }, 5000));
        QCOMPARE(std::lround(CurrentAngle()), 5);
    }

    // Under the browser the view is not on screen: the rectangle turns on
    // unseen, and no frame is left queued in the driver for each tick.
    void framesOffScreenTurnWithoutPilingUp()
    {
        Spin();
        Tick(2);
        form->WebBrowser1->show();
        QVERIFY(WaitUntil([&] { return !FormDC->isExposed(); }));
        const std::size_t heapBefore = mallinfo2().uordblks;
        Tick(1500);
        const std::size_t heapAfter = mallinfo2().uordblks;
        QVERIFY2(heapAfter < heapBefore + 1024 * 1024,
                 qPrintable(QStringLiteral("%1 kB more in use").arg((long(heapAfter) - long(heapBefore)) / 1024)));
        QCOMPARE(std::lround(CurrentAngle()), 1502 * 5 % 360);
    }

    // The pictures and buffers that a load and two spins free (the second
    // releases the first view) go back to the system a few seconds after the
    // steps: nothing is left for a trim to give back.
    void freedMemoryGoesBackAfterLoadAndSpins()
    {
        Spin(false);
        Spin(false);  // the first view's buffers are freed
        const HeapTrim* trim = form->findChild<HeapTrim*>();
        QVERIFY(trim && trim->pending());
        QVERIFY(WaitUntil([&] { return !trim->pending(); }, HeapTrim::kDelayMs + 5000));
        const long before = AnonymousKb();
        malloc_trim(0);
        const long returnable = before - AnonymousKb();
        QVERIFY2(returnable < 2048, qPrintable(QStringLiteral("%1 kB still to give back").arg(returnable)));
    }

    void spinningAgainPhotographsThePageAfresh()
    {
        Spin();
        Tick(20);
        QVERIFY(QFile::remove(workDir.filePath("1.jpg")));
        QTest::mouseClick(form->BtnRotate, Qt::LeftButton);  // the browser is hidden now
        form->Timer1->stop();
        const QImage photo(workDir.filePath("1.jpg"));
        QCOMPARE(photo.size(), form->WebBrowser1->size());
        const int w = photo.width(), h = photo.height();
        QCOMPARE(HueOf(photo.pixel(w / 4, h / 4)), Hue::Red);
        QCOMPARE(HueOf(photo.pixel(3 * w / 4, 3 * h / 4)), Hue::Yellow);
        QCOMPARE(CurrentAngle(), 0.0);
        Tick(1);
        QCOMPARE(std::lround(CurrentAngle()), 5);
    }

    void spinWhileTheNextPageIsStillLoading()
    {
        LoadPage();
        server.setPage("/next.html", PlainPage("#00ff00"));
        server.holdPage("/next.html");
        form->WebBrowser1->Navigate(server.url("/next.html").toString());
        QVERIFY(WaitUntil([&] { return server.heldRequests() == 1; }));
        QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
        QVERIFY(GLContext && FormDC && form->Timer1->isActive());
        QCOMPARE(QImage(workDir.filePath("1.jpg")).size(), form->WebBrowser1->size());
        server.releaseHeld();
        QVERIFY(WaitUntil([&] {
            return !answerer->seen.isEmpty() && answerer->seen.back().text.startsWith(QStringLiteral("Страница загружена"));
        }));
        form->Timer1->stop();
    }

    // A "1.jpg" of an earlier page that can no longer be replaced is not
    // shown as the page of this spin.
    void stalePhotoInAnUnwritableDirectoryIsNotShown()
    {
        WritableSwitch dir(workDir.filePath("stale"));
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(workDir.filePath("stale")));
        Spin();
        QVERIFY(QFileInfo::exists("1.jpg"));
        QVERIFY(PageTexture != 0);
        QVERIFY(dir.setWritable(false));
        form->WebBrowser1->show();
        Spin();
        QDir::setCurrent(workDir.path());
        QCOMPARE(answerer->seen.back().text, QStringLiteral("Couldn't load JPG - \"1.JPG\""));
        QCOMPARE(answerer->seen.back().caption, QStringLiteral("BMP Unit"));
        QCOMPARE(PageTexture, 0u);
    }

    void destroyingTheWindowAfterASpinReleasesTheView_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("closed, then destroyed") << "close";
        QTest::newRow("destroyed without closing") << "destroy";
        QTest::newRow("browser destroyed first") << "browser";
    }

    void destroyingTheWindowAfterASpinReleasesTheView()
    {
        QFETCH(QString, order);
        Spin(false);
        QPointer<QOpenGLContext> context = GLContext;
        QPointer<FormSurface> surface = FormDC;
        if (order == "close")
            form->close();
        if (order == "browser")
            delete form->WebBrowser1;
        form.reset();
        QVERIFY(context.isNull() && surface.isNull());
        QVERIFY(!GLContext && !FormDC && !Form1);
        form = ShowMainWindow();  // for cleanup()
    }

    void countRunsOnAcrossPausesAndRepeatedSpins()
    {
        Spin();
        Tick(1500);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        form->Timer1->stop();
        Spin();  // a repeated set-up does not reset the count either
        Tick(499);
        QVERIFY(answerer->seen.isEmpty() || !answerer->seen.back().text.startsWith("БУУ"));
        Tick(1);
        QVERIFY(answerer->seen.back().text.startsWith("БУУ"));
    }

    void stopButtonDecidesByItsCaptionAlone()
    {
        // Before any spin: the timer stays off, then starts with no view.
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->BtnStop->text(), QStringLiteral("Продолжить раскрутку"));
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->BtnStop->text(), QStringLiteral("STOP"));
        form->Timer1->stop();
        const int before = FrameCount;
        form->Timer1Timer(form->Timer1);  // no view: counts, draws nothing
        QCOMPARE(FrameCount, before + 1);

        // Paused, then the spin button: spinning with the caption still "continue".
        form->BtnStop->setText(QStringLiteral("Продолжить раскрутку"));
        Spin(false);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->BtnStop->text(), QStringLiteral("Продолжить раскрутку"));
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->BtnStop->text(), QStringLiteral("STOP"));
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QVERIFY(!form->Timer1->isActive());

        form->BtnStop->setText(QStringLiteral("stop"));  // only "STOP" exactly counts as running
        form->BtnStopClick(form->BtnStop);
        QVERIFY(form->Timer1->isActive());
        form->Timer1->stop();
    }

    void secondSpinStartsAgainFromZeroAndReleasesTheFirstView()
    {
        Spin();
        Tick(7);
        QPointer<QOpenGLContext> firstContext = GLContext;
        QPointer<FormSurface> firstSurface = FormDC;
        Spin();
        QVERIFY(firstContext.isNull());
        QVERIFY(firstSurface.isNull());
        QCOMPARE(CurrentAngle(), 0.0);
        Tick(1);
        QCOMPARE(std::lround(CurrentAngle()), 5);
    }

    void maximisingKeepsTheAngleAndFollowsTheOuterSize()
    {
        Spin();
        Tick(9);
        form->showMaximized();
        QVERIFY(WaitUntil([&] { return form->width() > 982; }));
        GLint viewport[4];
        // The window manager settles the frame a moment after the window has grown.
        QVERIFY(WaitUntil([&] {
            GLContext->makeCurrent(FormDC);
            glGetIntegerv(GL_VIEWPORT, viewport);
            return viewport[2] == form->frameGeometry().width() && viewport[3] == form->frameGeometry().height();
        }, 3000));
        QCOMPARE(std::lround(CurrentAngle()), 45);
        QCOMPARE(viewport[2], form->frameGeometry().width());
        QCOMPARE(viewport[3], form->frameGeometry().height());
        QCOMPARE(viewport[1], -161);  // the client area's lower-left corner, under the panel
    }

    void unreadableSnapshotGivesAnUntexturedSpin()
    {
        QVERIFY(QDir(workDir.path()).mkdir("1.jpg"));  // neither writable nor readable as a file
        Spin(false);
        QDir(workDir.path()).rmdir("1.jpg");
        QCOMPARE(answerer->seen.back().text, QStringLiteral("Couldn't load JPG - \"1.JPG\""));
        QCOMPARE(answerer->seen.back().caption, QStringLiteral("BMP Unit"));
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(PageTexture, 0u);
        form->Timer1->stop();
        Tick(72);
        const QImage view = GrabView();
        const QRect box = LitArea(view);
        QCOMPARE(HueOf(view.pixel(box.center().x(), box.top() + 20)), Hue::Other);  // lit grey-white
    }

    void readerErrorEndsTheSetUpInTheErrorBox()
    {
        LoadPage();
        form->WebBrowser1->resize(0, 0);  // an empty snapshot: the decoder fails on empty input
        QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !answerer->seen.isEmpty() && answerer->seen.back().icon == QMessageBox::Critical; }));
        QCOMPARE(answerer->seen.back().text, QStringLiteral("JPEG error #42."));
        QVERIFY(!form->Timer1->isActive());
    }

private:
    void LoadPage()
    {
        if (form->BtnRotate->isEnabled())
            return;
        form->WebBrowser1->Navigate(server.url("/blocks.html").toString());
        QVERIFY(WaitUntil([&] { return form->BtnRotate->isEnabled(); }));
        QVERIFY(WaitUntil([&] { return form->WebBrowser1->isPageShown(); }));
    }

    // Presses the spin button; by default the test drives the ticks itself.
    void Spin(bool stopTimer = true)
    {
        if (!form->WebBrowser1->isVisible())
            form->WebBrowser1->show();
        LoadPage();
        QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
        QVERIFY(GLContext && FormDC);
        if (stopTimer)
            form->Timer1->stop();
        QVERIFY(WaitUntil([] { return FormDC->isExposed(); }));
    }

    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            form->Timer1Timer(form->Timer1);
    }

    QTemporaryDir workDir;
    QString previousDir;
    PageServer server;
    std::unique_ptr<MessageBoxAnswerer> answerer;
    std::unique_ptr<TForm1> form;
};

KELVORA_GUI_TEST_MAIN(SpinTest)
#include "spin_test.moc"
