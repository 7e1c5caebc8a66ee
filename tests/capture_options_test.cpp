// kelvora --snapshot with the capture options, run as a user runs it: the
// real program with no display, against pages served from loopback here,
// which also see what the program asks them with.

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/JpegForm.h"
#include "support/ProgramRun.h"
#include "support/TestPages.h"

namespace {

constexpr int kTolerance = 24;
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Red at first, with a green banner over its top half; 1.5 s in, a blue
// element fills the page under the banner and window.done becomes true.
QByteArray LatePage()
{
    return R"(<!doctype html><body style="margin:0;background:#ff0000">
<div id="banner" style="position:fixed;left:0;top:0;width:100%;height:50%;background:#00ff00;z-index:1"></div>
<script>
setTimeout(() => {
  const late = document.createElement('div');
  late.id = 'late';
  late.style.cssText = 'position:fixed;inset:0;background:#0000ff';
  document.body.append(late);
  window.done = true;
}, 1500);
</script>)";
}

// Titled by the device pixel ratio and the width in CSS pixels, as the page is
// pictured; with an image
// of another site, which must hear nothing of the page's headers.
QByteArray AskedPage(const QUrl& otherSite)
{
    return QStringLiteral(R"(<!doctype html><body style="margin:0">
<img src="%1" width="1" height="1">
<script>
const title = () => { document.title = devicePixelRatio + ' ' + innerWidth; };
title();
addEventListener('resize', title);  // a zoom the page is given as it loads counts as one
</script>)")
        .arg(otherSite.toString())
        .toUtf8();
}

// A black ruler 100 CSS pixels wide down the left.
constexpr char kRuler[] = "<div style='position:fixed;left:0;top:0;width:100px;height:100%;background:#000000'></div>";

// The four blocks, with the ruler.
QByteArray RulerPage()
{
    return ColourBlocksPage() + kRuler;
}

// White, or black for a user who prefers dark; titled by what it is told.
QByteArray LookPage()
{
    return "<!doctype html><style>body { margin: 0; background: #ffffff }"
           "@media (prefers-color-scheme: dark) { body { background: #000000 } }</style><script>"
           "document.title = ['dark', 'light'].filter((s) => matchMedia(`(prefers-color-scheme: ${s})`).matches) +"
           "  (matchMedia('(prefers-reduced-motion: reduce)').matches ? ' reduced' : '');</script>";
}

const QList<QRgb> kBandColours{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0),
                                qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255)};
const QRgb kHeaderGrey = qRgb(128, 128, 128);
const QRgb kFooterGrey = qRgb(64, 64, 64);

// Bands of known colours, each bandHeight tall, between a grey header and a
// dark footer fixed at the top and the bottom of the view; at the bottom of
// the page, a blue image that loads lazily (and slowly: the server takes a
// second).
QByteArray BandsPage(int height, int bandHeight)
{
    QByteArray page = "<!doctype html><body style='margin:0'>"
                      "<div style='position:fixed;top:0;left:0;width:100%;height:40px;background:#808080'></div>"
                      "<div style='position:fixed;bottom:0;left:0;width:100%;height:30px;background:#404040'></div>";
    for (int top = 0; top < height - 200; top += bandHeight)
        page += "<div style='height:" + QByteArray::number(std::min(bandHeight, height - 200 - top)) +
                "px;background:" + QColor(kBandColours[(top / bandHeight) % 8]).name().toUtf8() + "'></div>";
    return page + "<img src='/blue.png' loading='lazy' style='display:block;width:100%;height:200px'>";
}

// A red section as tall as the view above 3000 px of green.
QByteArray HeroPage(const QByteArray& head)
{
    return "<!doctype html><head>" + head +
           "</head><body style='margin:0'><div style='height:100vh;background:#ff0000'></div>"
           "<div style='height:3000px;background:#00ff00'></div>";
}

// Says the page is endlessly tall and scrolled endlessly far, and refuses to
// scroll, to any script of its own world that asks.
QByteArray LyingPage()
{
    return HeroPage(R"(<script>
const endless = { get: () => 1e308 };
for (const name of ['scrollY', 'pageYOffset', 'innerHeight']) Object.defineProperty(window, name, endless);
Object.defineProperty(Element.prototype, 'scrollHeight', endless);
Object.defineProperty(Document.prototype, 'scrollingElement', { get: () => ({ scrollHeight: 1e308 }) });
window.scrollTo = window.scroll = () => {};
</script>)");
}

