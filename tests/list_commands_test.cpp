// kelvora --snapshot and --record with lists of pages, run as a user runs
// them: the real program with no display, against pages served from loopback
// here, and GNU parallel sharing a list out as it would over several
// machines. The test adopts orphans, so that any process the program leaves
// behind turns up as its child.

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "GalleryPage.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/JpegForm.h"
#include "support/MessageBoxes.h"
#include "support/ProgramRun.h"
#include "support/SmallDisk.h"
#include "support/TestPages.h"

namespace {

constexpr int kTolerance = 24;

// The report's lines by address; a Qt Test failure for a line that is not
// whole JSON, or an address reported twice.
QMap<QString, QJsonObject> ReportLines(const QByteArray& report)
{
    QMap<QString, QJsonObject> lines;
    for (const QByteArray& line : report.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString url = object.value("url").toString();
        if (url.isEmpty() || lines.contains(url))
            QTest::qFail(("a torn line, or an address reported twice: " + line).constData(), __FILE__, __LINE__);
        lines.insert(url, object);
    }
    return lines;
}

// The addresses of the pages a gallery shows, from the data it carries.
QSet<QString> GalleryAddresses(const QString& gallery)
{
    const QByteArray page = ReadAll(gallery);
    const std::string_view data = gallery::GalleryData({page.constData(), std::size_t(page.size())});
    const QJsonArray cards = QJsonDocument::fromJson(QByteArray(data.data(), qsizetype(data.size())))
                                 .object()
                                 .value("pages")
                                 .toArray();
    QSet<QString> addresses;
    for (const QJsonValue& card : cards)
        addresses << card.toObject().value("u").toString();
    return addresses;
}

// Three pages of known colours, titled by them.
const QList<QPair<QString, QRgb>> kColouredPages{
    {"/red.html", qRgb(255, 0, 0)}, {"/green.html", qRgb(0, 255, 0)}, {"/blue.html", qRgb(0, 0, 255)}};

QByteArray TitledPage(const QString& colour)
{
    return QStringLiteral("<!doctype html><title>%1</title><body style='margin:0;background:%1'>").arg(colour).toUtf8();
}

QRgb PageColour(const QString& file)
{
    const QImage picture = DecodeJpegPicture(ReadAll(file));
    return picture.isNull() ? qRgba(0, 0, 0, 0) : picture.pixel(picture.width() / 2, picture.height() / 2);
}

// A page whose script never ends.
QByteArray EndlessScriptPage()
{
    return "<!doctype html><body style='background:#00ff00'><script>for (;;) {}</script></body>";
}

// Turns blue once its alert, confirm and prompt have gone by.
QByteArray DialogsPage()
{
    return "<!doctype html><body style='margin:0'><script>"
           "alert('a'); confirm('b'); prompt('c', 'd'); document.body.style.background = '#0000ff';"
           "</script></body>";
}

// Titled by what it finds of the pages before it in the same browser, then
// leaves a cookie and its storage for the pages after it.
QByteArray KeepsakePage()
{
    return "<!doctype html><title>?</title><script>"
           "const seen = [document.cookie, localStorage.getItem('k'), sessionStorage.getItem('k')].filter(Boolean);"
           "document.title = seen.length ? 'seen ' + seen.join(' ') : 'nothing';"
           "document.cookie = 'k=cookie; max-age=3600';"
           "localStorage.setItem('k', 'local'); sessionStorage.setItem('k', 'session');"
           "</script>";
}

}  // namespace

class ListCommandsTest : public QObject {
    Q_OBJECT

private:
    PageServer server;
    std::optional<QTemporaryDir> work;

    QStringList goodAddresses(const QString& query = {}) const
    {
        QStringList addresses;
        for (const auto& [path, colour] : kColouredPages)
            addresses << server.url(path).toString() + query;
        return addresses;
    }

    QString path(const QString& name) const { return work->filePath(name); }

