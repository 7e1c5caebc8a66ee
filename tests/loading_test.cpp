// Page loading, readiness and the about ticker, on the real window and engine.

#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "UnitMain.h"
#include "support/GuiTestMain.h"
#include "support/MainWindow.h"
#include "support/MessageBoxes.h"
#include "support/TestPages.h"

class LoadingTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        form = ShowMainWindow();
        QVERIFY(form);
        server.setPage("/a.html", PlainPage("#ff0000"));
        server.setPage("/b.html", PlainPage("#00ff00"));
        server.setPage("/frames.html", FramesPage("/a.html", "/b.html"));
        server.setPage("/second.html", PlainPage("#0000ff"));
    }

    void cleanup()
    {
        form.reset();
        Form1 = nullptr;
    }

    void emptyAddressIsRefusedByEnterAndByTheGoButton()
    {
        MessageBoxAnswerer answerer;
        QSignalSpy progress(form->WebBrowser1, &browser::WebBrowser::ProgressChange);
        form->EdAddress->clear();
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QTest::mouseClick(form->SBtn, Qt::LeftButton);
        // Holding Enter down: every auto-repeated press asks again.
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(form->EdAddress, &repeated);
        QCOMPARE(answerer.seen.size(), 3);
        for (const SeenBox& box : answerer.seen) {
            QCOMPARE(box.text, QStringLiteral("Введите существующий адрес сайта!"));
            QCOMPARE(box.caption, QStringLiteral("Раскрутка сайта"));
            QCOMPARE(box.icon, QMessageBox::NoIcon);
        }
        QCOMPARE(progress.count(), 0);
        // Nothing was started either: the next load the user asks for is the
        // only one the engine starts.
        QSignalSpy started(form->WebBrowser1->engineView()->page(), &QWebEnginePage::loadStarted);
        form->EdAddress->setText(server.url("/second.html").toString());
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return form->BtnRotate->isEnabled(); }));
        QCOMPARE(started.count(), 1);
    }

    void otherKeysAreLeftToTheEditBox()
    {
        form->EdAddress->clear();
        QTest::keyClicks(form->EdAddress, "ab");
        QCOMPARE(form->EdAddress->text(), QStringLiteral("ab"));
    }

    // Shift+Enter on a page with frames: one message per top-level completion,
    // the spin button enabled only after it is dismissed; a second page shows it again.
    void framesPageAnnouncesOnceAndSecondPageAgain()
    {
        MessageBoxAnswerer answerer;
        answerer.holdPolls = 10;
        bool enabledWhileOpen = true;
        answerer.onShown = [&](const SeenBox&) { enabledWhileOpen = form->BtnRotate->isEnabled(); };

        form->EdAddress->setText(server.typedAddress("/frames.html"));
        QTest::keyClick(form->EdAddress, Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(WaitUntil([&] { return form->BtnRotate->isEnabled(); }));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Страница загружена. Можно раскручивать!!!"));
        QVERIFY(!enabledWhileOpen);

        // The frames bring no message of their own: the next one comes with
        // the second page's completion, and nothing came in between.
        QSignalSpy completions(form->WebBrowser1, &browser::WebBrowser::DocumentComplete);
        form->EdAddress->setText(server.url("/second.html").toString());
        QTest::mouseClick(form->SBtn, Qt::LeftButton);
        const auto secondPageAnnounced = [&] {
            return !completions.isEmpty() && completions.last().at(1).toString().endsWith("/second.html") &&
                   answerer.seen.size() >= 2;
        };
        QVERIFY(WaitUntil(secondPageAnnounced));
        QCOMPARE(completions.count(), 1);
        QCOMPARE(answerer.seen.size(), 2);
        QVERIFY(form->BtnRotate->isEnabled());
    }

    // The engine finishes starting after the window is on screen; an address
    // typed before that loads and is announced all the same.
    void addressTypedAtOnceLoads()
    {
        form.reset();
        MessageBoxAnswerer answerer;
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        form->EdAddress->setText(server.url("/second.html").toString());
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return form->BtnRotate->isEnabled(); }));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Страница загружена. Можно раскручивать!!!"));
    }

    void aFailedLoadStillCompletes()
    {
        MessageBoxAnswerer answerer;
        form->EdAddress->setText(QStringLiteral("http://127.0.0.1:9/nothing-listens-here"));
        QTest::keyClick(form->EdAddress, Qt::Key_Enter);
        QVERIFY(WaitUntil([&] { return form->BtnRotate->isEnabled(); }));
        QCOMPARE(answerer.seen.size(), 1);
    }

    void navigateFailureGoesToTheErrorBox()
    {
        MessageBoxAnswerer answerer;
        form->EdAddress->setText(QStringLiteral("ht tp://x"));
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(answerer.seen[0].text.endsWith('.'));
        QCOMPARE(form->Gauge->text(), QStringLiteral("0%"));
    }

    void gaugeFollowsProgress_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("shown");
        QTest::newRow("finished") << -1 << 100 << "0%";
        QTest::newRow("maximum 0") << 50 << 0 << "0%";
        QTest::newRow("beyond the maximum") << 150 << 100 << "100%";
        QTest::newRow("rounded down") << 33 << 200 << "16%";
        QTest::newRow("half") << 50 << 100 << "50%";
    }

    void gaugeFollowsProgress()
    {
        QFETCH(int, progress);
        QFETCH(int, maximum);
        QFETCH(QString, shown);
        form->WebBrowser1ProgressChange(form->WebBrowser1, progress, maximum);
        QCOMPARE(form->Gauge->text(), shown);
    }

    void gaugeRefusesANegativeMaximumWithoutChange()
    {
        form->WebBrowser1ProgressChange(form->WebBrowser1, 30, 60);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, form->WebBrowser1ProgressChange(form->WebBrowser1, 10, -5));
        QCOMPARE(form->Gauge->MaxValue(), 60);
        QCOMPARE(form->Gauge->Progress(), 30);
        // A lower maximum pulls the position down.
        form->Gauge->SetMaxValue(20);
        QCOMPARE(form->Gauge->Progress(), 20);
    }

    void tickerMovesWrapsAndRestarts()
    {
        form->Timer2->stop();
        QVERIFY(form->sLabel2->y() <= 101);  // it has been moving since the window was made
        form->sLabel2->move(form->sLabel2->x(), 101);
        form->Timer2Timer(form->Timer2);
        QCOMPARE(form->sLabel2->y(), 100);
        form->Timer2Timer(form->Timer2);
        QCOMPARE(form->sLabel2->y(), 99);
        for (int tick = 3; tick <= 360; ++tick)
            form->Timer2Timer(form->Timer2);
        QCOMPARE(form->sLabel2->y(), -259);
        form->Timer2Timer(form->Timer2);  // the 361st
        QCOMPARE(form->sLabel2->y(), 120);
        for (int tick = 0; tick < 380; ++tick)
            form->Timer2Timer(form->Timer2);
        QCOMPARE(form->sLabel2->y(), 120);
    }

    // The ticker's steps repaint the about panel's area alone, in the plain
    // window (the page draws in a window of its own); on screen the text
    // moves within the panel, under its caption, over the panel's own face.
    void tickerStepsRepaintOnlyTheAboutPanel()
    {
        const QRect panel(form->sGroupBox2->mapToGlobal(QPoint()), form->sGroupBox2->size());
        const auto onScreen = [&] { return ScreenOver(form->sGroupBox2); };
        // Every widget painted, and where, in global coordinates.
        struct PaintLog : QObject {
            QList<QPair<QWidget*, QRect>> paints;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                    auto* widget = static_cast<QWidget*>(watched);
                    const QRect area = static_cast<QPaintEvent*>(event)->rect();
                    paints.append({widget, QRect(widget->mapToGlobal(area.topLeft()), area.size())});
                }
                return false;
            }
        } log;
        // The window at rest otherwise: the engine has arrived and shows the
        // page's (empty) view, the caret does not blink.
        const int flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        QVERIFY(QTest::qWaitForWindowExposed(form->WebBrowser1->engineView()->window()->windowHandle()));
        form->sLabel2->move(form->sLabel2->x(), 30);  // the text's first lines well inside the panel
        QVERIFY(WaitUntil([&] { return form->sLabel2->y() < 30; }));
        const QImage before = onScreen();

        qApp->installEventFilter(&log);
        const int top = form->sLabel2->y();
        QVERIFY(WaitUntil([&] { return form->sLabel2->y() <= top - 10; }));
        QVERIFY(WaitUntil([&] { return !log.paints.isEmpty() && log.paints.back().first == form->sLabel2; }));
        qApp->removeEventFilter(&log);
        QApplication::setCursorFlashTime(flashTime);
        int labelPaints = 0;
        for (const auto& [widget, area] : log.paints) {
            if (widget->window() != form.get())
                continue;  // the page's own window
            QVERIFY2(panel.contains(area), qPrintable(widget->objectName()));
            labelPaints += widget == form->sLabel2;
        }
        QVERIFY(labelPaints > 0);  // steps close together may share one paint

        QVERIFY(WaitUntil([&] { return onScreen() != before; }));
        const QImage after = onScreen();
        // Beside the text, the panel's own face shows as the panel draws it.
        const QPoint besideTheText(form->sGroupBox2->width() - 10, form->sGroupBox2->height() / 2);
        QVERIFY(besideTheText.x() > form->sLabel2->geometry().right());
        QCOMPARE(after.pixel(besideTheText), form->sGroupBox2->grab().toImage().pixel(besideTheText));
        const int captionBottom = 14;
        QCOMPARE(after.copy(0, 0, after.width(), captionBottom), before.copy(0, 0, before.width(), captionBottom));
    }

    void clickPausesAndResumesWhereItWas()
    {
        QTest::mouseClick(form->sLabel2, Qt::LeftButton, {}, QPoint(20, 5));
        QVERIFY(!form->Timer2->isActive());
        QCOMPARE(form->sLabel2->toolTip(), QStringLiteral("Кликните, чтобы продолжить крутить сайт"));
        const int top = form->sLabel2->y();
        WaitForTickerPeriods(4);
        QCOMPARE(form->sLabel2->y(), top);
        std::optional<int> afterFirstStep;  // the ticker's handler runs before this one
        const auto watch = connect(form->Timer2, &MessageTimer::timeout, this, [&] {
            if (!afterFirstStep)
                afterFirstStep = form->sLabel2->y();
        });
        QTest::mouseClick(form->sLabel2, Qt::LeftButton, {}, QPoint(20, 5));
        QVERIFY(form->Timer2->isActive());
        QCOMPARE(form->sLabel2->toolTip(), QStringLiteral("Кликните, чтобы остановить"));
        const bool stepped = WaitUntil([&] { return afterFirstStep.has_value(); });
        disconnect(watch);
        QVERIFY(stepped);
        QCOMPARE(*afterFirstStep, top - 1);
    }

private:
    // As long as the ticker takes for count steps, told by a timer of its own.
    void WaitForTickerPeriods(int count)
    {
        int ticks = 0;
        QTimer sentinel;
        connect(&sentinel, &QTimer::timeout, [&] { ++ticks; });
        sentinel.start(form->Timer2->interval());
        QVERIFY(WaitUntil([&] { return ticks >= count; }));
    }


    PageServer server;
    std::unique_ptr<TForm1> form;
};

KELVORA_GUI_TEST_MAIN(LoadingTest)
#include "loading_test.moc"
