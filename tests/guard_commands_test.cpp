// The network guard around the real program: pages served from 127.0.0.1
// (allowed with --allow-net), and a server on 127.0.0.2, loopback too, that
// stands for what lies inside a network: it counts every connection, and
// must count none while the guard is on.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support/GuiTestMain.h"
#include "support/ProgramRun.h"
#include "support/TestPages.h"

namespace {

// Counts the connections made to it, and answers each with a small page.
class ForbiddenServer : public QTcpServer {
public:
    explicit ForbiddenServer(quint16 port = 0)
    {
        listen(QHostAddress(QStringLiteral("127.0.0.2")), port);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++hits;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n"
                                  "Connection: close\r\n\r\ninside");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.2:%1%2").arg(serverPort()).arg(path);
    }
    int hits = 0;
};

// Aims at the forbidden server in every way a page can: an image, a frame,
// fetch, a WebSocket and a form's post; done once fetch and the socket
// have failed.
QByteArray PartsPage(const QString& inside)
{
    return QStringLiteral(R"(<!doctype html><body style="margin:0;background:#00ff00">
<img src="%1/image.png"><iframe src="%1/frame.html"></iframe><iframe name="sink"></iframe>
<form method="post" action="%1/form" target="sink"><input name="a" value="b"></form>
<script>
document.forms[0].submit();
const socket = new Promise((resolve) => {
  const ws = new WebSocket('%2/socket');
  ws.onclose = ws.onerror = ws.onopen = resolve;
});
Promise.allSettled([fetch('%1/fetch'), socket]).then(() => { window.done = true; });
</script>)")
        .arg(inside, QString(inside).replace(QStringLiteral("http:"), QStringLiteral("ws:")))
        .toUtf8();
}

// A name server on 127.0.0.1:53 for one name, which it first says is
// 127.0.0.1 and then 127.0.0.2 (with no time to live): a name rebound
// between the check and the connection.
class RebindingNameServer : public QUdpSocket {
public:
    explicit RebindingNameServer(const QByteArray& name) : name_(name)
    {
        bind(QHostAddress::LocalHost, 53);
        connect(this, &QUdpSocket::readyRead, this, [this] {
            while (hasPendingDatagrams()) {
                const QNetworkDatagram query = receiveDatagram();
                writeDatagram(query.makeReply(answer(query.data())));
            }
        });
    }

private:
    QByteArray answer(const QByteArray& query)
    {
        constexpr int kHeader = 12;
        QByteArray name;
        int at = kHeader;
        while (at < query.size() && query[at] != 0) {
            const int length = quint8(query[at]);
            name += (name.isEmpty() ? "" : ".") + query.mid(at + 1, length);
            at += length + 1;
        }
        const int questionEnd = at + 5;  // the root label, type and class
        if (questionEnd > query.size())
            return {};
        const bool ours = name.compare(name_, Qt::CaseInsensitive) == 0;
        const bool addressQuery = query[at + 1] == 0 && query[at + 2] == 1;  // A
        QByteArray reply = query.left(questionEnd);
        reply[2] = char(0x81);  // a response, recursion desired and available,
        reply[3] = char(ours ? 0x80 : 0x83);  // no error, or no such name
        reply[6] = 0;
        reply[7] = char(ours && addressQuery ? 1 : 0);
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        if (ours && addressQuery) {
            const char last = ++addressAnswers_ == 1 ? 1 : 2;
            reply += QByteArray("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x00\x00\x04\x7f\x00\x00", 15) + last;
        }
        return reply;
    }

    QByteArray name_;
    int addressAnswers_ = 0;
};

}  // namespace

class GuardCommandsTest : public QObject {
    Q_OBJECT

private:
    PageServer server;
    ForbiddenServer inside;
    std::optional<QTemporaryDir> work;

    QStringList guarded(QStringList arguments) const
    {
        return arguments << "--guard" << "--allow-net" << "127.0.0.1/32";
    }

