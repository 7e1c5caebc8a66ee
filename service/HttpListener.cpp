#include "HttpListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

namespace service {

namespace {

// Room for a request's line and headers beside its body.
constexpr qint64 kHeadRoom = 64 * 1024;
// How long a connection has to send a whole request, from its start or from
// the answer before, and how long accepting rests when descriptors run out.
constexpr int kRequestMs = 10000;
constexpr int kAcceptRestMs = 100;
// How long a connection refused for its size is still read before it closes.
constexpr int kLingerMs = 2000;

// How a request that may send pictures starts.
const QByteArray kPicturesRequest = "POST /compare";
const QByteArray kTooManyBody = "{\"error\":\"too many connections: try again shortly\"}\n";

QByteArray Refusal(const QByteArray& statusLine, const QByteArray& body, const QByteArray& moreHeaders = {})
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + moreHeaders + "Connection: close\r\n\r\n" + body;
}

// What a connection has sent since its last request, and its idleness.
class ConnectionWatch : public QObject {
    Q_OBJECT

public:
    ConnectionWatch(QTcpSocket* socket, HttpListener::BodyLimits limits, const std::function<void(qsizetype)>& tooLarge)
        : QObject(socket), socket_(socket), limits_(limits), tooLarge_(tooLarge)
    {
        deadline_.setSingleShot(true);
        deadline_.callOnTimeout(socket, &QTcpSocket::abort);
        deadline_.start(kRequestMs);
        // Before the server's own: the bytes are counted before it reads them.
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::bytesArrived);
    }

    void requestArrived()
    {
        received_ = 0;
        deadline_.stop();
    }
    void requestAnswered() { deadline_.start(kRequestMs); }

private:
    void bytesArrived()
    {
        if (received_ == 0)  // a request's start: what it may send
            limit_ = kHeadRoom + (socket_->peek(kPicturesRequest.size()) == kPicturesRequest ? limits_.pictures
                                                                                                : limits_.any);
        received_ += socket_->bytesAvailable();
        if (received_ <= limit_)
            return;
        // The server would buffer whatever comes: it hears no more of it.
        // The answer is written here, as the server has no request to answer
        // until it has all of it. What the client goes on sending is read and
        // dropped a moment longer: closing with bytes unread would reset the
        // connection, and the client would lose the answer.
        disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { socket_->skip(socket_->bytesAvailable()); });
        const QByteArray body = "{\"error\":\"the request is larger than " +
                                QByteArray::number((limit_ - kHeadRoom) >> 20) + " MiB\"}\n";
        socket_->write(Refusal("413 Payload Too Large", body));
        deadline_.stop();
        QTimer::singleShot(kLingerMs, socket_, &QTcpSocket::disconnectFromHost);
        tooLarge_(body.size());
    }

    QTcpSocket* socket_;
    HttpListener::BodyLimits limits_;
    qint64 limit_ = 0;
    std::function<void(qsizetype)> tooLarge_;
    qint64 received_ = 0;
    QTimer deadline_;
};

ConnectionWatch* WatchOf(QTcpSocket* socket)
{
    return socket ? socket->findChild<ConnectionWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

HttpListener::HttpListener(BodyLimits maxBody, int maxConnections, std::function<void(qsizetype)> tooLarge,
                           QObject* parent)
    : QTcpServer(parent), maxBody_(maxBody), maxConnections_(maxConnections), tooLarge_(std::move(tooLarge))
{
    // A crowd arriving at once is told it is too many, not left to the
    // kernel to drop and retry.
    setListenBacklogSize(SOMAXCONN);
    // The server stops accepting on any error but a passing one; out of
    // descriptors it would never accept again.
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(kAcceptRestMs, this, &QTcpServer::resumeAccepting); });
}

void HttpListener::RequestArrived(QTcpSocket* socket)
{
    if (ConnectionWatch* watch = WatchOf(socket))
        watch->requestArrived();
}

void HttpListener::RequestAnswered(QTcpSocket* socket)
{
    if (ConnectionWatch* watch = WatchOf(socket))
        watch->requestAnswered();
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    if (connections_ >= maxConnections_)
        return Refuse(int(descriptor));
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++connections_;
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    new ConnectionWatch(socket, maxBody_, tooLarge_);
    addPendingConnection(socket);
}

// Answered 503 and closed at once: a crowd that the server accepts in one
// go holds no descriptors. What the client has sent is read first, as
// closing with bytes unread would reset the connection and drop the answer.
void HttpListener::Refuse(int descriptor)
{
    char sent[4096];
    while (::recv(descriptor, sent, sizeof sent, MSG_DONTWAIT) > 0) {
    }
    static const QByteArray kAnswer = Refusal("503 Service Unavailable", kTooManyBody, "Retry-After: 1\r\n");
    ::send(descriptor, kAnswer.constData(), std::size_t(kAnswer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(descriptor);
}

}  // namespace service

#include "HttpListener.moc"
