#include "HttpListener.h"

#include <QTimer>

namespace service {

namespace {

// Room for a request's line and headers beside its body.
constexpr qint64 kHeadRoom = 64 * 1024;
// A connection that sends nothing for this long, and waits for no answer, goes.
constexpr int kIdleMs = 60000;

// Written here: the server has no request to answer until it has all of it.
const QByteArray kTooLargeBody = "{\"error\":\"the request is larger than 1 MiB\"}\n";

QByteArray TooLarge()
{
    return "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(kTooLargeBody.size()) + "\r\nConnection: close\r\n\r\n" + kTooLargeBody;
}

// What a connection has sent since its last request, and its idleness.
class ConnectionWatch : public QObject {
    Q_OBJECT

public:
    ConnectionWatch(QTcpSocket* socket, qint64 limit, const std::function<void(qsizetype)>& tooLarge)
        : QObject(socket), socket_(socket), limit_(limit), tooLarge_(tooLarge)
    {
        idle_.setSingleShot(true);
        idle_.callOnTimeout(socket, &QTcpSocket::abort);
        idle_.start(kIdleMs);
        // Before the server's own: the bytes are counted before it reads them.
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::bytesArrived);
    }

    void requestArrived()
    {
        received_ = 0;
        answering_ = true;
        idle_.stop();
    }
    void requestAnswered()
    {
        answering_ = false;
        idle_.start(kIdleMs);
    }

private:
    void bytesArrived()
    {
        if (!answering_)
            idle_.start(kIdleMs);
        received_ += socket_->bytesAvailable();
        if (received_ <= limit_)
            return;
        // The server would buffer whatever comes: it hears no more of it.
        disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
        socket_->write(TooLarge());
        socket_->disconnectFromHost();
        tooLarge_(kTooLargeBody.size());
    }

    QTcpSocket* socket_;
    qint64 limit_;
    std::function<void(qsizetype)> tooLarge_;
    qint64 received_ = 0;
    bool answering_ = false;
    QTimer idle_;
};

ConnectionWatch* WatchOf(QTcpSocket* socket)
{
    return socket ? socket->findChild<ConnectionWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

HttpListener::HttpListener(qint64 maxBody, std::function<void(qsizetype)> tooLarge, QObject* parent)
    : QTcpServer(parent), maxBody_(maxBody), tooLarge_(std::move(tooLarge))
{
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
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ConnectionWatch(socket, maxBody_ + kHeadRoom, tooLarge_);
    addPendingConnection(socket);
}

}  // namespace service

#include "HttpListener.moc"