    // Runs a list of the addresses and answers its report's lines by address.
    QHash<QString, QJsonObject> listRun(const QStringList& addresses, const QStringList& options)
    {
        const QString list = work->filePath("list.txt");
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(addresses.join('\n').toUtf8() + "\n");
        file.close();
        ProgramRun run(KELVORA_PROGRAM, QStringList{"--snapshot", "-i", list, "-o", work->filePath("out")} + options,
                       work->path());
        if (!run.finish(120000))
            return {};
        QHash<QString, QJsonObject> lines;
        QFile report(work->filePath("out/report.jsonl"));
        if (!report.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : report.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty())
                lines.insert(object.value("url").toString(), object);
        }
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        QVERIFY2(inside.isListening(), "no server on 127.0.0.2");
        server.setPage("/parts.html", PartsPage(inside.url(QString())));
        const QString scriptRedirect = QStringLiteral("<!doctype html><script>location.href = '%1';</script>");
        server.setPage("/script-redirect.html", scriptRedirect.arg(inside.url()).toUtf8());
        server.setRedirect("/redirect", inside.url().toUtf8());
    }

    void init()
    {
        work.emplace();
        inside.hits = 0;
    }

    // However the address is written, and after whatever redirect.
    void thePageItselfIsRefused()
    {
        const QString port = QString::number(inside.serverPort());
        const QString loopback = QStringLiteral("127.0.0.2 is a loopback address");
        const QStringList forms{
            "http://127.0.0.2:" + port + "/", "HTTP://127.0.0.2:" + port + "/a", "http://2130706434:" + port + "/b",
            "http://0x7f.0.0.2:" + port + "/c", "http://0177.0.0.2:" + port + "/d", "http://127.2:" + port + "/e",
            "http://[::ffff:127.0.0.2]:" + port + "/f", "http://127.0.0.2.:" + port + "/g",
            server.url("/redirect").toString(), server.url("/script-redirect.html").toString()};
        const auto lines = listRun(forms + QStringList{"file:///etc/hostname", "data:text/html,hello"},
                                   guarded({"--timeout", "20"}));
        for (const QString& form : forms) {
            const QString error = lines.value(form).value("error").toString();
            QVERIFY2(error.startsWith("refused ") && error.endsWith(loopback), qPrintable(form + ": " + error));
        }
        for (const QString other : {"file:///etc/hostname", "data:text/html,hello"})
            QCOMPARE(lines.value(other).value("error").toString(),
                     "refused " + other + ": only http and https pages are taken");
        QCOMPARE(inside.hits, 0);

        ProgramRun one(KELVORA_PROGRAM, guarded({"--snapshot", inside.url(), "-o", work->filePath("one.jpg")}),
                       work->path());
        QVERIFY(one.finish());
        QCOMPARE(one.exitCode(), 1);
        QCOMPARE(one.errorLines(), QList<QByteArray>{("kelvora: refused " + inside.url() + ": " + loopback).toUtf8()});
        QVERIFY(!QFile::exists(work->filePath("one.jpg")));
        QCOMPARE(inside.hits, 0);
    }

    // Its parts are not loaded, and the page is still taken; without the
    // guard every one of them reaches the server.
    void partsOfAPageAreRefused()
    {
        const QString page = server.url("/parts.html").toString();
        const QStringList wait{"--wait-js", "window.done === true", "--timeout", "20"};
        const QJsonObject line = listRun({page}, guarded(wait)).value(page);
        QCOMPARE(line.value("status").toString(), QStringLiteral("ok"));
        QVERIFY2(line.value("refused").toInt() >= 5, qPrintable(QJsonDocument(line).toJson()));
        QVERIFY(line.value("first_refused").toString().endsWith(": 127.0.0.2 is a loopback address"));
        QCOMPARE(inside.hits, 0);

        work.emplace();
        QCOMPARE(listRun({page}, wait).value(page).value("status").toString(), QStringLiteral("ok"));
        QVERIFY2(inside.hits >= 5, qPrintable(QString::number(inside.hits)));
    }

    // The page never answered: the guard could not reach it. That is the
    // network failing, said as such, and worth another try.
    void whatTheGuardCannotReachIsNamed()
    {
        const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
        const QJsonObject line = listRun({closed}, guarded({"--retries", "1"})).value(closed);
        QCOMPARE(line.value("error").toString(), "cannot connect to " + closed.chopped(1) + ": Connection refused");
        QVERIFY(line.value("http_status").isNull());
        QCOMPARE(line.value("attempts").toInt(), 2);
    }

    // A host name the machine resolves to the inside, in a mount namespace of
    // the run's own whose hosts file says so.
    void aNameThatResolvesInside()
    {
        if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("needs root and unshare for a hosts file of the run's own");
        const QString hosts = work->filePath("hosts");
        QFile file(hosts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.2 inside.test\n");
        file.close();
        const QString address = QStringLiteral("http://inside.test:%1/").arg(inside.serverPort());
        const QStringList command = guarded({KELVORA_PROGRAM, "--snapshot", address, "-o", work->filePath("x.jpg")});
        const QStringList inNamespace{"--mount", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts};
        ProgramRun run("unshare", inNamespace + command, work->path());
        QVERIFY(run.finish());
        QCOMPARE(run.errorLines(),
                 QList<QByteArray>{("kelvora: refused " + address + ": 127.0.0.2 is a loopback address").toUtf8()});
        QCOMPARE(inside.hits, 0);
    }

    // Each connection resolves the name again, and goes to the address it
    // checked: the page's first request reaches it on 127.0.0.1, those that
    // follow are refused once the name says 127.0.0.2.
    void aNameRebindsInside()
    {
        if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("needs root and unshare for a name server of the run's own");
        RebindingNameServer names("rebind.test");
        if (names.state() != QAbstractSocket::BoundState)
            QSKIP("port 53 of 127.0.0.1 is taken");
        ForbiddenServer samePort(server.serverPort());
        QVERIFY(samePort.isListening());
        const QString resolver = work->filePath("resolv.conf");
        QFile file(resolver);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("nameserver 127.0.0.1\noptions attempts:1 timeout:2\n");
        file.close();
        server.setPage("/rebind.html", "<!doctype html><body style='background:#00ff00'><script>"
                                       "fetch('/again').finally(() => { window.done = true; });</script>");
        const QString address = QStringLiteral("http://rebind.test:%1/rebind.html").arg(server.serverPort());
        const QString list = work->filePath("list.txt");
        QFile listFile(list);
        QVERIFY(listFile.open(QIODevice::WriteOnly));
        listFile.write(address.toUtf8() + "\n");
        listFile.close();
        const QStringList command = guarded({KELVORA_PROGRAM, "--snapshot", "-i", list, "-o", work->filePath("out"),
                                             "--wait-js", "window.done === true", "--timeout", "20"});
        const QStringList inNamespace{"--mount", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                      resolver};
        ProgramRun run("unshare", inNamespace + command, work->path());
        QVERIFY(run.finish(120000));
        QFile report(work->filePath("out/report.jsonl"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QJsonObject line = QJsonDocument::fromJson(report.readLine()).object();
        QCOMPARE(line.value("status").toString(), QStringLiteral("ok"));
        QVERIFY2(line.value("refused").toInt() >= 1, qPrintable(QJsonDocument(line).toJson()));
        QVERIFY(line.value("first_refused").toString().endsWith(": 127.0.0.2 is a loopback address"));
        QCOMPARE(samePort.hits, 0);
    }
};

KELVORA_GUI_TEST_MAIN(GuardCommandsTest)
#include "guard_commands_test.moc"
