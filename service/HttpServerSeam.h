#pragma once

// What the service needs of Qt's HTTP server, the same on every Qt it is
// built with. Qt 6.4 hands a handler its responder as an rvalue, shows the
// responder's socket and writes an answer's headers one by one; from 6.8 the
// responder comes by reference, has no socket to show (the request names
// its peer instead), and an answer's headers go as one set.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

namespace service {

struct Answer;

using RequestHandler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)>;

// Hands every request to handler: those to paths, and any other.
void RouteEvery(QHttpServer& server, const std::vector<QString>& paths, const RequestHandler& handler);

// The connection, among server's, that the request came on.
QTcpSocket* ConnectionOf(const QHttpServer& server, const QHttpServerRequest& request,
                         QHttpServerResponder& responder);

// Writes the answer, its length counted.
void WriteAnswer(QHttpServerResponder& responder, const Answer& answer);

}  // namespace service