// Red; 0.1 s after it has loaded, a script takes the browser to another
// page.
QByteArray LeavingPage(const QString& to)
{
    return "<!doctype html><body style='margin:0;background:#ff0000'><script>"
           "addEventListener('load', () => setTimeout(() => location.replace('" + to.toUtf8() + "'), 100));"
           "</script>";
}

// Blue, and green from a second after it has loaded.
QByteArray TurningPage()
{
    return "<!doctype html><body style='margin:0;background:#0000ff'><script>"
           "addEventListener('load', () => setTimeout(() => document.body.style.background = '#00ff00', 1000));"
           "</script>";
}

QByteArray BluePng()
{
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    return png;
}

QImage Picture(const QString& file)
{
    const QByteArray bytes = ReadAll(file);
    return file.endsWith(".jpg") ? DecodeJpegPicture(bytes) : QImage::fromData(bytes);
}

QRgb Top(const QImage& picture)
{
    return picture.pixel(picture.width() / 2, picture.height() / 8);
}

QRgb Bottom(const QImage& picture)
{
    return picture.pixel(picture.width() / 2, picture.height() * 7 / 8);
}

// tests/pages/scripts.html: a row in each script people read and emoji
// last, every row followed by a row of missing-glyph boxes.
constexpr int kScriptRowHeight = 48;

