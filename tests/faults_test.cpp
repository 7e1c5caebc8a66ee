// Faults of the program's own world: the page's renderer process ending, the
// file system refusing the photo, termination signals.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "Dialogs.h"
#include "FormSurface.h"
#include "UnitMain.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/MainWindow.h"
#include "support/MessageBoxes.h"
#include "support/ProgramRun.h"
#include "support/SmallDisk.h"
#include "support/TestPages.h"
#include "support/WritableSwitch.h"

namespace {

const QString kReaderFailure = QStringLiteral("Couldn't load JPG - \"1.JPG\"");

bool IsReadiness(const SeenBox& box)
{
    return box.text == texts::PageLoaded;
}

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        server.setPage("/blocks.html", ColourBlocksPage());
        server.setPage("/red.html", PlainPage("#ff0000"));
        previousDir = QDir::currentPath();
    }

    void init()
    {
        work.emplace();
        QVERIFY(work->isValid());
        QVERIFY(QDir::setCurrent(work->path()));
        answerer = std::make_unique<MessageBoxAnswerer>();
        FrameCount = 0;
        form = ShowMainWindow();
        QVERIFY(form);
    }

    void cleanup()
    {
        if (form)
            form->close();
        form.reset();
        answerer.reset();
        PageTexture = 0;
        QDir::setCurrent(previousDir);
    }

    void rendererEndingIsToldAndTheNextLoadMends_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::newRow("page shown") << false;
        QTest::newRow("spinning") << true;
    }

    // The user is told at once; the spin button waits for a page to complete
    // again; a spinning view turns on; Enter loads the address again.
    void rendererEndingIsToldAndTheNextLoadMends()
    {
        QFETCH(bool, spinning);
        Load("/blocks.html");
        if (spinning)
            QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
        bool buttonEnabledDuringTheBox = true;
        int framesWhenShown = 0;
        const int tickerWhenShown = form->sLabel2->y();
        answerer->holdPolls = 10;
        answerer->onShown = [&](const SeenBox&) {
            buttonEnabledDuringTheBox = form->BtnRotate->isEnabled();
            framesWhenShown = FrameCount;
        };
        const qsizetype seenBefore = answerer->seen.size();
        const qint64 renderer = form->WebBrowser1->engineView()->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);

        QVERIFY(WaitUntil([&] { return answerer->seen.size() > seenBefore; }, 5000));
        const SeenBox box = answerer->seen.back();
        QCOMPARE(box.caption, ApplicationTitle);
        QCOMPARE(box.text, texts::PageCrashed);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!buttonEnabledDuringTheBox);
        QVERIFY(!form->BtnRotate->isEnabled());
        QVERIFY(form->sLabel2->y() != tickerWhenShown);  // the window went on answering
        if (spinning) {
            QVERIFY(WaitUntil([&] { return FrameCount > framesWhenShown + 10; }, 5000));
            QVERIFY(form->Timer1->isActive());
        }

        answerer->onShown = {};
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return IsReadiness(answerer->seen.back()); }));
        QVERIFY(form->BtnRotate->isEnabled());
        if (!spinning)  // the page is drawn once the browser is shown again
            QVERIFY(WaitUntil([&] { return form->WebBrowser1->isPageShown(); }));
    }

    void fileSystemFaultsLeaveTheNextSpinWorking_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("unwritable directory") << "read-only";
        QTest::newRow("1.jpg is a directory") << "directory";
        QTest::newRow("full disk") << "full";
    }

    // Twenty times over: the snapshot fails silently, the reader's message
    // follows, the next load gives its readiness message, and once the
    // directory takes files again a spin photographs the page.
    void fileSystemFaultsLeaveTheNextSpinWorking()
    {
        QFETCH(QString, fault);
        for (int round = 0; round < 20; ++round) {
            const QString dir = work->filePath(QStringLiteral("round%1").arg(round));
            std::optional<WritableSwitch> readOnly;
            std::optional<SmallDisk> full;
            if (fault == "read-only") {
                readOnly.emplace(dir);
                QVERIFY(readOnly->isValid() && readOnly->setWritable(false));
            } else if (fault == "full") {
                full.emplace(dir, 64);
                if (!full->isValid())
                    QSKIP("mounting a small file system needs root");
                FillUp(dir + "/filler");
            } else {
                QVERIFY(QDir().mkpath(dir + "/1.jpg"));
            }
            QVERIFY(QDir::setCurrent(dir));

            Load(round % 2 ? "/blocks.html" : "/red.html");
            QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
            QVERIFY2(WaitUntil([&] { return answerer->seen.back().text == kReaderFailure; }, 5000),
                     qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(PageTexture, 0u);

            form->WebBrowser1->show();
            form->Timer1->stop();
            Load(round % 2 ? "/red.html" : "/blocks.html");  // the readiness message comes again

            // Writable again: the next spin works.
            if (readOnly)
                QVERIFY(readOnly->setWritable(true));
            else if (full)
                QVERIFY(QFile::remove(dir + "/filler"));
            else
                QVERIFY(QDir(dir).rmdir("1.jpg"));
            QTest::mouseClick(form->BtnRotate, Qt::LeftButton);
            QVERIFY(PageTexture != 0);
            QVERIFY(QFileInfo(dir + "/1.jpg").size() > 0);
            form->Timer1->stop();
            form->WebBrowser1->show();
            QDir::setCurrent(work->path());
        }
    }

    void terminationSignalsCloseTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGTERM") << SIGTERM << 0;
        QTest::newRow("SIGINT") << SIGINT << 0;
        QTest::newRow("SIGHUP") << SIGHUP << 0;
        QTest::newRow("SIGKILL") << SIGKILL << -1;
    }

    // The real program, once its engine runs: the window closes as by its
    // close button and the program ends with status 0 (SIGKILL cannot be
    // caught); no engine process outlives it either way.
    void terminationSignalsCloseTheWindow()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, status);
        form.reset();
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {}, work->path(), ProgramRun::Display::Inherited);
        QVERIFY(WaitUntil([&] { return run.descendants().join(' ').contains("QtWebEngineProcess"); }));
        QCOMPARE(::kill(run.pid(), signalNumber), 0);
        QVERIFY(run.finish(20000));
        QCOMPARE(run.exitCode(), status);
        QCOMPARE(run.leftBehind(), QStringList());
    }

private:
    static void FillUp(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }

    void Load(const QString& path)
    {
        const qsizetype seenBefore = answerer->seen.size();
        form->EdAddress->setText(server.url(path).toString());
        QTest::keyClick(form->EdAddress, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return answerer->seen.size() > seenBefore && IsReadiness(answerer->seen.back()); }));
        QVERIFY(form->BtnRotate->isEnabled());
        QVERIFY(WaitUntil([&] { return form->WebBrowser1->isPageShown(); }));
    }

    PageServer server;
    QString previousDir;
    std::optional<QTemporaryDir> work;
    std::unique_ptr<MessageBoxAnswerer> answerer;
    std::unique_ptr<TForm1> form;
};

KELVORA_GUI_TEST_MAIN(FaultsTest)
#include "faults_test.moc"
