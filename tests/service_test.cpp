// The capture service as its clients meet it: the real program serving on
// loopback, asked by curl, over pages served from 127.0.0.1.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <optional>

#include "support/GuiTestMain.h"
#include "support/MessageBoxes.h"
#include "support/ProgramRun.h"
#include "support/TestPages.h"

namespace {

struct Reply {
    int status = 0;  // 0: no HTTP answer at all
    QHash<QByteArray, QByteArray> headers;  // by lower-case name
    QByteArray body;

    QString error() const { return QJsonDocument::fromJson(body).object().value("error").toString(); }
};

// Neither ended nor gone: a zombie waits only for its parent to reap it.
bool Runs(pid_t pid)
{
    const QByteArray stat = ProgramRun::procEntry(pid, "stat");
    const qsizetype state = stat.lastIndexOf(')') + 2;
    return state > 1 && state < stat.size() && stat[state] != 'Z' && stat[state] != 'X';
}

// One request through curl, answered while the test's event loop runs.
class Call {
public:
    Call(const QString& url, const QStringList& options = {})
    {
        curl_.start("curl", QStringList{"-s", "-i", "--max-time", "60"} + options << url);
    }

    Reply reply()
    {
        WaitUntil([this] { return curl_.state() == QProcess::NotRunning; }, 90000);
        Reply reply;
        QByteArray all = curl_.readAllStandardOutput();
        // An interim answer (100 Continue to a large body) comes before the final one.
        while (all.startsWith("HTTP/1.1 1") && all.indexOf("\r\n\r\n") >= 0)
            all = all.mid(all.indexOf("\r\n\r\n") + 4);
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end < 0)
            return reply;
        const QList<QByteArray> lines = all.left(end).split('\n');
        reply.status = lines.front().split(' ').value(1).toInt();
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            reply.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        reply.body = all.mid(end + 4);
        return reply;
    }

private:
    QProcess curl_;
};

QStringList PostJson(const QByteArray& body, const QStringList& more = {})
{
    return QStringList{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body} + more;
}

// Counts the connections made to it: what lies inside a network.
class InsideServer : public QTcpServer {
public:
    InsideServer()
    {
        listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++hits;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.2:%1%2").arg(serverPort()).arg(path); }
    int hits = 0;
};

// The program serving on a free port of loopback.
class Service {
public:
    // Started through launcher (a command and its arguments, which then
    // runs the program) when one is given.
    Service(const QStringList& options, const QString& workDir, const QStringList& launcher = {})
        : run_(launcher.isEmpty() ? KELVORA_PROGRAM : launcher.front(),
               launcher.mid(1) + (launcher.isEmpty() ? QStringList() : QStringList{KELVORA_PROGRAM}) +
                   QStringList{"--serve", "0"} + options,
               workDir)
    {
    }

    // Until it says where it serves.
    bool ready()
    {
        static const QRegularExpression line(QStringLiteral("^kelvora: serving on (http://\\S+)$"));
        return WaitUntil(
            [this] {
                for (const QByteArray& said : run_.errorLines())
                    if (const auto match = line.match(QString::fromUtf8(said)); match.hasMatch())
                        address_ = match.captured(1);
                return !address_.isEmpty() || run_.pid() == 0;
            },
            60000) && !address_.isEmpty();
    }

    QString url(const QString& path) const { return address_ + path; }
    ProgramRun& run() { return run_; }

    // The log's lines of JSON, one per request answered, once there are
    // at least count (they may reach the test after the answers).
    QList<QJsonObject> log(int count)
    {
        QList<QJsonObject> lines;
        WaitUntil([&] {
            lines.clear();
            for (const QByteArray& said : run_.errorLines())
                if (said.startsWith('{'))
                    lines << QJsonDocument::fromJson(said).object();
            return lines.size() >= count;
        }, 5000);
        return lines;
    }

    // The engine's processes that render pages: those its zygote forked.
    QList<pid_t> renderers() const
    {
        QList<pid_t> found;
        for (const pid_t pid : run_.descendantPids()) {
            const QByteArray stat = ProgramRun::procEntry(pid, "stat");
            const pid_t parent = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toInt();
            if (ProgramRun::procEntry(parent, "cmdline").contains("--type=zygote"))
                found << pid;
        }
        return found;
    }

private:
    ProgramRun run_;
    QString address_;
};

const QString kHostileTitle = QStringLiteral("<img src=x onerror=alert(1)>\r\nSet-Cookie: a=b Ünïcode");

}  // namespace