    // Every address of the report ok, its file and its thumbnail the page's
    // picture, and pages of one colour in one group of look-alikes.
    void verifyTaken(const QMap<QString, QJsonObject>& report, const QString& folder, const QStringList& addresses)
    {
        QMap<QString, int> groupOfPath;
        for (const QString& address : addresses) {
            const QJsonObject line = report.value(address);
            QCOMPARE(line.value("status").toString(), QStringLiteral("ok"));
            const QString file = folder + "/" + line.value("file").toString();
            QCOMPARE(QFileInfo(file).size(), line.value("bytes").toInteger());
            const QString thumb = folder + "/" + line.value("thumb").toString();
            QVERIFY2(line.value("thumb").toString().startsWith("thumbs/"), qPrintable(thumb));
            QCOMPARE(QImage(thumb).width(), std::min(400, QImage(file).width()));
            QVERIFY(QRegularExpression("^[0-9a-f]{16}$").match(line.value("phash").toString()).hasMatch());
            const QString colourPath = QUrl(address).path();
            const int group = line.value("group").toInt();
            QVERIFY(group >= 1);
            QCOMPARE(groupOfPath.value(colourPath, group), group);
            groupOfPath[colourPath] = group;
            const auto page = std::find_if(kColouredPages.begin(), kColouredPages.end(),
                                           [&](const auto& entry) { return entry.first == colourPath; });
            if (page != kColouredPages.end()) {
                QVERIFY2(Near(PageColour(file), page->second, kTolerance), qPrintable(address));
                QVERIFY2(Near(PageColour(thumb), page->second, kTolerance), qPrintable(thumb));
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        for (const auto& [path, colour] : kColouredPages)
            server.setPage(path, TitledPage(QColor(colour).name()));
        server.setPage("/endless.html", EndlessScriptPage());
        server.setPage("/dialogs.html", DialogsPage());
        server.setPage("/flaky.html", TitledPage("#ff0000"));
        server.setPage("/keepsake.html", KeepsakePage());
        server.holdPage("/never.html");
    }

    void init() { work.emplace(); }

    // Each failure becomes its page's line within the time-out, the run goes
    // on, and the folder holds the good pages' files and the report only.
    void everyFailureIsItsPagesOwn()
    {
        // Long enough for a good page on a loaded machine, where it takes a
        // few times its 0.1 s: only the pages that never end run it out.
        constexpr int kTimeoutS = 6;
        const QString kTimedOut = QStringLiteral("timed out after %1 s").arg(kTimeoutS);
        server.dropRequests("/flaky.html", 1);
        const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
        const QStringList good = goodAddresses() << server.url("/dialogs.html").toString()
                                                 << server.url("/flaky.html").toString();
        const QMap<QString, QString> failing{
            {server.url("/missing.html").toString(), "HTTP status 404"},
            {refused, "net::ERR_CONNECTION_REFUSED"},
            {server.url("/never.html").toString(), kTimedOut},
            {server.url("/endless.html").toString(), kTimedOut},
            {"chrome://crash", "the page's renderer ended"},
            {"chrome://kill", "the page's renderer ended"},
            {"javascript:alert(1)", "a javascript: address shows no page"},
        };
        const QStringList addresses = QStringList(good) << failing.keys();
        WriteFile(path("list.txt"), "# a mixed list\n\n" + addresses.join('\n').toUtf8() + "\n");
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       {"--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "3", "--timeout",
                        QString::number(kTimeoutS), "--retries", "1"},
                       work->path());
        // The gallery shows the pages that have ended while others still wait.
        QVERIFY(WaitUntil([&] { return !GalleryAddresses(path("shots/index.html")).isEmpty(); }, 30000));
        QVERIFY(GalleryAddresses(path("shots/index.html")).size() < addresses.size());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.errorLines(), QList<QByteArray>{"kelvora: 7 of 12 pages failed; the report says why"});
        QVERIFY2(run.leftBehind().isEmpty(), qPrintable(run.leftBehind().join('\n')));

        const auto report = ReportLines(ReadAll(path("shots/report.jsonl")));
        QCOMPARE(report.size(), addresses.size());
        verifyTaken(report, path("shots"), good);
        QVERIFY(Near(PageColour(path("shots/" + report[good[3]].value("file").toString())), qRgb(0, 0, 255),
                     kTolerance));  // the page went past its dialogs
        QCOMPARE(report[good[4]].value("attempts").toInt(), 2);  // its network failed once
        QCOMPARE(report[good[0]].value("final_url").toString(), good[0]);
        QCOMPARE(report[good[0]].value("title").toString(), QStringLiteral("#ff0000"));
        for (auto failure = failing.begin(); failure != failing.end(); ++failure) {
            const QJsonObject line = report.value(failure.key());
            QCOMPARE(line.value("status").toString(), QStringLiteral("error"));
            QCOMPARE(line.value("error").toString(), failure.value());
            QVERIFY(!line.contains("file"));
            // two attempts, each within its time-out and 2 s, and the pause between
            QVERIFY2(line.value("ms").toInt() < 2 * (kTimeoutS * 1000 + 2000) + 1000, qPrintable(failure.key()));
        }
        QCOMPARE(report[server.url("/missing.html").toString()].value("http_status").toInt(), 404);
        QCOMPARE(report[server.url("/never.html").toString()].value("attempts").toInt(), 2);  // retried

        QStringList expected{"index.html", "report.jsonl", "thumbs"};
        for (const QString& address : good)
            expected << report[address].value("file").toString();
        expected.sort();
        QCOMPARE(QDir(path("shots")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
        QCOMPARE(QDir(path("shots/thumbs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 good.size());
        QCOMPARE(GalleryAddresses(path("shots/index.html")), QSet<QString>(addresses.begin(), addresses.end()));
    }

    // Pages taken one after another by the same browser find nothing of
    // those before them: no cookie, no local or session storage.
    void pagesFindNothingOfThoseBefore()
    {
        QStringList addresses;
        for (int i = 0; i < 4; ++i)
            addresses << server.url(QStringLiteral("/keepsake.html?n=%1").arg(i)).toString();
        WriteFile(path("list.txt"), addresses.join('\n').toUtf8());
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {"--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "1"},
                       work->path());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 0);
        const auto report = ReportLines(ReadAll(path("shots/report.jsonl")));
        QCOMPARE(report.size(), addresses.size());
        for (const QJsonObject& line : report)
            QCOMPARE(line.value("title").toString(), QStringLiteral("nothing"));
    }

    // A run compared with the one before: each page's line says what
    // changed, a changed page has its diff picture, a page not taken before
    // is new, and the exit status tells a run with changes from one without.
    void aRunComparedWithTheOneBefore()
    {
        const auto article = [](const QByteArray& banner, const QByteArray& word) {
            return "<!doctype html><body style=\"margin:20px;font:16px 'Liberation Sans'\"><h1>News</h1>" + banner +
                   QByteArray("<p>The same words as every day, and the same again.</p>").repeated(16) + "<p>" + word +
                   " words</p></body>";
        };
        server.setPage("/news.html", article("", "Old"));
        server.setPage("/word.html", article("", "Old"));
        server.setPage("/still.html", article("", "Old"));
        server.setPage("/clock.html", article("<p id=clock>10:00</p>", "Old"));
        // White letters on magenta: its JPEG and the picture it was made
        // from are a pixel apart in colour, where two JPEGs of it are not.
        server.setPage("/magenta.html", "<!doctype html><body style=\"margin:0;font:16px 'Liberation Sans'\"><header "
                                        "style='background:hsl(297,60%,45%);color:white;padding:20px'>"
                                        "<h1>Page 261 of 300</h1></header><p>Lorem ipsum dolor sit amet.</p>");
        // The clock's line leaves it out of the comparison.
        const auto list = [&](const QStringList& paths) {
            QStringList lines;
            for (const QString& page : paths)
                lines << (page == "/clock.html" ? "{\"url\": \"" + server.url(page).toString() + "\", \"mask\": [\"#clock\"]}"
                                                : server.url(page).toString());
            WriteFile(path("list.txt"), lines.join('\n').toUtf8());
        };
        const auto take = [&](const QString& folder, const QStringList& more) {
            ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                           QStringList{"--snapshot", "-i", "list.txt", "-o", folder, "--full-page"} + more, work->path());
            return run.finish(120000) ? run.exitCode() : -1;
        };
        list({"/news.html", "/word.html", "/still.html", "/clock.html", "/magenta.html"});
        QCOMPARE(take("monday", {}), 0);

        server.setPage("/news.html", article("<div style='height:80px;background:#fc3'>Breaking</div>", "Old"));
        server.setPage("/word.html", article("", "New"));
        server.setPage("/fresh.html", article("", "Old"));
        server.setPage("/clock.html", article("<p id=clock>10:05</p>", "Old"));
        list({"/news.html", "/word.html", "/still.html", "/fresh.html", "/clock.html", "/magenta.html"});
        QCOMPARE(take("tuesday", {"--compare-to", "monday"}), 3);
        const auto report = ReportLines(ReadAll(path("tuesday/report.jsonl")));
        const auto change = [&](const QString& page) { return report.value(server.url(page).toString()).value("change").toObject(); };
        QCOMPARE(change("/still.html").value("state"), "same");
        QCOMPARE(change("/fresh.html").value("state"), "new");
        QCOMPARE(change("/clock.html").value("state"), "same");
        QCOMPARE(change("/magenta.html").value("state"), "same");
        const QJsonObject news = change("/news.html");
        QCOMPARE(news.value("state"), "changed");
        QCOMPARE(news.value("boxes").toArray(), QJsonArray());
        QCOMPARE(news.value("bands").toArray().size(), 1);
        QCOMPARE(news.value("bands")[0]["kind"], "inserted");
        QCOMPARE(QImage(path("tuesday/" + news.value("diff").toString())).size(),
                 QImage(path("tuesday/" + report.value(server.url("/news.html").toString()).value("file").toString())).size());
        const QJsonObject word = change("/word.html");
        QCOMPARE(word.value("state"), "changed");
        QVERIFY2(word.value("boxes").toArray().size() == 1, QJsonDocument(word).toJson(QJsonDocument::Compact));
        QCOMPARE(word.value("bands").toArray(), QJsonArray());
        QVERIFY(QFileInfo::exists(path("tuesday/" + word.value("diff").toString())));

        list({"/news.html", "/still.html"});
        QCOMPARE(take("wednesday", {"--compare-to", "tuesday"}), 0);
    }

    // A page that shows another advert at each load changes from run to
    // run, unless it is taken twice and what changed between the two left out.
    void settlingLeavesOutWhatChangesAtEveryLoad()
    {
        QList<QByteArray> versions;
        for (const char* colour : {"#d03030", "#30a040", "#3050d0", "#e0c020"})
            versions << "<!doctype html><body style=\"margin:20px;font:16px 'Liberation Sans'\"><h1>News</h1>"
                        "<div style='width:300px;height:30px;background:" + QByteArray(colour) +
                            "'></div><p>Words that stay as they are.</p></body>";
        server.setVersions("/advert.html", versions);
        WriteFile(path("list.txt"), server.url("/advert.html").toString().toUtf8());
        const auto take = [&](const QString& folder, const QStringList& more) {
            ProgramRun run(QStringLiteral(KELVORA_PROGRAM), QStringList{"--snapshot", "-i", "list.txt", "-o", folder} + more,
                           work->path());
            return run.finish(120000) ? run.exitCode() : -1;
        };
        const auto state = [&](const QString& folder) {
            return ReportLines(ReadAll(path(folder + "/report.jsonl"))).first().value("change").toObject().value("state");
        };
        QCOMPARE(take("monday", {}), 0);
        QCOMPARE(take("tuesday", {"--compare-to", "monday"}), 3);
        QCOMPARE(state("tuesday"), "changed");
        QCOMPARE(take("wednesday", {"--compare-to", "tuesday", "--settle"}), 0);
        QCOMPARE(state("wednesday"), "same");
        const QJsonArray masked = ReportLines(ReadAll(path("wednesday/report.jsonl"))).first().value("masked").toArray();
        QCOMPARE(masked.size(), 1);
        QCOMPARE(masked[0].toArray(), (QJsonArray{20, masked[0][1].toInt(), 300, 30}));  // the advert, and no more
    }

    // A page that failed with an error of its server's leaves its browser
    // as well as it was: the browser goes on, with what it keeps for the
    // pages of one user (the style both pages share comes from its cache).
    void anErrorPageKeepsItsBrowser()
    {
        server.setPage("/shared.css", "body { background: #00ff00 }", "text/css");
        server.setCaching("/shared.css", "max-age=600");
        const QByteArray styled = "<!doctype html><link rel=stylesheet href=/shared.css><title>styled</title>";
        server.setPage("/styled-1.html", styled);
        server.setPage("/styled-2.html", styled);
        WriteFile(path("list.txt"), (server.url("/styled-1.html").toString() + "\n" +
                                     server.url("/unstyled-missing.html").toString() + "\n" +
                                     server.url("/styled-2.html").toString() + "\n")
                                        .toUtf8());
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {"--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "1"},
                       work->path());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(server.requestsFor("/unstyled-missing.html").size(), 1);
        QCOMPARE(server.requestsFor("/shared.css").size(), 1);
    }

    // Pages of one host at several scales share one browser (its cache
    // serves the style again; a page that comes before the engine has kept
    // it may ask once more), and each is laid out at its own scale: the zoom
    // the browser gave the host for a page before is not kept.
    void scalesShareABrowser()
    {
        server.setPage("/shared.css", "body { margin: 0; background: white } div { width: 50px; height: 50px; "
                                      "background: #ff0000 }", "text/css");
        server.setCaching("/shared.css", "max-age=600");
        server.setPage("/box.html", "<!doctype html><link rel=stylesheet href=/shared.css><div></div>");
        const QList<double> scales = {1, 2, 1.5, 1};
        QByteArray list;
        for (int i = 0; i < scales.size(); ++i)
            list += "{\"url\": \"" + server.url(QStringLiteral("/box.html?n=%1").arg(i)).toString().toUtf8() +
                    "\", \"output\": \"" + QByteArray::number(i) +
                    "\", \"scale\": " + QByteArray::number(scales[i]) + "}\n";
        WriteFile(path("list.txt"), list);
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       {"--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "1", "--size", "200x100"},
                       work->path());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(server.requestsFor("/shared.css").size() < scales.size() - 1);
        for (int i = 0; i < scales.size(); ++i) {
            const QImage picture = DecodeJpegPicture(ReadAll(path(QStringLiteral("shots/%1.jpg").arg(i))));
            QCOMPARE(picture.size(), QSize(200, 100) * scales[i]);
            const int side = qRound(50 * scales[i]);
            QVERIFY2(QColor(picture.pixel(side - 3, side - 3)).red() > 200 &&
                         QColor(picture.pixel(side - 3, side - 3)).green() < 60,
                     qPrintable(QStringLiteral("page %1: the box ends before %2").arg(i).arg(side)));
            QVERIFY2(QColor(picture.pixel(side + 3, side + 3)).green() > 200,
                     qPrintable(QStringLiteral("page %1: the box goes past %2").arg(i).arg(side)));
        }
    }

    // After kill -9 in the middle, --resume takes each page exactly once: the
    // files written before are left as they are, and a torn report line and
    // a temporary file of the killed run do no harm.
    void resumeAfterKill()
    {
        QStringList addresses;
        for (int i = 0; i < 8; ++i)
            addresses << goodAddresses(QStringLiteral("?n=%1").arg(i));
        WriteFile(path("list.txt"), addresses.join('\n').toUtf8());
        const QStringList arguments{"--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "1"};
        {
            ProgramRun killed(QStringLiteral(KELVORA_PROGRAM), arguments, work->path());
            QVERIFY(WaitUntil([&] { return ReadAll(path("shots/report.jsonl")).count('\n') >= 5; }, 60000));
            kill(killed.pid(), SIGKILL);
            QVERIFY(killed.finish());
            QVERIFY2(killed.leftBehind().isEmpty(), qPrintable(killed.leftBehind().join('\n')));
        }
        const QByteArray before = ReadAll(path("shots/report.jsonl"));
        const auto taken = ReportLines(before);
        QVERIFY(taken.size() >= 5 && taken.size() < addresses.size());
        QMap<QString, qint64> writtenAt;  // file to its change time in nanoseconds
        for (const QJsonObject& line : taken) {
            const QString file = path("shots/" + line.value("file").toString());
            struct stat status = {};
            QCOMPARE(stat(QFile::encodeName(file).constData(), &status), 0);
            writtenAt[file] = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
        }
        // What a kill during a write leaves: half a line, and a temporary.
        const QString torn = addresses.last();
        QVERIFY(!taken.contains(torn));
        WriteFile(path("shots/report.jsonl"), before + "{\"url\":\"" + torn.toUtf8() + "\",\"status\":\"ok\",\"fi");
        const QString name = ReportLines(before).first().value("file").toString();
        WriteFile(path("shots/." + name + ".0123456789abcdef"), "half a picture");
        WriteFile(path("shots/.index.html.0123456789abcdef"), "half a gallery");
        const QString thumb = QFileInfo(ReportLines(before).first().value("thumb").toString()).fileName();
        WriteFile(path("shots/thumbs/." + thumb + ".0123456789abcdef"), "half a thumbnail");

        ProgramRun resumed(QStringLiteral(KELVORA_PROGRAM), QStringList(arguments) << "--resume", work->path());
        QVERIFY(resumed.finish(120000));
        QCOMPARE(resumed.exitCode(), 0);
        const auto report = ReportLines(ReadAll(path("shots/report.jsonl")));
        QCOMPARE(report.size(), addresses.size());
        verifyTaken(report, path("shots"), addresses);
        for (auto file = writtenAt.begin(); file != writtenAt.end(); ++file) {
            struct stat status = {};
            QCOMPARE(stat(QFile::encodeName(file.key()).constData(), &status), 0);
            QCOMPARE(status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec, file.value());
        }
        QCOMPARE(QDir(path("shots")).entryList(QDir::Hidden | QDir::Files).size(), addresses.size() + 2);  // and the gallery
        QCOMPARE(QDir(path("shots/thumbs")).entryList(QDir::Hidden | QDir::Files).size(), addresses.size());
    }

    // GNU parallel shares the list out as it would over machines (two local
    // workers here); the shards' reports joined hold every address once.
    void shardsThroughGnuParallel()
    {
        const QString parallel = QStandardPaths::findExecutable("parallel");
        QVERIFY2(!parallel.isEmpty(), "GNU parallel is not installed");
        QStringList addresses;
        for (int i = 0; i < 4; ++i)
            addresses << goodAddresses(QStringLiteral("?shard=%1").arg(i));
        WriteFile(path("list.txt"), addresses.join('\n').toUtf8());
        ProgramRun run(parallel,
                       {"--will-cite", "--sshlogin", "2/:", "--halt", "never", QStringLiteral(KELVORA_PROGRAM),
                        "--snapshot", "-i", "list.txt", "-o", "shots", "--jobs", "1", "--shard", "{}/3",
                        ":::", "1", "2", "3"},
                       work->path());
        QVERIFY(run.finish(180000));
        QCOMPARE(run.exitCode(), 0);
        QByteArray joined;
        for (int k = 1; k <= 3; ++k) {
            const QByteArray shard = ReadAll(path(QStringLiteral("shots/report-%1-of-3.jsonl").arg(k)));
            // A part, not all; it may be none: the parts hang on the server's port.
            QVERIFY2(shard.count('\n') < addresses.size(), "each shard takes a part");
            joined += shard;
        }
        QCOMPARE(joined.count('\n'), addresses.size());
        verifyTaken(ReportLines(joined), path("shots"), addresses);
        QCOMPARE(GalleryAddresses(path("shots/index.html")), QSet<QString>(addresses.begin(), addresses.end()));
    }

    // A list on standard input, of JSON objects naming their files, recorded.
    void recordedListFromStandardInput()
    {
        const QStringList addresses = goodAddresses().mid(0, 2);
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       {"--record", "-i", "-", "-o", "spins", "--format", "gif", "--size", "120x90"}, work->path());
        run.input("{\"url\": \"" + addresses[0].toUtf8() + "\", \"output\": \"first\", \"scale\": 1}\n" +
                  addresses[1].toUtf8());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.errorLines().isEmpty());
        const auto report = ReportLines(ReadAll(path("spins/report.jsonl")));
        QCOMPARE(report.size(), 2);
        QCOMPARE(report[addresses[0]].value("file").toString(), QStringLiteral("first.gif"));
        QCOMPARE(report[addresses[0]].value("options").toObject(), QJsonObject({{"scale", 1}}));
        QVERIFY(!report[addresses[1]].contains("options"));
        for (int i = 0; i < addresses.size(); ++i) {  // each spun as its page, on the pool's threads
            const QJsonObject line = report[addresses[i]];
            QCOMPARE(line.value("status").toString(), QStringLiteral("ok"));
            QVERIFY(line.value("recording").toBool());
            QImageReader spin(path("spins/" + line.value("file").toString()), "gif");
            const QImage first = spin.read();
            QVERIFY2(!first.isNull(), qPrintable(spin.errorString()));
            const QRgb middle = first.pixel(first.width() / 2, first.height() / 2);  // lit by the scene
            QVERIFY2(HueOf(middle) == HueOf(kColouredPages[i].second), qPrintable(QColor(middle).name()));
        }
    }

    // A list that cannot be understood, or whose cookies cannot be read
    // (a device would read without end, a pipe would block), is refused at
    // once, before any page is taken: however long it is.
    void faultyListIsRefused_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reason");
        QByteArray longList;
        for (int i = 0; i < 1500; ++i)
            longList += "http://127.0.0.1:9/" + QByteArray::number(i) + "\n";
        QTest::newRow("not an object") << QByteArray("http://127.0.0.1/\n{\"url\": 1}\n") << QStringList{}
                                       << QByteArray("list.txt:2: \"url\" is missing or not a text");
        QTest::newRow("no cookies file") << longList << QStringList{"--cookies", "missing.txt"}
                                         << QByteArray("missing.txt: No such file or directory");
        QTest::newRow("cookies from a device")
            << longList + "{\"url\": \"http://127.0.0.1:9/\", \"cookies\": \"/dev/zero\"}\n" << QStringList{}
            << QByteArray("/dev/zero: not a regular file");
        QTest::newRow("cookies from a pipe") << QByteArray("{\"url\": \"http://127.0.0.1:9/\", \"cookies\": \"pipe\"}")
                                             << QStringList{} << QByteArray("pipe: not a regular file");
        QTest::newRow("cookies file with a faulty line") << longList << QStringList{"--cookies", "cookies.txt"}
                                                         << QByteArray("cookies.txt:2: not seven fields apart by tabs");
    }
    void faultyListIsRefused()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reason);
        WriteFile(path("list.txt"), list);
        WriteFile(path("cookies.txt"), "# Netscape HTTP Cookie File\nexample.org TRUE / FALSE 0 name value\n");
        QCOMPARE(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       QStringList{"--snapshot", "-i", "list.txt", "-o", "shots"} << options, work->path());
        QVERIFY(run.finish(10000));
        QCOMPARE(run.exitCode(), 2);
        QCOMPARE(run.errorLines(), QList<QByteArray>{"kelvora: " + reason});
        QVERIFY(!QFileInfo::exists(path("shots")));
    }

    // The report's disk fills up: every line in it stays whole, and the run
    // stops with the true reason.
    void aFullDiskLeavesNoTornLine()
    {
        SmallDisk disk(path("small"), 12);
        if (!disk.isValid())
            QSKIP("mounting a small file system needs root");
        QStringList addresses;
        for (int i = 0; i < 200; ++i)
            addresses << server.url(QStringLiteral("/red.html?n=%1").arg(i)).toString();
        WriteFile(path("list.txt"), addresses.join('\n').toUtf8());
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       {"--snapshot", "-i", "list.txt", "-o", "shots", "--report", "small/report.jsonl",
                        "--size", "16x16", "--jobs", "2"},
                       work->path());
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.errorLines(),
                 QList<QByteArray>{"kelvora: cannot write the report: No space left on device"});
        const QByteArray report = ReadAll(path("small/report.jsonl"));
        QVERIFY(report.endsWith('\n'));
        const auto lines = ReportLines(report);
        QVERIFY(lines.size() > 10 && lines.size() < addresses.size());
        verifyTaken(lines, path("shots"), lines.keys());
    }

    // The engine stops answering in the middle of a list (here its display
    // stops): the run ends, with the reason, 30 s past the pages' time-out
    // and not never; nothing is left behind.
    void aHangMidListEnds()
    {
        QStringList addresses;
        for (int i = 0; i < 100; ++i)
            addresses << server.url(QStringLiteral("/red.html?hang=%1").arg(i)).toString();
        WriteFile(path("list.txt"), addresses.join('\n').toUtf8());
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM),
                       {"--snapshot", "-i", "list.txt", "-o", "shots", "--timeout", "1", "--jobs", "2"},
                       work->path());
        QVERIFY(WaitUntil([&] { return ReadAll(path("shots/report.jsonl")).count('\n') >= 2; }, 60000));
        QList<pid_t> display = run.descendantPids();
        display.removeIf([](pid_t pid) { return ProgramRun::procEntry(pid, "comm") != "Xvfb\n"; });
        QCOMPARE(display.size(), 1);
        QCOMPARE(kill(display.first(), SIGSTOP), 0);
        QElapsedTimer hung;
        hung.start();
        QVERIFY(run.finish(90000));
        QVERIFY2(hung.elapsed() < 60000, qPrintable(QString::number(hung.elapsed())));
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.errorLines().last(), QByteArray("kelvora: the browser engine stopped answering"));
        QVERIFY2(run.leftBehind().isEmpty(), qPrintable(run.leftBehind().join('\n')));
    }
};

KELVORA_GUI_TEST_MAIN(ListCommandsTest)
#include "list_commands_test.moc"