QByteArray ScriptsPage()
{
    QFile page(QFINDTESTDATA("pages/scripts.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

// The scripts of the page's rows, in order.
QStringList ScriptsOf(const QByteArray& page)
{
    QStringList names;
    for (const QRegularExpressionMatch& match : QRegularExpression(QStringLiteral("title=\"([^\"]+)\""))
                                                     .globalMatch(QString::fromUtf8(page)))
        names << match.captured(1);
    return names;
}

// How far apart two rows of a picture are: the mean of their grey levels' differences.
double RowDifference(const QImage& picture, int row, int otherRow)
{
    double sum = 0;
    for (int y = 0; y < kScriptRowHeight; ++y)
        for (int x = 0; x < picture.width(); ++x)
            sum += std::abs(qGray(picture.pixel(x, row * kScriptRowHeight + y)) -
                            qGray(picture.pixel(x, otherRow * kScriptRowHeight + y)));
    return sum / (kScriptRowHeight * picture.width());
}

// Pixels of a row that are clearly coloured, not grey.
int ColouredPixels(const QImage& picture, int row)
{
    int coloured = 0;
    for (int y = 0; y < kScriptRowHeight; ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel(picture.pixel(x, row * kScriptRowHeight + y));
            coloured += std::max({pixel.red(), pixel.green(), pixel.blue()}) -
                                std::min({pixel.red(), pixel.green(), pixel.blue()}) > 96;
        }
    return coloured;
}

QByteArray HeaderOf(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

}  // namespace

class CaptureOptionsTest : public QObject {
    Q_OBJECT

private:
    PageServer server;
    PageServer otherSite;  // reached as localhost: another host, so another site
    std::optional<QTemporaryDir> work;

    QString path(const QString& name) const { return work->filePath(name); }

    QUrl otherSiteImage() const
    {
        QUrl url = otherSite.url("/pixel.png");
        url.setHost("localhost");
        return url;
    }

    void run(const QStringList& arguments, int expectedStatus = 0)
    {
        ProgramRun program(QStringLiteral(KELVORA_PROGRAM), arguments, work->path());
        QVERIFY(program.finish(120000));
        QVERIFY2(program.exitCode() == expectedStatus, program.errorLines().join('\n').constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        QImageReader::setAllocationLimit(0);  // whole pages are larger than Qt's guard against hostile files
        server.setPage("/late.html", LatePage());
        server.setPage("/ruler.html", RulerPage());
        server.setPage("/asked.html", AskedPage(otherSiteImage()));
        server.setPage("/asked-in-list.html", AskedPage(otherSiteImage()) + kRuler);
        server.setPage("/look.html", LookPage());
        server.setPage("/scripts.html", ScriptsPage());
        server.setPage("/bands-5000.html", BandsPage(5000, 500));
        server.setPage("/bands-30000.html", BandsPage(30000, 1000));
        server.setPage("/hero.html", HeroPage(""));
        server.setPage("/overflow-hidden.html", HeroPage("<style>html, body { overflow: hidden }</style>"));
        server.setPage("/lying.html", LyingPage());
        server.setPage("/leaving.html", LeavingPage("/turning.html"));
        server.setPage("/turning.html", TurningPage());
        server.delayPage("/turning.html", 1000);
        server.setPage("/blue.png", BluePng(), "image/png");
        server.delayPage("/blue.png", 1000);
    }

    void init() { work.emplace(); }

    // Each wait brings the late content into the picture, the hiding takes
    // the banner out of it; without them the page is taken as it loads.
    void waitsAndHiding_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QRgb>("top");
        QTest::addColumn<QRgb>("bottom");
        QTest::newRow("as loaded") << QStringList{} << kGreen << kRed;
        QTest::newRow("--wait-for") << QStringList{"--wait-for", "#late"} << kGreen << kBlue;
        QTest::newRow("--wait-js") << QStringList{"--wait-js", "window.done === true"} << kGreen << kBlue;
        QTest::newRow("--delay") << QStringList{"--delay", "2500"} << kGreen << kBlue;
        QTest::newRow("--hide") << QStringList{"--wait-for", "#late", "--hide", "#nothing", "--hide", "#banner"}
                                << kBlue << kBlue;
    }
    void waitsAndHiding()
    {
        QFETCH(QStringList, options);
        QFETCH(QRgb, top);
        QFETCH(QRgb, bottom);
        run(QStringList{"--snapshot", server.url("/late.html").toString(), "-o", "shot.jpg"} << options);
        const QImage picture = Picture(path("shot.jpg"));
        QVERIFY(Near(Top(picture), top, kTolerance));
        QVERIFY(Near(Bottom(picture), bottom, kTolerance));
    }

    // A wait that never ends says what it waited for; a selector that is none
    // says so at once. The time-out leaves a loaded machine time to load the
    // page, so that the wait is what runs out.
    // A page that a script leaves for another once loaded: the waits start
    // again on the other, the page taken. (Counted from the first page, the
    // delay would end at most 0.5 s after the other has loaded, which comes
    // a second late.)
    void waitsStartAgainOnThePageLeftFor()
    {
        run({"--snapshot", server.url("/leaving.html").toString(), "-o", "shot.png", "--delay", "1500"});
        const QImage picture = Picture(path("shot.png"));
        QVERIFY2(Near(Top(picture), kGreen, kTolerance) && Near(Bottom(picture), kGreen, kTolerance),
                 qPrintable(QColor(Top(picture)).name()));
    }

    void waitsThatFailSayWhy()
    {
        const QString page = server.url("/late.html").toString();
        ProgramRun never(QStringLiteral(KELVORA_PROGRAM),
                         {"--snapshot", page, "--wait-for", "#never", "--timeout", "8"}, work->path());
        QVERIFY(never.finish(60000));
        QCOMPARE(never.exitCode(), 1);
        QCOMPARE(never.errorLines(),
                 QList<QByteArray>{"kelvora: cannot take " + page.toUtf8() + ": timed out after 8 s waiting for '#never'"});
        ProgramRun invalid(QStringLiteral(KELVORA_PROGRAM), {"--snapshot", page, "--hide", "##"}, work->path());
        QVERIFY(invalid.finish(60000));
        QCOMPARE(invalid.exitCode(), 1);
        QCOMPARE(invalid.errorLines(),
                 QList<QByteArray>{"kelvora: cannot take " + page.toUtf8() + ": '##' is not a CSS selector"});
    }

    // Twice the pixels of the same layout, in each format, each decoded: the
    // four blocks where they belong, the ruler twice as wide.
    void scaleAndFormats_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("jpg") << "shot.jpg" << QStringList{} << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("png") << "shot.png" << QStringList{} << QByteArray("\x89PNG\r\n\x1A\n");
        QTest::newRow("webp") << "shot.webp" << QStringList{} << QByteArray("RIFF");
        QTest::newRow("webp lossless") << "shot.webp" << QStringList{"--quality", "100"} << QByteArray("RIFF");
    }
    void scaleAndFormats()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, signature);
        run(QStringList{"--snapshot", server.url("/ruler.html").toString(), "-o", file, "--size", "400x300",
                        "--scale", "2"}
            << options);
        QVERIFY(ReadAll(path(file)).startsWith(signature));
        const QImage picture = Picture(path(file));
        QCOMPARE(picture.size(), QSize(800, 600));
        const int tolerance = options.contains("100") || file.endsWith(".png") ? 0 : kTolerance;
        QVERIFY(Near(picture.pixel(150, 150), qRgb(0, 0, 0), tolerance));
        QVERIFY(Near(picture.pixel(250, 150), kRed, tolerance));
        QVERIFY(Near(picture.pixel(600, 150), kGreen, tolerance));
        QVERIFY(Near(picture.pixel(300, 450), kBlue, tolerance));
        QVERIFY(Near(picture.pixel(600, 450), qRgb(255, 255, 0), tolerance));
    }

    // The page's own requests carry the headers, the user agent and the
    // cookies of its host that have not expired; the other site's hear
    // nothing of the headers. The page sees twice the pixels per CSS pixel.
    void whoIsAsking()
    {
        WriteFile(path("cookies.txt"), "# Netscape HTTP Cookie File\n"
                                       "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n"
                                       "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\ttoken\tsecret\n"
                                       "127.0.0.1\tFALSE\t/\tFALSE\t1000000000\texpired\tyes\n"
                                       ".example.org\tTRUE\t/\tFALSE\t0\telsewhere\tno\n");
        run({"--snapshot", server.url("/asked.html").toString(), "--header", "X-Kelvora-Test: yes", "--user-agent",
             "Robot/7 (test)", "--cookies", "cookies.txt", "--scale", "2"});
        const QList<QByteArray> page = server.requestsFor("/asked.html");
        QCOMPARE(page.size(), 1);
        QCOMPARE(HeaderOf(page[0], "X-Kelvora-Test"), QByteArray("yes"));
        QCOMPARE(HeaderOf(page[0], "User-Agent"), QByteArray("Robot/7 (test)"));
        QCOMPARE(HeaderOf(page[0], "Cookie"), QByteArray("session=abc; token=secret"));
        QVERIFY(QTest::qWaitFor([&] { return !otherSite.requestsFor("/pixel.png").isEmpty(); }, 10000));
        const QByteArray image = otherSite.requestsFor("/pixel.png").first();
        QCOMPARE(HeaderOf(image, "X-Kelvora-Test"), QByteArray());
        QCOMPARE(HeaderOf(image, "Cookie"), QByteArray());
    }

    // The whole page, each band in its place, the header once at the top and
    // the footer once at the bottom, the lazy image loaded; one view at a
    // time, with no scroll bar.
    void wholePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bandHeight");
        QTest::newRow("5,000 px") << "/bands-5000.html" << 5000 << 500;
        QTest::newRow("30,000 px") << "/bands-30000.html" << 30000 << 1000;
    }
    void wholePage()
    {
        QFETCH(QString, page);
        QFETCH(int, height);
        QFETCH(int, bandHeight);
        run({"--snapshot", server.url(page).toString(), "-o", "page.png", "--full-page", "--timeout", "120"});
        const QImage picture = Picture(path("page.png"));
        QCOMPARE(picture.size(), QSize(982, height));
        QCOMPARE(picture.pixel(500, 20), kHeaderGrey);
        for (int y = 60; y < height - 200; y += 20)
            for (int x : {500, 975})  // the middle, and where a scroll bar would stand
                QVERIFY2(picture.pixel(x, y) == kBandColours[(y / bandHeight) % 8],
                         qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        QCOMPARE(picture.pixel(500, height - 100), kBlue);
        QCOMPARE(picture.pixel(500, height - 10), kFooterGrey);
    }

    // The whole page is laid out in the view it is seen in: what is as tall
    // as the view stays so. A page that hides what overflows it still scrolls
    // for a script and is taken whole, and so is one whose scripts lie about
    // its size and scrolling: the page is measured where they cannot reach.
    void wholePageAsSeen_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("height");
        QTest::newRow("a section 100vh tall") << "/hero.html" << 462 + 3000;
        QTest::newRow("overflow hidden") << "/overflow-hidden.html" << 462 + 3000;
        QTest::newRow("lying about its scrolling") << "/lying.html" << 462 + 3000;
    }
    void wholePageAsSeen()
    {
        QFETCH(QString, page);
        QFETCH(int, height);
        run({"--snapshot", server.url(page).toString(), "-o", "page.png", "--full-page"});
        const QImage picture = Picture(path("page.png"));
        QCOMPARE(picture.size(), QSize(982, height));
        QCOMPARE(picture.pixel(500, 461), qRgb(255, 0, 0));
        if (height > 462) {
            QCOMPARE(picture.pixel(500, 462), qRgb(0, 255, 0));
            QCOMPARE(picture.pixel(500, height - 1), qRgb(0, 255, 0));
        }
    }

    // A page taller than a picture of its format may be, or than the
    // pixels a picture may have in all, is cut there, said in a line; the
    // command succeeds. A narrow, tall view keeps the picture and the views
    // to draw few where only the height matters.
    void wholePageTallerThanAPicture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("tallest");
        QTest::addColumn<bool>("bands");  // checked along the picture
        QTest::newRow("PNG") << "page.png" << 2.5 << QStringList{"--size", "240x1000"} << 65500 << true;
        QTest::newRow("WebP") << "page.webp" << 1.0 << QStringList{"--size", "240x1000", "--quality", "100"} << 16383
                              << true;
        // 1200 pixels wide: 55924 rows make 64 megapixels, 55923 those of whole CSS pixels. Where it
        // ends is what this row is for; the bands are the other rows' (under AddressSanitizer, beside
        // another test, a view this wide was seen taken before it had drawn its band).
        QTest::newRow("64 megapixels") << "page.jpg" << 2.5 << QStringList{"--size", "480x1000"} << 55923 << false;
    }
    void wholePageTallerThanAPicture()
    {
        QFETCH(QString, file);
        QFETCH(double, scale);
        QFETCH(QStringList, options);
        QFETCH(int, tallest);
        QFETCH(bool, bands);
        const QString page = server.url("/bands-30000.html").toString();
        ProgramRun program(QStringLiteral(KELVORA_PROGRAM),
                           QStringList{"--snapshot", page, "-o", file, "--full-page", "--scale",
                                       QString::number(scale), "--timeout", "300"} << options,
                           work->path());
        QVERIFY(program.finish(300000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.errorLines(), QList<QByteArray>{"kelvora: " + page.toUtf8() + " is " +
                                                         QByteArray::number(qRound(30000 * scale)) +
                                                         " pixels tall: its picture ends at " +
                                                         QByteArray::number(tallest)});
        const QImage picture = Picture(path(file));
        QCOMPARE(picture.size(), QSize(qRound(options[1].section('x', 0, 0).toInt() * scale), tallest));
        const auto band = [&](int y) { return int(y / scale) % 1000; };
        for (int y = 200; bands && y < tallest; y += 250)
            QVERIFY2(Near(picture.pixel(picture.width() / 2, y), kBandColours[int(y / scale / 1000) % 8], kTolerance) ||
                         band(y) < 2 || band(y) > 998,
                     qPrintable(QString::number(y)));
    }

    // The pages are told the scheme and the motion the user prefers.
    void howPagesLook_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QRgb>("background");
        QTest::newRow("as it comes") << QStringList{} << "light" << qRgb(255, 255, 255);
        QTest::newRow("dark") << QStringList{"--color-scheme", "dark"} << "dark" << qRgb(0, 0, 0);
        QTest::newRow("reduced motion") << QStringList{"--color-scheme", "light", "--reduced-motion"}
                                        << "light reduced" << qRgb(255, 255, 255);
    }
    void howPagesLook()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, told);
        QFETCH(QRgb, background);
        WriteFile(path("list.txt"), server.url("/look.html").toEncoded());
        run(QStringList{"--snapshot", "-i", "list.txt", "-o", "shots", "--format", "png"} << options);
        const QJsonObject line = QJsonDocument::fromJson(ReadAll(path("shots/report.jsonl"))).object();
        QCOMPARE(line.value("title").toString(), told);
        QVERIFY(Near(Top(Picture(path("shots/" + line.value("file").toString()))), background, 0));
    }

    // Every script is drawn in its own glyphs, none as the missing-glyph
    // boxes of the row after it, and emoji in colour: the fonts for them are
    // installed with Kelvora.
    void everyScriptIsDrawn()
    {
        const QStringList scripts = ScriptsOf(ScriptsPage());
        QVERIFY(scripts.size() > 10);
        run({"--snapshot", server.url("/scripts.html").toString(), "-o", "scripts.png", "--size",
             QStringLiteral("600x%1").arg(2 * kScriptRowHeight * scripts.size())});
        const QImage picture = Picture(path("scripts.png"));
        for (int i = 0; i < scripts.size(); ++i) {
            const double difference = RowDifference(picture, 2 * i, 2 * i + 1);
            // Drawn in the same boxes the rows differ in nothing; in glyphs, by 9 to 19 here.
            QVERIFY2(difference > 4, qPrintable(QStringLiteral("%1: %2").arg(scripts[i]).arg(difference)));
        }
        const int coloured = ColouredPixels(picture, 2 * (int(scripts.size()) - 1));
        QVERIFY2(coloured > 200, qPrintable(QStringLiteral("emoji: %1 coloured pixels").arg(coloured)));
        QCOMPARE(ColouredPixels(picture, 0), 0);
    }

    // A list line's own options replace the command line's for that page;
    // the other pages keep the command line's.
    void listLinesHaveTheirOwn()
    {
        const QString late = server.url("/late.html").toString();
        const QString asked = server.url("/asked-in-list.html").toString();
        WriteFile(path("list.txt"),
                  "{\"url\": \"" + late.toUtf8() + "?own\", \"hide\": [], \"output\": \"own\"}\n" + late.toUtf8() +
                      "\n{\"url\": \"" + asked.toUtf8() +
                      "?own\", \"headers\": {\"X-Kelvora-Test\": \"own\"}, \"user_agent\": \"Mine/1\", \"scale\": 2, "
                      "\"wait_for\": \"img\"}\n{\"url\": \"" + asked.toUtf8() + "\", \"wait_for\": \"img\"}\n");
        run({"--snapshot", "-i", "list.txt", "-o", "shots", "--format", "png", "--jobs", "1", "--wait-for", "#late",
             "--hide", "#banner", "--header", "X-Kelvora-Test: command line"});
        QVERIFY(Near(Top(Picture(path("shots/own.png"))), kGreen, 0));  // its banner not hidden
        QMap<QString, QJsonObject> report;
        for (const QByteArray& line : ReadAll(path("shots/report.jsonl")).split('\n'))
            if (!line.isEmpty())
                report.insert(QJsonDocument::fromJson(line).object().value("url").toString(),
                              QJsonDocument::fromJson(line).object());
        QCOMPARE(report.size(), 4);
        QVERIFY(Near(Top(Picture(path("shots/" + report[late].value("file").toString()))), kBlue, 0));
        // The ruler as pictured: twice as wide at the line's own scale.
        const QImage own = Picture(path("shots/" + report[asked + "?own"].value("file").toString()));
        QCOMPARE(own.width(), 1964);
        QVERIFY(Near(own.pixel(150, 100), qRgb(0, 0, 0), 0) && !Near(own.pixel(250, 100), qRgb(0, 0, 0), 0));
        QVERIFY(Near(Picture(path("shots/" + report[asked].value("file").toString())).pixel(150, 100),
                     qRgb(255, 255, 255), 0));
        QCOMPARE(report[asked].value("title").toString(), QStringLiteral("1 982"));
        QList<QByteArray> heard;
        for (const QByteArray& request : server.requestsFor("/asked-in-list.html"))
            heard << HeaderOf(request, "X-Kelvora-Test") + " / " + HeaderOf(request, "User-Agent").left(7);
        QCOMPARE(heard, (QList<QByteArray>{"own / Mine/1", "command line / Mozilla"}));
    }
};

KELVORA_GUI_TEST_MAIN(CaptureOptionsTest)
#include "capture_options_test.moc"
