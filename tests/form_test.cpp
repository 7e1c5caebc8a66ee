// The main window right after start, its layout, docking and error edge.

#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>

#include "CaretBlinkTimeout.h"
#include "Dialogs.h"
#include "SkinManager.h"
#include "TexturePlatform.h"
#include "Texts.h"
#include "Translation.h"
#include "UnitMain.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/MainWindow.h"
#include "support/MessageBoxes.h"

namespace {

void PointAt(QWidget* control, QPoint at)
{
    const QPoint global = control->mapToGlobal(at);
    AsTheUser({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

QString PageAnswer(QWebEnginePage* page, const QString& script)
{
    std::optional<QString> answer;
    page->runJavaScript(script, [&](const QVariant& value) { answer = value.toString(); });
    WaitUntil([&] { return answer.has_value(); });
    return answer.value_or(QStringLiteral("(no answer)"));
}

// What the screen shows at a point of a control.
Hue HueOnScreen(QWidget* control, QPoint at)
{
    const QPoint global = control->mapToGlobal(at);
    return HueOf(QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0));
}

// A green page taller than the window, with a box to type into.
const char kInputPage[] =
    "data:text/html,<body style='margin:0;height:5000px;background:%2300ff00'>"
    "<input id=box style='position:fixed;left:10px;top:10px;width:200px;height:30px'></body>";

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        form = ShowMainWindow();
        QVERIFY(form);
        form->activateWindow();
    }

    void cleanup()
    {
        form.reset();
        Form1 = nullptr;
    }

    void stateRightAfterStart()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Раскрутка сайтов"));
        QCOMPARE(form->windowIconText(), QStringLiteral("Раскрутка сайта"));
        QCOMPARE(form->size(), QSize(982, 623));
        QVERIFY(WaitUntil([&] { return QApplication::focusWidget() == form->EdAddress; }));
        QVERIFY(form->EdAddress->text().startsWith(QStringLiteral("http:\\\\")));
        QVERIFY(form->WebBrowser1->engineView()->url().isEmpty());
        QCOMPARE(form->Gauge->text(), QStringLiteral("0%"));
        QVERIFY(!form->BtnRotate->isEnabled());
        QCOMPARE(form->BtnStop->text(), QStringLiteral("STOP"));
        QVERIFY(form->Timer2->isActive());
        QCOMPARE(form->Timer2->interval(), 50);
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->Timer1->interval(), 10);
        const int top = form->sLabel2->y();
        QVERIFY(WaitUntil([&] { return form->sLabel2->y() < top; }));  // the about text moves
    }

    void controlsAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("parent");
        QTest::newRow("sGroupBox1") << "sGroupBox1" << QRect(0, 462, 982, 161) << "Form1";
        QTest::newRow("SBtn") << "SBtn" << QRect(572, 39, 20, 20) << "sGroupBox1";
        QTest::newRow("Gauge") << "Gauge" << QRect(2, 135, 978, 24) << "sGroupBox1";
        QTest::newRow("EdAddress") << "EdAddress" << QRect(286, 39, 287, 21) << "sGroupBox1";
        QTest::newRow("BtnRotate") << "BtnRotate" << QRect(26, 98, 137, 26) << "sGroupBox1";
        QTest::newRow("BtnStop") << "BtnStop" << QRect(377, 98, 150, 26) << "sGroupBox1";
        QTest::newRow("sGroupBox2") << "sGroupBox2" << QRect(600, 15, 380, 120) << "sGroupBox1";
        QTest::newRow("WebBrowser1") << "WebBrowser1" << QRect(0, 0, 982, 462) << "Form1";
    }

    void controlsAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, parent);
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->parentWidget()->objectName(), parent);
    }

    void captionsHintsAndGlyph()
    {
        QCOMPARE(form->sGroupBox1->title(), QStringLiteral("Управление"));
        QCOMPARE(form->sGroupBox2->title(), QStringLiteral("О программе"));
        QCOMPARE(form->BtnRotate->text(), QStringLiteral("Раскрутить сайт"));
        QCOMPARE(form->sLabel2->toolTip(), QStringLiteral("Кликните, чтобы остановить"));
        QVERIFY(form->sLabel1->text().startsWith(QStringLiteral("Введите адрес сайта или страницы для раскрутки, \r\nнапример, http:\\\\")));
        QCOMPARE(form->sLabel2->text().split('\n').size(), 14);
        QCOMPARE(form->SBtn->focusPolicy(), Qt::NoFocus);
        const QImage glyph = form->SBtn->icon().pixmap(16, 16).toImage();
        QCOMPARE(qAlpha(glyph.pixel(0, 15)), 0);                 // yellow is transparent
        QCOMPARE(glyph.pixel(1, 7) & 0xFFFFFF, 0x008000u);      // dark green outline
        QCOMPARE(glyph.pixel(5, 7) & 0xFFFFFF, 0x00FF00u);      // bright green body
        QCOMPARE(form->sSkinManager1->SkinName(), QStringLiteral("Calcium (internal)"));
        QCOMPARE(form->BtnStop->property("skinSection").toString(), QStringLiteral("BUTTON"));
        QCOMPARE(form->Gauge->property("skinSection").toString(), QStringLiteral("GAUGE"));
    }

    // The engine starts after the window is on screen; the window stays the
    // same native window meanwhile (made anew, it would blink and lose its state).
    void theEngineStartingLeavesTheWindowAsItIs()
    {
        const WId shown = form->winId();
        QVERIFY(QTest::qWaitForWindowExposed(form->WebBrowser1->engineView()->window()->windowHandle()));
        QCOMPARE(form->winId(), shown);
        // A plain one still: only the page's own window draws through OpenGL,
        // so the rest of the window redraws without it.
        QCOMPARE(form->windowHandle()->surfaceType(), QSurface::RasterSurface);
        // And the controls are still drawn on screen: the panel's light face,
        // not the black of a window that shows nothing.
        const QPoint corner = form->sGroupBox1->mapTo(form.get(), QPoint(200, 80));
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(form->winId(), corner.x(), corner.y(), 1, 1).toImage();
        QVERIFY2(qGray(screen.pixel(0, 0)) > 180, qPrintable(QString::number(screen.pixel(0, 0), 16)));
    }

    // The page is shown in the browser's place at the browser's size, before
    // and after maximising, and takes the user's clicks, typing, wheel and Tab
    // (through the X server, as the user gives them) as a page should.
    void thePageIsInPlaceAndTakesTheUsersInput()
    {
        MessageBoxAnswerer answerer;
        form->EdAddress->setText(QString::fromLatin1(kInputPage));
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return !answerer.seen.isEmpty() && form->WebBrowser1->isPageShown(); }));
        QWidget* browser = form->WebBrowser1;
        QWebEnginePage* page = form->WebBrowser1->engineView()->page();
        QVERIFY(WaitUntil([&] { return HueOnScreen(browser, {browser->width() / 2, browser->height() / 2}) == Hue::Green; }));

        PointAt(browser, {110, 25});
        AsTheUser({"click", "1"});
        // The user types once the click has put the caret in the box (this
        // test runs in the program: it blocks it while xdotool runs).
        QVERIFY(WaitUntil([&] { return PageAnswer(page, "document.activeElement.id") == "box"; }));
        AsTheUser({"type", "--delay", "20", "kelvora"});
        QVERIFY(WaitUntil([&] { return PageAnswer(page, "document.getElementById('box').value") == "kelvora"; }));

        PointAt(browser, {browser->width() / 2, browser->height() / 2});
        AsTheUser({"click", "--repeat", "3", "5"});  // the wheel, down
        QVERIFY(WaitUntil([&] { return PageAnswer(page, "String(window.scrollY > 0)") == "true"; }));

        // Tab past the page's only element goes on among the window's controls.
        // The browser control stands for the page among them.
        AsTheUser({"key", "Tab"});
        const auto onThePage = [&](QWidget* focus) { return focus == browser || browser->isAncestorOf(focus); };
        const auto onAControl = [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->window() == form.get() && !onThePage(focus);
        };
        QVERIFY(WaitUntil(onAControl));
        QCOMPARE(PageAnswer(page, "document.activeElement.id"), QString());
        // And Tab among them comes back into the page, to its first element.
        for (int presses = 0; presses < 10 && !onThePage(QApplication::focusWidget()); ++presses) {
            QWidget* before = QApplication::focusWidget();
            AsTheUser({"key", "Tab"});
            WaitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
        }
        QVERIFY(WaitUntil([&] { return PageAnswer(page, "document.activeElement.id") == "box"; }));

        form->showMaximized();
        QVERIFY(WaitUntil([&] { return form->width() > 982 && browser->height() > 462; }));
        // Near its corner, clear of the scroll bar that newer engines draw.
        QVERIFY(WaitUntil([&] { return HueOnScreen(browser, {browser->width() - 30, browser->height() - 5}) == Hue::Green; }));
    }

    // The labels keep their drawn text between repaints: what they show must
    // be what the label itself draws, after each kind of change too.
    void labelsShowWhatALabelDraws()
    {
        struct DrawnEachTime : TsLabel {
            using TsLabel::TsLabel;
            void paintEvent(QPaintEvent* event) override { QLabel::paintEvent(event); }
        };
        const auto sameAsDrawnEachTime = [](TsLabel* label) {
            DrawnEachTime reference(label->text(), label->parentWidget());
            reference.setFont(label->font());
            reference.setAlignment(label->alignment());
            reference.setEnabled(label->isEnabled());
            reference.resize(label->size());
            return label->grab().toImage() == reference.grab().toImage();
        };
        const std::pair<const char*, std::function<void(TsLabel*)>> changes[] = {
            {"as made", [](TsLabel*) {}},
            {"new text", [](TsLabel* label) { label->setText(QStringLiteral("Другой текст,\nв две строки")); }},
            {"new font", [](TsLabel* label) { label->setFont(QFont(label->font().family(), 15)); }},
            {"aligned right", [](TsLabel* label) { label->setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
            {"disabled", [](TsLabel* label) { label->setEnabled(false); }},
            {"resized", [](TsLabel* label) { label->resize(label->width() / 2, label->height()); }},
        };
        for (TsLabel* label : {form->sLabel1, form->sLabel2}) {
            for (const auto& [change, apply] : changes) {
                label->grab();  // its drawing kept from before the change
                apply(label);
                QVERIFY2(sameAsDrawnEachTime(label), qPrintable(label->objectName() + QStringLiteral(": ") + change));
            }
        }
    }

    // Blinking for as long as the user is about; steady (and repainting
    // nothing) once idle; blinking again at the next key.
    void theCaretStopsBlinkingWhileTheUserIsIdle()
    {
        form.reset();  // its own timeout would set the caret going at its own pace
        const int desktopFlashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(200);  // quick blinks keep the test short
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        edit.installEventFilter(&counter);
        const auto paintsWithin = [&](int ms) {
            counter.paints = 0;
            QTest::qWait(ms);
            return counter.paints;
        };
        {
            CaretBlinkTimeout timeout(1000, &edit);
            QVERIFY(paintsWithin(600) >= 3);  // blinking
            QVERIFY(WaitUntil([] { return QApplication::cursorFlashTime() == 0; }));
            QCoreApplication::sendPostedEvents();  // the edit's repaint for the change: a steady caret
            QCOMPARE(paintsWithin(600), 0);  // idle: steady
            QTest::keyClick(&edit, Qt::Key_A);
            QCOMPARE(QApplication::cursorFlashTime(), 200);
            QVERIFY(paintsWithin(600) >= 3);  // blinking again
        }
        QCOMPARE(QApplication::cursorFlashTime(), 200);  // the flash time as it was found
        QApplication::setCursorFlashTime(desktopFlashTime);
    }

    void maximisingKeepsTheDocking()
    {
        form->showMaximized();  // the test display runs a window manager
        QVERIFY(WaitUntil([&] { return form->width() > 982 && form->height() > 623; }));
        const int w = form->width(), h = form->height();
        QCOMPARE(form->sGroupBox1->geometry(), QRect(0, h - 161, w, 161));
        QCOMPARE(form->WebBrowser1->geometry(), QRect(0, 0, w, h - 161));
        QCOMPARE(form->sGroupBox2->geometry(), QRect(w - 2 - 380, 15, 380, 120));
        QCOMPARE(form->Gauge->geometry(), QRect(2, 135, w - 4, 24));
    }

    void draggingDoesNotResizeTheNormalWindow()
    {
        form->resize(700, 500);
        QVERIFY(WaitUntil([&] { return form->size() == TForm1::kDesignSize; }));
    }

    void languageFollowsTheLocaleVariables_data()
    {
        QTest::addColumn<QStringList>("environment");  // NAME=value
        QTest::addColumn<bool>("russian");
        QTest::newRow("nothing set") << QStringList{} << true;
        QTest::newRow("C") << QStringList{"LANG=C"} << true;
        QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"} << true;
        QTest::newRow("POSIX") << QStringList{"LC_ALL=POSIX"} << true;
        QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8"} << true;
        QTest::newRow("Ukrainian") << QStringList{"LANG=uk_UA.UTF-8"} << false;
        QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << false;
        QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8"} << false;
        QTest::newRow("LC_ALL over LANG") << QStringList{"LANG=ru_RU.UTF-8", "LC_ALL=en_GB.UTF-8"} << false;
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"} << true;
        QTest::newRow("LC_ALL over LC_MESSAGES") << QStringList{"LC_MESSAGES=en_US", "LC_ALL=ru_RU"} << true;
        QTest::newRow("LANGUAGE first") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=ru"} << true;
        QTest::newRow("LANGUAGE's first known") << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=de:en_GB:ru"} << false;
        QTest::newRow("LANGUAGE of none known") << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=de:fr"} << true;
        QTest::newRow("LANGUAGE under C") << QStringList{"LANG=C", "LANGUAGE=en"} << true;
    }

    void languageFollowsTheLocaleVariables()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, russian);
        const auto lookup = [&](const char* name) {
            for (const QString& entry : environment)
                if (entry.section('=', 0, 0) == QLatin1String(name))
                    return entry.section('=', 1).toUtf8();
            return QByteArray();
        };
        QCOMPARE(ChooseWindowLanguage(lookup) == WindowLanguage::Russian, russian);
    }

    // The window as English locales show it; the program's translation,
    // installed as the program installs it.
    void englishWindow()
    {
        form.reset();
        InstallTranslation(WindowLanguage::English);
        const std::unique_ptr<QTranslator> translator(qApp->findChild<QTranslator*>());
        QVERIFY(translator);
        form = ShowMainWindow();
        QCOMPARE(form->windowTitle(), QStringLiteral("Spinning Sites"));
        QCOMPARE(form->windowIconText(), QStringLiteral("Spinning a Site"));
        QCOMPARE(form->sGroupBox1->title(), QStringLiteral("Controls"));
        QCOMPARE(form->sGroupBox2->title(), QStringLiteral("About"));
        QCOMPARE(form->BtnRotate->text(), QStringLiteral("Spin the site"));
        QCOMPARE(form->BtnStop->text(), QStringLiteral("STOP"));
        QCOMPARE(form->sLabel1->text(),
                 QStringLiteral("Enter the address of a site or page to spin, \r\nfor example, http:\\\\www.wikipedia.org"));
        QCOMPARE(form->sLabel2->toolTip(), QStringLiteral("Click to stop"));
        const QStringList about = form->sLabel2->text().split('\n');
        QCOMPARE(about.size(), 14);
        QCOMPARE(about[0], QStringLiteral("  Development:"));
        QCOMPARE(about.count(QString()), 3);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QCOMPARE(form->BtnStop->text(), QStringLiteral("Continue spinning"));
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QCOMPARE(form->BtnStop->text(), QStringLiteral("STOP"));
        MessageBoxAnswerer answerer;
        RunHandler([] { throw std::bad_alloc(); });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Out of memory."));
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Spinning a Site"));
        // The readiness message, and the question at the 2000th frame with the answer to Cancel.
        QCOMPARE(Texts::PageLoaded(), QStringLiteral("The page has loaded. Ready to spin!!!"));
        QCOMPARE(Texts::EnoughCaption(), QStringLiteral("Attention!"));
        QCOMPARE(Texts::EnoughQuestion(), QStringLiteral("MWA-HA-HA!! The site has made 60 turns. Enough spinning?"));
        QCOMPARE(Texts::DizzyJoke(), QStringLiteral("The site may get dizzy and lose its header! :) "));
    }

    void errorBoxAppendsAFullStopAfterLettersAndDigits()
    {
        const std::pair<QString, QString> cases[] = {
            {"Ошибка", "Ошибка."}, {"code 5", "code 5."}, {"done.", "done."}, {"why?", "why?."}, {"stop!", "stop!"}, {"(x)", "(x)"}};
        for (const auto& [message, shown] : cases)
            QCOMPARE(ErrorBoxText(message), shown);
    }

    void handlerErrorsAreShownAndTheProgramGoesOn()
    {
        MessageBoxAnswerer answerer;
        RunHandler([] { throw std::runtime_error("Сбой"); });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Сбой."));
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("Раскрутка сайта"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    }

    void textureResourcesComeFromTheExecutable()
    {
        using Textures::LookupStatus;
        const auto brick = Textures::LoadResource("JPEG", "bRICK");  // names match in any letter case
        QCOMPARE(brick.status, LookupStatus::Found);
        QVERIFY(brick.bytes.size() > 100);
        QCOMPARE(Textures::LoadResource("JPEG", "wall").status, LookupStatus::Missing);
        QCOMPARE(Textures::LoadResource("BMP", "brick").status, LookupStatus::Missing);
    }

    void closingEndsEveryHandler()
    {
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);
        QTest::mouseClick(form->BtnStop, Qt::LeftButton);  // Timer1 ticking, with no view
        QVERIFY(WaitUntil([] { return FrameCount > 0; }));
        QVERIFY(form->Timer2->isActive());
        form->close();
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(!form->Timer2->isActive());
        // Nothing ticks from here on: a timer started after the close at
        // Timer1's rate ticks fifty times (ten ticker steps) meanwhile.
        const int frames = FrameCount;
        const int tickerTop = form->sLabel2->y();
        int sentinelTicks = 0;
        QTimer sentinel;
        sentinel.setTimerType(Qt::PreciseTimer);
        connect(&sentinel, &QTimer::timeout, [&] { ++sentinelTicks; });
        sentinel.start(form->Timer1->interval());
        QVERIFY(WaitUntil([&] { return sentinelTicks >= 50; }));
        QCOMPARE(FrameCount, frames);
        QCOMPARE(form->sLabel2->y(), tickerTop);
    }

private:
    std::unique_ptr<TForm1> form;
};

KELVORA_GUI_TEST_MAIN(FormTest)
#include "form_test.moc"
