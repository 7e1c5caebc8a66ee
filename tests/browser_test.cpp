// The browser host over the real engine, with pages served from loopback.

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "WebBrowser.h"
#include "support/TestPages.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/MessageBoxes.h"

using browser::BrowserObject;

namespace {

// One DocumentComplete signal: the object tells which document completed, and the default
// interface stands for the top-level one.
struct Completion {
    BrowserObject* object;
    QString url;
};

constexpr int kTolerance = 8;

}  // namespace

class BrowserTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh control, shown and exposed before any navigation. Signals are
    // recorded in arrival order into completions and progress_.
    void init()
    {
        control = std::make_unique<browser::WebBrowser>();
        control->resize(640, 400);
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control.get()));
        // With this as the context object, the connections end when either the control or the test
        // object is destroyed.
        connect(control.get(), &browser::WebBrowser::DocumentComplete, this,
                [this](BrowserObject* object, const QVariant& url) { completions.push_back({object, url.toString()}); });
        connect(control.get(), &browser::WebBrowser::ProgressChange, this,
                [this](int progress, int progressMax) { progress_.push_back({progress, progressMax}); });
    }

    void cleanup()
    {
        // The control goes first, so anything its destruction emits lands before the clear and is
        // thrown away.
        control.reset();
        completions.clear();
        progress_.clear();
    }

    // A frameset page gives one completion per frame and one for the top level, which comes last.
    void topLevelAndFrameCompletions()
    {
        server.setPage("/a.html", PlainPage("#ff0000"));
        server.setPage("/b.html", PlainPage("#00ff00"));
        server.setPage("/frames.html", FramesPage("/a.html", "/b.html"));
        control->Navigate(server.url("/frames.html").toString());
        QVERIFY(WaitUntil([&] { return topLevelCount() == 1; }));
        const QList<Completion> firstPage = completions;
        const auto firstProgress = progress_;

        // Nothing further arrives for that page: the next completion seen is
        // the one of a page loaded after it.
        server.setPage("/next.html", PlainPage("#0000ff"));
        control->Navigate(server.url("/next.html").toString());
        QVERIFY(WaitUntil([&] { return topLevelCount() == 2; }));
        // Exactly one completion more shows that nothing for the first page arrived after its
        // top-level completion.
        QCOMPARE(completions.size(), firstPage.size() + 1);
        QVERIFY(completions.back().url.endsWith("/next.html"));

        QList<BrowserObject*> frameObjects;
        for (const Completion& c : firstPage)
            if (c.object != control->DefaultInterface())
                frameObjects.append(c.object);
        QCOMPARE(frameObjects.size(), 2);
        QVERIFY(frameObjects[0] != frameObjects[1]);
        QVERIFY(frameObjects[0] != nullptr && frameObjects[1] != nullptr);
        QVERIFY(firstPage.back().url.endsWith("/frames.html"));

        QVERIFY(!firstProgress.isEmpty());
        // The last progress of a load is (-1, 100); every earlier value lies between -1 and its
        // maximum.
        QCOMPARE(firstProgress.back(), qMakePair(-1, 100));
        for (const auto& [progress, maximum] : firstProgress)
            QVERIFY(progress >= -1 && progress <= maximum);
    }

    // topLevelCount and the frame checks compare pointers against DefaultInterface, so it must
    // return the same object on every call.
    void defaultInterfaceIsStable()
    {
        BrowserObject* first = control->DefaultInterface();
        QCOMPARE(control->DefaultInterface(), first);
        QVERIFY(first->QueryViewObject() != nullptr);
    }

    void backslashAddressLoadsLikeSlashes()
    {
        server.setPage("/plain.html", PlainPage("#ffffff"));
        control->Navigate(server.typedAddress("/plain.html"));
        QVERIFY(WaitUntil([&] { return topLevelCount() == 1; }));
        // The completed URL must equal the server's normal URL, so the typed form is normalised
        // before loading.
        QCOMPARE(completions.back().url, server.url("/plain.html").toString());
    }

    void invalidAddressIsRefusedWithDescription()
    {
        // Malformed schemes and hosts, an escaped NUL, numeric IPv4 forms with too many parts or
        // parts out of range, an octal part containing 9, a numeric last label after a name, and
        // an IPv6 zone must each make Navigate throw.
        for (const char* address : {"ht tp://x", "http://", "https:///path", "http://127.0.0.1/a%00b",
                                    "http://1.2.3.4.5/", "http://256.1.1.1/", "http://0x100000000/",
                                    "http://1.16777216/", "http://09.1.1.1/", "http://a.1/", "http://a.0x1/",
                                    "http://99999999999999999999999/", "http://[fe80::1%25lo]/"})
            QVERIFY_THROWS_EXCEPTION(browser::BrowserError, control->Navigate(address));
        // Every written form of an IPv4 address stays one.
        for (const char* address : {"http://127.1/", "http://0x7f.0.0.1/", "http://0177.0.0.1/", "http://2130706433/",
                                    "http://127.0.0.1./", "http://[::ffff:127.0.0.1]/", "http://1.2.3.x/",
                                    "http://0x/", "http://1.2.3.0x1g/"})
            QVERIFY(browser::WebBrowser::AddressToUrl(address).isValid());
    }

    void viewObjectDrawsTheShownPage()
    {
        server.setPage("/blocks.html", ColourBlocksPage());
        control->Navigate(server.url("/blocks.html").toString());
        QVERIFY(WaitUntil([&] { return topLevelCount() == 1; }));

        QImage image(320, 200, QImage::Format_RGB32);
        // A white fill means that a Draw which paints nothing fails the colour checks.
        image.fill(Qt::white);
        // A completed load does not mean the page is painted yet.
        QVERIFY(WaitUntil([&] { return control->isPageShown(); }));
        QPainter painter(&image);
        QVERIFY(control->DefaultInterface()->QueryViewObject()->Draw(browser::DrawAspect::Content, 1, painter,
                                                                     image.rect()));
        painter.end();
        // Each point is the centre of one quadrant of the 320x200 image, so the page's four blocks
        // must be fitted onto the whole rectangle.
        QVERIFY(Near(image.pixel(80, 50), qRgb(255, 0, 0), kTolerance));
        QVERIFY(Near(image.pixel(240, 50), qRgb(0, 255, 0), kTolerance));
        QVERIFY(Near(image.pixel(80, 150), qRgb(0, 0, 255), kTolerance));
        QVERIFY(Near(image.pixel(240, 150), qRgb(255, 255, 0), kTolerance));
    }

    // A page at rest is photographed ahead of a snapshot; once it changes,
    // the snapshot is of what the screen shows, not of that picture.
    void viewObjectDrawsThePageAsChangedAfterARest()
    {
        server.setPage("/plain.html", PlainPage("#ff0000"));
        control->Navigate(server.url("/plain.html").toString());
        QVERIFY(WaitUntil([&] { return topLevelCount() == 1 && control->isPageShown(); }));
        // The page is changed only after the picture at rest exists, so the snapshot has to switch
        // away from that picture.
        QVERIFY(WaitUntil([&] { return control->hasPictureAtRest(); }));
        control->engineView()->page()->runJavaScript(QStringLiteral("document.body.style.background = '#0000ff'"));
        // One pixel grabbed from the screen tells when the blue has reached the display, before
        // the snapshot is taken.
        const auto onScreen = [&] {
            return QGuiApplication::primaryScreen()->grabWindow(control->winId(), 100, 100, 1, 1).toImage().pixel(0, 0);
        };
        QVERIFY(WaitUntil([&] { return Near(onScreen(), qRgb(0, 0, 255), kTolerance); }));

        QImage image(320, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        QVERIFY(control->DefaultInterface()->QueryViewObject()->Draw(browser::DrawAspect::Content, 1, painter,
                                                                     image.rect()));
        painter.end();
        // Red here would mean the picture taken at rest was drawn.
        QVERIFY(Near(image.pixel(160, 100), qRgb(0, 0, 255), kTolerance));
    }

    void hidingAndShowingDoesNotReload()
    {
        server.setPage("/plain.html", PlainPage("#ffffff"));
        control->Navigate(server.url("/plain.html").toString());
        QVERIFY(WaitUntil([&] { return topLevelCount() == 1; }));
        QWebEnginePage* page = control->engineView()->page();
        // A value in the page's global object lives only as long as the document, so reading it
        // back after hide and show shows whether it was reloaded.
        page->runJavaScript(QStringLiteral("window.kelvoraMark = 42"));
        // Any load started by hiding or showing would add new entries here.
        progress_.clear();
        control->hide();
        control->show();
        // Still the same document: what the page held before is there.
        QVariant mark;
        // The result comes back asynchronously; mark stays invalid until the callback runs.
        page->runJavaScript(QStringLiteral("window.kelvoraMark"), [&](const QVariant& value) { mark = value; });
        QVERIFY(WaitUntil([&] { return mark.isValid(); }));
        QCOMPARE(mark.toInt(), 42);
        QCOMPARE(topLevelCount(), 1);
        QVERIFY(progress_.isEmpty());
    }

private:
    // Frames' completions carry other objects, so only top-level completions are counted.
    int topLevelCount() const
    {
        return int(std::count_if(completions.begin(), completions.end(),
                                 [&](const Completion& c) { return c.object == control->DefaultInterface(); }));
    }

    // Members are destroyed in reverse order, so the server outlives the control.
    PageServer server;
    std::unique_ptr<browser::WebBrowser> control;
    QList<Completion> completions;
    QList<QPair<int, int>> progress_;
};

KELVORA_GUI_TEST_MAIN(BrowserTest)
#include "browser_test.moc"
