#pragma once

// The service's listening socket, with what the HTTP server leaves to its
// user: so many connections at once, those past them answered 503 and
// closed; a connection may send no more than a request's worth of bytes
// before its request is answered (else 413, and it is closed before the
// server buffers the rest), and must have sent the whole request within a
// while of its start or of the answer before, or it goes: a client that
// sends a byte now and then holds no place for long. Out of descriptors, it
// listens again a moment later.

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace service {

class HttpListener : public QTcpServer {
public:
    // The largest body a request may have, and one that sends pictures to
    // compare (a POST to /compare).
    struct BodyLimits {
        qint64 any;
        qint64 pictures;
    };

    // tooLarge follows each connection closed for a larger body, with the
    // size of the answer's body.
    HttpListener(BodyLimits maxBody, int maxConnections, std::function<void(qsizetype bodyBytes)> tooLarge,
                 QObject* parent = nullptr);

    // A request of socket has reached its handler: its bytes are counted
    // anew, and the connection may wait for its answer as long as it takes.
    static void RequestArrived(QTcpSocket* socket);
    // Its answer is written: idle again.
    static void RequestAnswered(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static void Refuse(int descriptor);

    BodyLimits maxBody_;
    int maxConnections_;
    int connections_ = 0;
    std::function<void(qsizetype bodyBytes)> tooLarge_;
};

}  // namespace service