class ServiceTest : public QObject {
    Q_OBJECT

private:
    PageServer pages;
    InsideServer inside;
    QTemporaryDir work;

    QStringList guarded(QStringList options) const { return options << "--allow-net" << "127.0.0.1/32"; }

    QByteArray snapshotOf(const QString& path, const QByteArray& more = {}) const
    {
        return "{\"url\": \"" + pages.url(path).toString().toUtf8() + "\"" + more + "}";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        QVERIFY(work.isValid());
        QVERIFY2(inside.isListening(), "no server on 127.0.0.2");
        pages.setPage("/blocks.html", ColourBlocksPage());
        pages.setPage("/titled.html", "<!doctype html><title>" + kHostileTitle.toHtmlEscaped().toUtf8() +
                                          "</title><body style='background:#0f0'>");
        pages.setPage("/parts.html", "<!doctype html><body style='background:#0f0'><img src='" +
                                         inside.url("/image.png").toUtf8() + "'>");
        pages.setPage("/held.html", PlainPage("#00ff00"));
    }

    // /held.html answers once released.
    void init()
    {
        pages.releaseHeld();  // of a test before
        pages.holdPage("/held.html");
    }

    // Every route, with every answer a client can get from it but those of
    // the queue, the crash and the stop (below).
    void everyRouteAndItsErrors()
    {
        QFile token(work.filePath("token"));
        QVERIFY(token.open(QIODevice::WriteOnly));
        token.write("s3cret-token\n");
        token.close();
        Service service(guarded({"--jobs", "1", "--token-file", token.fileName()}), work.path());
        QVERIFY(service.ready());
        const QStringList bearer{"-H", "Authorization: Bearer s3cret-token"};

        Reply jpeg = Call(service.url("/snapshot"), PostJson(snapshotOf("/titled.html"), bearer)).reply();
        QCOMPARE(jpeg.status, 200);
        QCOMPARE(jpeg.headers.value("content-type"), "image/jpeg");
        QCOMPARE(QImage::fromData(jpeg.body, "JPEG").size(), QSize(982, 462));
        QCOMPARE(jpeg.headers.value("kelvora-final-url"), pages.url("/titled.html").toEncoded());
        // The page's title, whatever it holds, stays one header's text.
        QCOMPARE(QUrl::fromPercentEncoding(jpeg.headers.value("kelvora-title")),
                 QString(kHostileTitle).replace(QRegularExpression("\\s+"), " "));
        QVERIFY(!jpeg.headers.contains("set-cookie"));
        QVERIFY(jpeg.headers.value("kelvora-load-ms").toInt() > 0);

        const QString query = "/snapshot?format=png&url=" + QUrl::toPercentEncoding(pages.url("/blocks.html").toString());
        Reply png = Call(service.url(query), bearer).reply();
        QCOMPARE(png.status, 200);
        QCOMPARE(png.headers.value("content-type"), "image/png");
        QCOMPARE(QImage::fromData(png.body, "PNG").pixel(10, 10), qRgb(255, 0, 0));

        Reply gif = Call(service.url("/record"), PostJson(snapshotOf("/blocks.html", ", \"format\": \"gif\""), bearer))
                        .reply();
        QCOMPARE(gif.status, 200);
        QCOMPARE(gif.headers.value("content-type"), "image/gif");
        QVERIFY(gif.body.startsWith("GIF89a"));

        // A part of the page that the guard refused: the page is still taken.
        Reply parts = Call(service.url("/snapshot"), PostJson(snapshotOf("/parts.html"), bearer)).reply();
        QCOMPARE(parts.status, 200);
        QVERIFY2(parts.headers.value("kelvora-refused").startsWith("1, first "), parts.headers.value("kelvora-refused"));
        QCOMPARE(inside.hits, 0);

        const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
        const QString insideWithPassword = inside.url("/").replace("://", "://alice:s3cret@");
        const struct {
            QString path;
            QStringList options;
            int status;
            QString error;
        } refusals[] = {
            {"/snapshot", PostJson(snapshotOf("/blocks.html")), 401, "a token is needed: Authorization: Bearer TOKEN"},
            {"/snapshot", PostJson(snapshotOf("/blocks.html"), {"-H", "Authorization: Bearer s3cret-tokem"}), 401,
             "a token is needed: Authorization: Bearer TOKEN"},
            {"/snapshot", PostJson("{\"url\": ", bearer), 400, "not a JSON object: unterminated object"},
            {"/snapshot", PostJson(snapshotOf("/blocks.html", ", \"output\": \"x.jpg\""), bearer), 400,
             "unknown key 'output'"},
            {"/snapshot", PostJson(snapshotOf("/blocks.html", ", \"quality\": 0"), bearer), 400,
             "\"quality\": '0' is not a whole number from 1 to 100"},
            // A file of the service's machine is not the client's to name.
            {"/snapshot", PostJson(snapshotOf("/blocks.html", ", \"cookies\": \"/etc/passwd\""), bearer), 400,
             "\"cookies\" is not a list of {name, value, domain, path} objects"},
            {"/snapshot", PostJson("{\"url\": \"" + insideWithPassword.toUtf8() + "\"}", bearer), 403,
             "refused " + insideWithPassword + ": 127.0.0.2 is a loopback address"},
            {"/nothing", bearer, 404, "no such route: /nothing"},
            {"/record", bearer, 405, "GET is not a method of /record"},
            {"/snapshot", QStringList{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                                      "@" + work.filePath("large.json")} + bearer,
             413, "the request is larger than 1 MiB"},
            {"/snapshot", QStringList{"-X", "POST", "--data-binary", snapshotOf("/blocks.html")} + bearer, 415,
             "the body is not JSON (Content-Type: application/json)"},
            {"/snapshot", PostJson("{\"url\": \"http://\"}", bearer), 400, "cannot take http://: not a web address"},
            {"/snapshot", PostJson(snapshotOf("/missing.html"), bearer), 502,
             "cannot take " + pages.url("/missing.html").toString() + ": "},
            {"/snapshot", PostJson("{\"url\": \"" + closed.toUtf8() + "\"}", bearer), 502,
             "cannot take " + closed + ": cannot connect to " + closed.chopped(1) + ": Connection refused"},
            {"/snapshot", PostJson(snapshotOf("/held.html", ", \"timeout\": 1"), bearer), 504,
             "cannot take " + pages.url("/held.html").toString() + ": timed out after 1 s"},
        };
        QFile large(work.filePath("large.json"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        large.write("{\"url\": \"" + QByteArray(2 << 20, 'a') + "\"}");
        large.close();
        for (const auto& refusal : refusals) {
            const Reply reply = Call(service.url(refusal.path), refusal.options).reply();
            QVERIFY2(reply.status == refusal.status, qPrintable(refusal.path + ": " + QString::number(reply.status) +
                                                               " " + reply.body));
            QCOMPARE(reply.headers.value("content-type"), "application/json");
            QVERIFY2(reply.error().startsWith(refusal.error), qPrintable(reply.error()));
        }
        QCOMPARE(Call(service.url("/record"), bearer).reply().headers.value("allow"), "POST");
        QCOMPARE(Call(service.url("/snapshot"), PostJson(snapshotOf("/missing.html"), bearer))
                     .reply()
                     .headers.value("kelvora-page-status"),
                 "404");
        // The page never answered: only the guard could not reach it.
        QVERIFY(!Call(service.url("/snapshot"), PostJson("{\"url\": \"" + closed.toUtf8() + "\"}", bearer))
                     .reply()
                     .headers.contains("kelvora-page-status"));
        QCOMPARE(inside.hits, 0);

        // The probes and the counts need no token.
        QCOMPARE(Call(service.url("/healthz")).reply().status, 200);
        QCOMPARE(Call(service.url("/readyz")).reply().status, 200);
        const Reply metrics = Call(service.url("/metrics")).reply();
        QCOMPARE(metrics.status, 200);
        for (const char* sample : {"kelvora_requests_total{route=\"/snapshot\",status=\"200\"} 3",
                                   "kelvora_requests_total{route=\"/snapshot\",status=\"401\"} 2",
                                   "kelvora_request_duration_seconds_count{route=\"/record\"} 3",
                                   "kelvora_queue_length 0", "kelvora_pages_in_flight 0",
                                   "kelvora_guard_refusals_total 2"})
            QVERIFY2(metrics.body.contains(sample), sample);

        // One line of JSON for each request, and nothing else.
        const int requests = 4 + int(std::size(refusals)) + 6;
        const QList<QJsonObject> log = service.log(requests);
        QCOMPARE(log.size(), requests);
        const QJsonObject first = log.front();
        for (const char* key : {"time", "method", "route", "url", "status", "ms", "queue_ms", "bytes"})
            QVERIFY2(first.contains(key), key);
        QCOMPARE(first.value("url").toString(), pages.url("/titled.html").toString());
        QCOMPARE(first.value("bytes").toInt(), jpeg.body.size());
        // The client's password is its own, not the log's readers'.
        const auto logged = [&](const QString& url) {
            return std::any_of(log.begin(), log.end(), [&](const QJsonObject& line) { return line.value("url") == url; });
        };
        QVERIFY(logged(inside.url("/")) && !logged(insideWithPassword));
    }

    // 20 clients at once for 2 pages at a time and 4 places in the queue.
    void aFullQueueAnswersAtOnce()
    {
        Service service(guarded({"--jobs", "2", "--queue", "4"}), work.path());
        QVERIFY(service.ready());
        std::vector<std::unique_ptr<Call>> calls;
        for (int i = 0; i < 20; ++i)
            calls.push_back(std::make_unique<Call>(service.url("/snapshot"), PostJson(snapshotOf("/held.html"))));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 2; }));
        QCOMPARE(Call(service.url("/readyz")).reply().status, 503);
        pages.releaseHeld();
        int ok = 0;
        int busy = 0;
        for (auto& call : calls) {
            const Reply reply = call->reply();
            if (reply.status == 200)
                ++ok;
            if (reply.status == 429) {
                ++busy;
                QCOMPARE(reply.headers.value("retry-after"), "1");
                QCOMPARE(reply.error(), "the queue is full: try again shortly");
            }
        }
        QCOMPARE(ok, 6);
        QCOMPARE(busy, 14);
        QCOMPARE(Call(service.url("/readyz")).reply().status, 200);
    }

    // A renderer that ends fails its request at once, and the next page is taken.
    void aCrashFailsItsRequestAtOnce()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        Call held(service.url("/snapshot"), PostJson(snapshotOf("/held.html")));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 1; }));
        QElapsedTimer sinceCrash;
        const QList<pid_t> renderers = service.renderers();
        QVERIFY(!renderers.isEmpty());
        for (const pid_t pid : renderers)
            ::kill(pid, SIGKILL);
        sinceCrash.start();
        const Reply crashed = held.reply();
        QCOMPARE(crashed.status, 502);
        // At once, not at the page's time-out of 30 s (1 s unless the machine is loaded).
        QVERIFY2(sinceCrash.elapsed() < 5000, qPrintable(QString::number(sinceCrash.elapsed())));
        QCOMPARE(crashed.error(), "cannot take " + pages.url("/held.html").toString() + ": the page's renderer ended");
        pages.releaseHeld();
        QCOMPARE(Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply().status, 200);
        QCOMPARE(Call(service.url("/healthz")).reply().status, 200);
        QVERIFY(Call(service.url("/metrics")).reply().body.contains("kelvora_renderer_crashes_total 1"));
        // Renderers that end while their browsers wait fail no page: the
        // page asked for at once is taken all the same.
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(WaitUntil([&] { return !service.renderers().isEmpty(); }));
            const QList<pid_t> waiting = service.renderers();
            for (const pid_t pid : waiting)
                ::kill(pid, SIGKILL);
            // Asked for once they have ended: a kill that landed after the
            // page was taken would end that page, rightly. How late the engine
            // learns of the end varies; with the sandbox on it learns only at
            // the next page, which the container's test goes through.
            QVERIFY(WaitUntil([&] { return std::none_of(waiting.begin(), waiting.end(), Runs); }));
            const Reply next = Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply();
            QVERIFY2(next.status == 200, qPrintable(QStringLiteral("%1: %2").arg(round).arg(next.error())));
        }
    }

    // An engine that no longer draws is not alive, whatever the process says;
    // once it draws again, it is.
    void aWedgedEngineIsNotHealthy()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        const QList<pid_t> engine = service.run().descendantPids();
        for (const pid_t pid : engine)
            if (ProgramRun::procEntry(pid, "cmdline").contains("QtWebEngineProcess"))
                ::kill(pid, SIGSTOP);
        // No client waits past its time, whatever the engine does.
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html", ", \"timeout\": 2"))).reply().status,
                 504);
        QVERIFY2(asked.elapsed() < 5000, qPrintable(QString::number(asked.elapsed())));  // not curl's 60 s
        QVERIFY(WaitUntil([&] { return Call(service.url("/healthz")).reply().status == 503; }, 20000));
        QVERIFY(Call(service.url("/healthz")).reply().error().startsWith("the browser engine stopped answering: "));
        QCOMPARE(Call(service.url("/readyz")).reply().status, 503);
        for (const pid_t pid : engine)
            ::kill(pid, SIGCONT);
        QVERIFY(WaitUntil([&] {
            return Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply().status == 200;
        }, 30000));
        QCOMPARE(Call(service.url("/healthz")).reply().status, 200);
    }

    // A request's time-out counts its time in the queue, and its failure
    // states the time-out asked for, not the part left once it was taken.
    void theQueueCountsAgainstTheTimeOut()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        Call inFlight(service.url("/snapshot"), PostJson(snapshotOf("/held.html")));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 1; }));
        Call queued(service.url("/snapshot"), PostJson(snapshotOf("/held.html", ", \"timeout\": 4")));
        QVERIFY(WaitUntil(
            [&] { return Call(service.url("/metrics")).reply().body.contains("kelvora_queue_length 1"); }));
        QTest::qWait(1500);
        pages.releaseHeld();
        pages.holdPage("/held.html");  // the queued request's page, in its turn
        QCOMPARE(inFlight.reply().status, 200);
        const Reply late = queued.reply();
        QCOMPARE(late.status, 504);
        QCOMPARE(late.error(), "cannot take " + pages.url("/held.html").toString() + ": timed out after 4 s");
        pages.releaseHeld();
    }

    // SIGTERM: what was taken finishes, nothing new is, and nothing is left.
    void aStopFinishesWhatItTook()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        Call inFlight(service.url("/snapshot"), PostJson(snapshotOf("/held.html")));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 1; }));
        Call queued(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html")));
        QVERIFY(WaitUntil(
            [&] { return Call(service.url("/metrics")).reply().body.contains("kelvora_queue_length 1"); }));
        ::kill(service.run().pid(), SIGTERM);
        QVERIFY(WaitUntil([&] { return Call(service.url("/readyz")).reply().status == 503; }));
        const Reply refused = Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply();
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.error(), "the service is stopping");
        pages.releaseHeld();
        QCOMPARE(inFlight.reply().status, 200);
        QCOMPARE(queued.reply().status, 200);
        QVERIFY(service.run().finish());
        QCOMPARE(service.run().exitCode(), 0);
        QVERIFY2(service.run().leftBehind().isEmpty(), qPrintable(service.run().leftBehind().join('\n')));
    }

    // A second signal: what is left is answered so, and the program ends now.
    void aSecondStopEndsAtOnce()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        Call inFlight(service.url("/snapshot"), PostJson(snapshotOf("/held.html")));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 1; }));
        ::kill(service.run().pid(), SIGTERM);
        QVERIFY(WaitUntil([&] { return Call(service.url("/readyz")).reply().status == 503; }));
        ::kill(service.run().pid(), SIGTERM);
        const Reply stopped = inFlight.reply();
        QCOMPARE(stopped.status, 503);
        QCOMPARE(stopped.error(), "the service stopped at once");
        QVERIFY(service.run().finish(10000));
        QCOMPARE(service.run().exitCode(), 1);
        QVERIFY(service.run().errorLines().contains("kelvora: stopped at once, with requests unanswered"));
        QVERIFY2(service.run().leftBehind().isEmpty(), qPrintable(service.run().leftBehind().join('\n')));
    }

    // Guard or no guard, only the web is taken; and only clients that come
    // to the service's own address, not through a page of another site.
    void strangersAreRefused()
    {
        Service service({"--no-guard", "--jobs", "1"}, work.path());
        QVERIFY(service.ready());
        const QString port = QUrl(service.url("/")).authority().section(':', -1);
        const struct {
            QString path;
            QStringList options;
            int status;
            QString error;
        } cases[] = {
            {"/snapshot?url=file%3A%2F%2F%2Fetc%2Fpasswd", {}, 400,
             "cannot take file:///etc/passwd: only http and https pages are taken"},
            {"/snapshot?url=%2Fetc%2Fpasswd", {}, 400, "cannot take /etc/passwd: only http and https pages are taken"},
            {"/record", PostJson("{\"url\": \"view-source:" + pages.url("/blocks.html").toEncoded() + "\"}"), 400,
             "cannot take view-source:" + pages.url("/blocks.html").toString() + ": only http and https pages are taken"},
            // A page of another site whose name now leads here (DNS rebinding) ...
            {"/readyz", {"-H", "Host: evil.example"}, 403, "Host 'evil.example' is not this service's address"},
            {"/readyz", {"-H", "Host: localhost:1"}, 403, "Host 'localhost:1' is not this service's address"},
            // ... or that asks by script, or by an <img> it shows.
            {"/snapshot?url=" + QUrl::toPercentEncoding(pages.url("/blocks.html").toString()),
             {"-H", "Origin: http://evil.example"}, 403,
             "requests from the pages of another site are refused: Origin http://evil.example"},
            {"/readyz", {"-H", "Origin: null"}, 403, "requests from the pages of another site are refused: Origin null"},
            {"/snapshot?url=" + QUrl::toPercentEncoding(pages.url("/blocks.html").toString()),
             {"-H", "Sec-Fetch-Site: cross-site"}, 403, "requests from the pages of another site are refused"},
            {"/readyz", {"-H", "Host: localhost:" + port}, 200, ""},
            {"/readyz", {"-H", "Host: 127.0.0.1:" + port, "-H", "Origin: http://127.0.0.1:" + port}, 200, ""},
            {"/readyz", {"-H", "Sec-Fetch-Site: same-site"}, 200, ""},
        };
        for (const auto& one : cases) {
            const Reply reply = Call(service.url(one.path), one.options).reply();
            QVERIFY2(reply.status == one.status,
                     qPrintable(one.path + ": " + QString::number(reply.status) + " " + reply.body));
            QCOMPARE(reply.error(), one.error);
        }
    }

    // A page one client was shown, which its server lets be kept, is not
    // what the next client is shown: each request has a browser that no
    // other has used.
    void noRequestIsShownAnothersPage()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        pages.setCaching("/account.html", "private, max-age=600");
        pages.setPage("/account.html", PlainPage("#00ff00"));
        const Reply alice =
            Call(service.url("/snapshot"),
                 PostJson(snapshotOf("/account.html", ", \"format\": \"png\", \"headers\": {\"Authorization\": \"Bearer alice\"}")))
                .reply();
        QCOMPARE(alice.status, 200);
        QCOMPARE(QImage::fromData(alice.body, "PNG").pixel(10, 10), qRgb(0, 255, 0));
        pages.setPage("/account.html", PlainPage("#ff0000"));
        const Reply bob =
            Call(service.url("/snapshot"), PostJson(snapshotOf("/account.html", ", \"format\": \"png\""))).reply();
        QCOMPARE(bob.status, 200);
        QCOMPARE(QImage::fromData(bob.body, "PNG").pixel(10, 10), qRgb(255, 0, 0));
        QCOMPARE(pages.requestsFor("/account.html").size(), 2);
        QVERIFY(!pages.requestsFor("/account.html").back().contains("alice"));
    }

    // A request's time is the service's to bound, not the client's.
    void aRequestTakesNoLongerThanTheServiceLets()
    {
        Service service(guarded({"--jobs", "1", "--max-timeout", "2"}), work.path());
        QVERIFY(service.ready());
        const Reply capped = Call(service.url("/snapshot"), PostJson(snapshotOf("/held.html", ", \"timeout\": 86400")))
                                 .reply();
        QCOMPARE(capped.status, 504);
        QCOMPARE(capped.error(), "cannot take " + pages.url("/held.html").toString() + ": timed out after 2 s");
    }

    // A client that hangs up frees its place at once: the next one is not
    // kept waiting for a page that nobody will get.
    void aClientThatGoesFreesItsPlace()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        Call gone(service.url("/snapshot"), PostJson(snapshotOf("/held.html", ", \"timeout\": 30"), {"--max-time", "1"}));
        QVERIFY(WaitUntil([&] { return pages.heldRequests() == 1; }));
        QCOMPARE(gone.reply().status, 0);  // curl gave up
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply().status, 200);
        QVERIFY2(asked.elapsed() < 10000, qPrintable(QString::number(asked.elapsed())));  // not the 30 s asked for
        const QList<QJsonObject> log = service.log(2);
        QCOMPARE(log.front().value("status").toInt(), 499);
    }

    // A crowd of connections that each send a byte and no more, more than
    // the service has descriptors for: those past its limit are answered
    // 503 at once, the rest go once their time to send a request is over,
    // and the service goes on serving.
    void aCrowdOfSlowConnections()
    {
        Service service(guarded({"--jobs", "1"}), work.path(), {"prlimit", "--nofile=1024:1024", "--"});
        QVERIFY(service.ready());
        const auto port = quint16(QUrl(service.url("/")).port());
        std::vector<int> crowd;
        for (int i = 0; i < 1200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::send(fd, "G", 1, MSG_NOSIGNAL);
            crowd.push_back(fd);
        }
        // Whatever each connection gets, until the service ends it.
        const auto answers = [&](int waitMs) {
            std::vector<QByteArray> got(crowd.size());
            std::vector<bool> ended(crowd.size(), false);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < waitMs && std::count(ended.begin(), ended.end(), false) > 0) {
                for (std::size_t i = 0; i < crowd.size(); ++i) {
                    char buffer[512];
                    const ssize_t read = ended[i] ? 0 : ::recv(crowd[i], buffer, sizeof buffer, MSG_DONTWAIT);
                    if (read > 0)
                        got[i].append(buffer, read);
                    if (read == 0 || (read < 0 && errno != EAGAIN))
                        ended[i] = true;
                }
                QTest::qWait(100);
            }
            return std::pair(got, std::count(ended.begin(), ended.end(), true));
        };
        // 10 s to send a request, from the connection's start.
        const auto [got, ended] = answers(20000);
        QCOMPARE(ended, 1200);
        const auto busy = std::count_if(got.begin(), got.end(),
                                        [](const QByteArray& answer) { return answer.startsWith("HTTP/1.1 503"); });
        QVERIFY2(busy >= 1200 - 256, qPrintable(QString::number(busy)));
        QCOMPARE(std::count(got.begin(), got.end(), QByteArray()), 1200 - busy);
        for (const int fd : crowd)
            ::close(fd);
        QCOMPARE(Call(service.url("/snapshot"), PostJson(snapshotOf("/blocks.html"))).reply().status, 200);
        QCOMPARE(Call(service.url("/healthz")).reply().status, 200);
    }

    // A stop whose drain runs out while a long recording is being encoded:
    // the encoding stops, the service ends within the drain's time and
    // leaves nothing running.
    void aDrainThatRunsOutLeavesNothing()
    {
        Service service(guarded({"--jobs", "1", "--drain-timeout", "2"}), work.path());
        QVERIFY(service.ready());
        // Earlier tests asked for the page too: this one's request is the next.
        const qsizetype asked = pages.requestsFor("/blocks.html").size();
        Call recording(service.url("/record"), PostJson(snapshotOf("/blocks.html", ", \"turns\": 100")));
        QVERIFY(WaitUntil([&] { return pages.requestsFor("/blocks.html").size() > asked; }));
        QVERIFY(WaitUntil(
            [&] { return Call(service.url("/metrics")).reply().body.contains("kelvora_pages_in_flight 0"); }));
        QElapsedTimer stopping;
        stopping.start();
        ::kill(service.run().pid(), SIGTERM);
        QCOMPARE(recording.reply().status, 503);
        QVERIFY(service.run().finish(20000));
        QVERIFY2(stopping.elapsed() < 10000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(service.run().exitCode(), 0);
        QVERIFY2(service.run().leftBehind().isEmpty(), qPrintable(service.run().leftBehind().join('\n')));
    }

    // A monitoring job's call: two pictures sent as a form, or two pages
    // taken alike, answered with what changed between them.
    void comparesPicturesAndPages()
    {
        Service service(guarded({"--jobs", "1"}), work.path());
        QVERIFY(service.ready());
        const auto change = [](const Reply& reply) { return QJsonDocument::fromJson(reply.body).object(); };
        const auto changedAt = [&](const Reply& reply, QPoint point) {
            for (const QJsonValue& box : change(reply).value("boxes").toArray()) {
                const QJsonArray edges = box.toArray();
                if (QRect(edges[0].toInt(), edges[1].toInt(), edges[2].toInt(), edges[3].toInt()).contains(point))
                    return true;
            }
            return false;
        };
        const auto form = [&](const QStringList& parts) {
            QStringList options;
            for (const QString& part : parts)
                options << "-F" << part;
            return options;
        };

        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(work.filePath("before.png")));
        QPainter(&picture).fillRect(50, 60, 10, 10, Qt::black);
        QVERIFY(picture.save(work.filePath("after.jpg"), "JPEG", 90));
        QFile broken(work.filePath("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n and then nothing");
        broken.close();

        const Reply sent = Call(service.url("/compare"), form({"before=@" + work.filePath("before.png"),
                                                               "after=@" + work.filePath("after.jpg")}))
                               .reply();
        QVERIFY2(sent.status == 200, sent.body.constData());
        QCOMPARE(sent.headers.value("content-type"), "application/json");
        QCOMPARE(change(sent).value("state").toString(), "changed");
        QVERIFY2(changedAt(sent, {55, 65}), sent.body.constData());
        const Reply sameSent = Call(service.url("/compare"), form({"before=@" + work.filePath("before.png"),
                                                                   "after=@" + work.filePath("before.png")}))
                                   .reply();
        QCOMPARE(change(sameSent).value("state").toString(), "same");

        // Two pages, the second with a square the first lacks; left out
        // by a mask, the pages are the same.
        const QByteArray square = "<div id=square style='position:fixed;left:100px;top:100px;width:20px;"
                                  "height:20px;background:#000'></div>";
        pages.setPage("/v1.html", ColourBlocksPage());
        pages.setPage("/v2.html", ColourBlocksPage() + square);
        const QByteArray pair = "{\"before\": \"" + pages.url("/v1.html").toEncoded() + "\", \"after\": \"" +
                                pages.url("/v2.html").toEncoded() + "\"";
        const Reply taken = Call(service.url("/compare"), PostJson(pair + "}")).reply();
        QVERIFY2(taken.status == 200, taken.body.constData());
        QCOMPARE(change(taken).value("state").toString(), "changed");
        QVERIFY2(changedAt(taken, {110, 110}), taken.body.constData());
        QCOMPARE(change(Call(service.url("/compare"), PostJson(pair + ", \"mask\": [\"#square\"]}")).reply())
                     .value("state")
                     .toString(),
                 "same");

        QFile large(work.filePath("large.png"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        large.write(QByteArray(33 << 20, 'a'));
        large.close();
        const struct {
            QStringList options;
            int status;
            QString error;
        } refusals[] = {
            {form({"before=@" + work.filePath("before.png")}), 400,
             "the picture after is missing (a part named after)"},
            {form({"before=@" + work.filePath("before.png"), "after=@" + work.filePath("broken.png")}), 400,
             "cannot read the picture after: "},
            {form({"before=@" + work.filePath("before.png"), "after=@" + work.filePath("before.png"), "url=x"}), 400,
             "unknown part 'url'"},
            {form({"before=@" + work.filePath("large.png"), "after=@" + work.filePath("before.png")}), 413,
             "the request is larger than 32 MiB"},
            {PostJson("{\"before\": \"" + pages.url("/v1.html").toEncoded() + "\", \"after\": \"file:///etc/passwd\"}"),
             400, "cannot take file:///etc/passwd: only http and https pages are taken"},
            {PostJson("{\"before\": \"" + pages.url("/v1.html").toEncoded() + "\", \"after\": \"" +
                      pages.url("/missing.html").toEncoded() + "\"}"),
             502, "cannot take " + pages.url("/missing.html").toString() + ": "},
            {{}, 405, "GET is not a method of /compare"},
        };
        for (const auto& refusal : refusals) {
            const Reply reply = Call(service.url("/compare"), refusal.options).reply();
            QVERIFY2(reply.status == refusal.status,
                     qPrintable(refusal.error + ": " + QString::number(reply.status) + " " + reply.body));
            QVERIFY2(reply.error().startsWith(refusal.error), qPrintable(reply.error()));
        }
    }

    void anOpenAddressNeedsAToken()
    {
        ProgramRun run(KELVORA_PROGRAM, {"--serve", "0.0.0.0:0"}, work.path());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 2);
        QCOMPARE(run.errorLines(),
                 QList<QByteArray>{"kelvora: --serve: 0.0.0.0 is not a loopback address: give --token-file, so that "
                                   "only your clients are served"});
    }
};

KELVORA_GUI_TEST_MAIN(ServiceTest)
#include "service_test.moc"
