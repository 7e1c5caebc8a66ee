#include "HttpListener.h"

#include <QTimer>

namespace service {

namespace {

// Room for a request's line and headers beside its body.
constexpr qint64 kHeadRoom = 64 * 1024;
// A connection that sends nothing for this long, and waits for no answer, goes.
constexpr int kIdleMs = 60000;

// Written here: the server has no request to answer until it has all of it.
QByteArray TooLarge()
{
    const QByteArray body = "{\"error\": \"the request is larger than 1 MiB\"}";
    return "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// What a connection has sent since its last request, and its idleness.
class ConnectionWatch : public QObject {
    Q_OBJECT

public:
    ConnectionWatch(QTcpSocket* socket, qint64 limit) : QObject(socket), socket_(socket), limit_(limit)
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
    }

    QTcpSocket* socket_;
    qint64 limit_;
    qint64 received_ = 0;
    bool answering_ = false;
    QTimer idle_;
};

ConnectionWatch* WatchOf(QTcpSocket* socket)
{
    return socket ? socket->findChild<ConnectionWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

HttpListener::HttpListener(qint64 maxBody, QObject* parent) : QTcpServer(parent), maxBody_(maxBody) {}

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
    new ConnectionWatch(socket, maxBody_ + kHeadRoom);
    addPendingConnection(socket);
}

}  // namespace service

#include "HttpListener.moc"
