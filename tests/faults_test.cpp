// Faults of the program's own world: the page's renderer process ending, the
// file system refusing the photo, termination signals.

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "Dialogs.h"
#include "FormSurface.h"
#include "Texts.h"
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

// Whether user uid may run the program at path: a build under /root, say,
// is out of others' reach.
bool MayRun(uid_t uid, gid_t gid, const char* path)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && access(path, X_OK) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const QString kReaderFailure = QStringLiteral("Couldn't load JPG - \"1.JPG\"");

// The engine as the tests need it, set before it starts: no name is looked up
// outside this machine (no test may need the internet), and a page's script
// heap is small, so that a page that allocates without end dies soon.
const bool kEngineFlagsSet = [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\" --js-flags=--max-old-space-size=128");
    return true;
}();

// What a hostile address or page must come to.
enum class Outcome {
    ErrorBox,      // the program's error box, with the reason
    Completes,     // the engine shows its result (a page or its error page)
    KeepsLoading,  // the engine goes on loading; the window goes on answering
    RendererDies,  // the page completes, then its renderer dies
};

struct Hostile {
    QString name;
    QString address;
    Outcome outcome;
    int pageDialogs = 0;  // dialogs of the page's own (alert() ...) expected
};

QByteArray AlertLoopPage()
{
    return "<!doctype html><body><script>for (let i = 0; i < 1000; ++i) alert('alert ' + i);</script></body>";
}

QByteArray PopUpPage()
{
    return "<!doctype html><body><script>for (let i = 0; i < 5; ++i) window.open('about:blank', 'w' + i);"
           "</script></body>";
}

QByteArray BeforeUnloadPage()
{
    return "<!doctype html><body><script>window.addEventListener('beforeunload', (e) => {"
           "e.preventDefault(); e.returnValue = 'stay'; });</script></body>";
}

QByteArray MemoryHogPage()
{
    return "<!doctype html><body><script>window.addEventListener('load', () => { const kept = [];"
           "setInterval(() => { for (let i = 0; i < 16; ++i) kept.push(new Array(1 << 20).fill(i + 0.5)); }, 0);"
           "});</script></body>";
}

