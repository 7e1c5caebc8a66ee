#pragma once

// The service's listening socket, with what the HTTP server leaves to its
// user: a connection may send no more than a request's worth of bytes before
// its request is answered (else 413, and it is closed before the server
// buffers the rest), and may not sit idle, holding a place, for ever.

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace service {

class HttpListener : public QTcpServer {
public:
    // maxBody: the largest body a request may have; tooLarge follows each
    // connection closed for a larger one, with the size of the answer's body.
    HttpListener(qint64 maxBody, std::function<void(qsizetype bodyBytes)> tooLarge, QObject* parent = nullptr);

    // A request of socket has reached its handler: its bytes are counted
    // anew, and the connection may wait for its answer as long as it takes.
    static void RequestArrived(QTcpSocket* socket);
    // Its answer is written: idle again.
    static void RequestAnswered(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 maxBody_;
    std::function<void(qsizetype bodyBytes)> tooLarge_;
};

}  // namespace service
