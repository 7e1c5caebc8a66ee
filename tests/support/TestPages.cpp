/*
 * Serves canned HTTP answers to loopback connections on a port picked at listen time. Each
 * readyRead on a socket runs serve(), which logs the request under its path and then cuts it off,
 * delays it, parks it in held_ for releaseHeld(), or hands it to answer() at once. answer() builds
 * one whole response from the per-path tables filled beforehand and closes the connection. The
 * free functions build fixed pages and find a loopback port that refuses connections.
 */
#include "TestPages.h"

#include <QTcpSocket>
#include <QTimer>
#include <utility>

PageServer::PageServer()
{
    // Port 0 lets the system choose a free port; url() and typedAddress() read it back through
    // serverPort().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal may stand for several.
        while (QTcpSocket* socket = nextPendingConnection())
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    });
}

void PageServer::setPage(const QString& path, const QByteArray& html, const QByteArray& type)
{
    pages_[path] = html;
    types_[path] = type;
}

QUrl PageServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

QString PageServer::typedAddress(const QString& path) const
{
    return QStringLiteral("http:\\\\127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void PageServer::holdPage(const QString& path)
{
    heldPaths_.insert(path);
}

void PageServer::releaseHeld()
{
    heldPaths_.clear();
    // heldPaths_ is cleared first, so later requests for those paths are answered at once, and
    // held_ is swapped for an empty list before the parked sockets are answered in arrival order.
    for (const auto& [socket, path] : std::exchange(held_, {}))
        answer(socket, path);
}

void PageServer::serve(QTcpSocket* socket)
{
    const QByteArray request = socket->readAll();
    // words[1] is the target of a request line such as "GET /a?x=1 HTTP/1.1", so the path becomes
    // "/a"; with no space in the request the path is empty.
    const QList<QByteArray> words = request.split(' ');
    // The page is found by its path; a query tells apart addresses of one page.
    const QString path = words.size() > 1 ? QString::fromLatin1(words[1]).section('?', 0, 0) : QString();
    // Every request is logged before the choice below, dropped ones included; answer() counts
    // these entries to pick a version.
    requests_[path].append(request);
    // Drops are tested first, so a dropped path is cut off even if it is also delayed or held:
    // with a count of 2 the first two requests are aborted and the third goes on.
    if (drops_.value(path) > 0) {
        --drops_[path];
        socket->abort();
    } else if (delays_.contains(path)) {
        // The timer takes the socket as its context, so the answer is not sent if the socket is
        // destroyed first.
        QTimer::singleShot(delays_[path], socket, [this, socket, path] { answer(socket, path); });
    } else if (heldPaths_.contains(path)) {
        // Parked until releaseHeld(); heldRequests() reports how many wait.
        held_.append({socket, path});
    } else {
        answer(socket, path);
    }
}

void PageServer::answer(QTcpSocket* socket, const QString& path)
{
    const QList<QByteArray> versions = versions_.value(path);
    const bool found = pages_.contains(path) || !versions.isEmpty();
    // The version follows how many requests the path has seen: with three versions the first
    // request gets versions[0], the third versions[2], the fourth versions[0] again.
    const QByteArray body = !versions.isEmpty() ? versions[(requests_.value(path).size() - 1) % versions.size()]
                            : found             ? pages_[path]
                                                : QByteArray("not found");
    QByteArray response = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    // A redirect replaces the status line whether or not a page was found; the headers and body
    // below still follow, so a redirected path with no page carries the "not found" body.
    if (redirects_.contains(path))
        response = "HTTP/1.1 302 Found\r\nLocation: " + redirects_[path] + "\r\n";
    // Content type and caching fall back to HTML in UTF-8 and "no-store" for paths never set.
    response += "Content-Type: " + types_.value(path, "text/html; charset=utf-8") +
                "\r\nCache-Control: " + caching_.value(path, "no-store") + "\r\nConnection: close\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

QByteArray ColourBlocksPage()
{
    return R"(<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; overflow: hidden; }
div { position: absolute; width: 50%; height: 50%; }
</style></head><body>
<div style="left:0;top:0;background:#ff0000"></div>
<div style="left:50%;top:0;background:#00ff00"></div>
<div style="left:0;top:50%;background:#0000ff"></div>
<div style="left:50%;top:50%;background:#ffff00"></div>
</body></html>)";
}

QByteArray FramesPage(const QString& frame1, const QString& frame2)
{
    return QStringLiteral(R"(<!doctype html><html><body style="margin:0;background:#336699">
<iframe src="%1" width="200" height="100"></iframe>
<iframe src="%2" width="200" height="100"></iframe>
</body></html>)")
        .arg(frame1, frame2)
        .toUtf8();
}

QByteArray PlainPage(const QString& colour)
{
    return QStringLiteral("<!doctype html><html><body style=\"margin:0;background:%1\"></body></html>")
        .arg(colour)
        .toUtf8();
}

int ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // The port was free a moment ago and is closed again when probe is destroyed on return.
    return probe.serverPort();  // closed again when probe goes
}