bool IsReadiness(const SeenBox& box)
{
    return box.text == Texts::PageLoaded();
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
        server.setPage("/alerts.html", AlertLoopPage());
        server.setPage("/popups.html", PopUpPage());
        server.setPage("/beforeunload.html", BeforeUnloadPage());
        server.setPage("/hog.html", MemoryHogPage());
        server.holdPage("/endless.html");
        silentServer.listen(QHostAddress::LocalHost);  // takes connections, never answers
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

        QVERIFY(WaitUntil([&] { return answerer->seen.size() > seenBefore; }));
        const SeenBox box = answerer->seen.back();
        QCOMPARE(box.caption, Texts::ApplicationTitle());
        QCOMPARE(box.text, Texts::PageCrashed());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!buttonEnabledDuringTheBox);
        QVERIFY(!form->BtnRotate->isEnabled());
        QVERIFY(form->sLabel2->y() != tickerWhenShown);  // the window went on answering
        if (spinning) {
            QVERIFY(WaitUntil([&] { return FrameCount > framesWhenShown + 10; }));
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
            QVERIFY2(WaitUntil([&] { return answerer->seen.back().text == kReaderFailure; }),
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

    // One after another in one window: each address gets the engine's own
    // result or the error box within a second, each page its outcome, and the
    // window keeps answering throughout. Then a normal address loads as before.
    void hostileAddressesAndPages()
    {
        const QString server127 = server.url("/").toString().chopped(1);
        const QList<Hostile> table{
            {"javascript:", "javascript:alert('from the address')", Outcome::KeepsLoading, 1},
            {"file:///", "file:///", Outcome::Completes},
            {"data:", "data:text/html,<p>data", Outcome::Completes},
            {"view-source:", "view-source:" + server.url("/red.html").toString(), Outcome::Completes},
            {"chrome://", "chrome://version", Outcome::Completes},
            {"20,000 characters", server127 + "/" + QString(20000, 'a'), Outcome::Completes},
            {"only spaces", "     ", Outcome::ErrorBox},
            {"broken IPv6 literal", "http://[::1", Outcome::ErrorBox},
            {"IDN host", "http://кельвора.испытание/", Outcome::Completes},
            {"refused port", QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()), Outcome::Completes},
            {"server that never answers", QStringLiteral("http://127.0.0.1:%1/").arg(silentServer.serverPort()),
             Outcome::KeepsLoading},
            {"alert() in a loop", server.url("/alerts.html").toString(), Outcome::Completes,
             browser::WebBrowser::kDialogsPerPage},
            {"pop-ups", server.url("/popups.html").toString(), Outcome::Completes},
            {"beforeunload", server.url("/beforeunload.html").toString(), Outcome::Completes},
            {"memory without end", server.url("/hog.html").toString(), Outcome::RendererDies},
            {"never stops loading", server.url("/endless.html").toString(), Outcome::KeepsLoading},
        };
        int progressEvents = 0;
        connect(form->WebBrowser1, &browser::WebBrowser::ProgressChange, this, [&] { ++progressEvents; });
        form->WebBrowser1->engineView();  // the page's own window counts among those before
        const int windowsBefore = int(QApplication::topLevelWidgets().size());
        for (const Hostile& row : table) {
            const QByteArray name = row.name.toUtf8();
            const qsizetype seenBefore = answerer->seen.size();
            const int progressBefore = progressEvents;
            form->EdAddress->setText(row.address);
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(form->EdAddress, Qt::Key_Return);
            const auto reacted = [&] { return answerer->seen.size() > seenBefore || progressEvents > progressBefore; };
            QVERIFY2(WaitUntil(reacted), name);
            const auto boxesSince = [&] { return answerer->seen.mid(seenBefore); };
            const auto sawSince = [&](const QString& text) {
                return std::any_of(answerer->seen.begin() + seenBefore, answerer->seen.end(),
                                   [&](const SeenBox& box) { return box.text == text; });
            };
            switch (row.outcome) {
            case Outcome::ErrorBox:
                QCOMPARE(boxesSince().size(), 1);
                QCOMPARE(boxesSince()[0].icon, QMessageBox::Critical);
                QVERIFY2(boxesSince()[0].text.contains(row.address), name);
                break;
            case Outcome::Completes:
                QVERIFY2(WaitUntil([&] { return sawSince(Texts::PageLoaded()); }), name);
                break;
            case Outcome::RendererDies:
                QVERIFY2(WaitUntil([&] { return sawSince(Texts::PageCrashed()); }, 60000), name);
                QVERIFY(!form->BtnRotate->isEnabled());
                break;
            case Outcome::KeepsLoading:
                QVERIFY2(WaitUntil([&] { return boxesSince().size() >= row.pageDialogs; }), name);
                break;
            }
            int pageDialogs = 0;
            for (const SeenBox& box : boxesSince())
                pageDialogs += box.text != Texts::PageLoaded() && box.text != Texts::PageCrashed() && box.icon != QMessageBox::Critical;
            QCOMPARE(pageDialogs, row.pageDialogs);
            VerifyWindowAnswers(name);
        }
        // No pop-up window; the engine's drawing widget for a renderer that
        // ended goes a moment after the next page has started.
        QVERIFY(WaitUntil([&] { return int(QApplication::topLevelWidgets().size()) == windowsBefore; }));
        Load("/blocks.html");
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
        QVERIFY(run.finish(60000));
        QCOMPARE(run.exitCode(), status);
        QCOMPARE(run.leftBehind(), QStringList());
    }

    // For a user who is not root the engine's sandbox stays on: the page's
    // renderer runs under its seccomp filter, in a user namespace of its own.
    void rendererIsSandboxedForAnUnprivilegedUser()
    {
        if (geteuid() != 0)
            QSKIP("switching to an unprivileged user needs root");
        if (!MayRun(65534, 65534, KELVORA_PROGRAM))
            QSKIP("an unprivileged user cannot reach the program where it was built");
        form.reset();
        const QString home = work->filePath("nobody");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::setPermissions(work->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ExeGroup | QFile::ExeOther));
        QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {"--snapshot", server.url("/endless.html").toString()}, home,
                       ProgramRun::Display::None, ProgramRun::User::OwnerOfWorkDir);
        // The renderer is forked by the engine's zygote and keeps its command
        // line; it is the process that runs under a seccomp filter.
        const auto userNamespace = [](pid_t pid) {
            return QFileInfo(QStringLiteral("/proc/%1/ns/user").arg(pid)).symLinkTarget();
        };
        const auto sandboxedProcesses = [&] {
            int count = 0;
            for (pid_t pid : run.descendantPids())
                count += ProgramRun::procEntry(pid, "status").contains("\nSeccomp:\t2\n") &&
                         userNamespace(pid) != userNamespace(run.pid());
            return count;
        };
        QVERIFY(WaitUntil([&] { return sandboxedProcesses() > 0; }));
        QVERIFY(!run.descendants().join(' ').contains("--no-sandbox"));
        QCOMPARE(::kill(run.pid(), SIGTERM), 0);
        QVERIFY(run.finish());
        QCOMPARE(run.leftBehind(), QStringList());
    }

private:
    // As the user sees it: the about text moves on screen, and what is typed
    // into the address box through the X server reaches it.
    void VerifyWindowAnswers(const QByteArray& name)
    {
        const QImage tickerBefore = ScreenOver(form->sGroupBox2);
        QVERIFY2(WaitUntil([&] { return ScreenOver(form->sGroupBox2) != tickerBefore; }), name);
        const QPoint box = form->EdAddress->mapToGlobal(form->EdAddress->rect().center());
        AsTheUser({"mousemove", QString::number(box.x()), QString::number(box.y()), "click", "1",
                   "key", "ctrl+a", "type", "typed!"});
        QVERIFY2(WaitUntil([&] { return form->EdAddress->text() == "typed!"; }), name);
    }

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
    QTcpServer silentServer;
    QString previousDir;
    std::optional<QTemporaryDir> work;
    std::unique_ptr<MessageBoxAnswerer> answerer;
    std::unique_ptr<TForm1> form;
};

KELVORA_GUI_TEST_MAIN(FaultsTest)
#include "faults_test.moc"
