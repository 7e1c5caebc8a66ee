/*
 * Gives the service one way to route requests, find a request's connection and write an answer,
 * whichever Qt it is built against. Each function picks its branch at compile time.
 */
#include "HttpServerSeam.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include "Exchanges.h"

namespace service {

namespace {

// HandedResponder is the parameter type the route lambda must declare so Qt accepts it: a
// reference from 6.8, an rvalue before.
constexpr bool kResponderByReference = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
using HandedResponder = std::conditional_t<kResponderByReference, QHttpServerResponder&, QHttpServerResponder&&>;

}  // namespace

void RouteEvery(QHttpServer& server, const std::vector<QString>& paths, const RequestHandler& handler)
{
    // The handler always takes an rvalue, so the responder is moved into it in both cases. This
    // single lambda serves every listed path and the missing handler.
    const auto handle = [handler](const QHttpServerRequest& request, HandedResponder responder) {
        handler(request, std::move(responder));
    };
    for (const QString& path : paths)
        server.route(path, handle);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Requests to any path not listed reach the same handler.
    server.setMissingHandler(&server, handle);
#else
    server.setMissingHandler(handle);
#endif
}

QTcpSocket* ConnectionOf(const QHttpServer& server, const QHttpServerRequest& request,
                         QHttpServerResponder& responder)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    Q_UNUSED(responder);
    // The request's peer port and address are matched against the descendant sockets of the
    // server. Null is returned when none matches, as when the connection has already closed.
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
        if (socket->peerPort() == request.remotePort() && socket->peerAddress() == request.remoteAddress())
            return socket;
    return nullptr;
#else
    Q_UNUSED(server);
    Q_UNUSED(request);
    return qobject_cast<QTcpSocket*>(responder.socket());
#endif
}

void WriteAnswer(QHttpServerResponder& responder, const Answer& answer)
{
    const auto status = QHttpServerResponder::StatusCode(answer.status);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders headers;
    headers.append(QHttpHeaders::WellKnownHeader::ContentType, answer.contentType);
    for (const auto& [name, value] : answer.headers)
        headers.append(name, value);
    responder.write(answer.body, headers, status);
#else
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", answer.contentType);
    // Here the length header is written by hand; from 6.8, the body and the header set go in a
    // single write.
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    for (const auto& [name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeBody(answer.body);
#endif
}

}  // namespace service
