#pragma once

// Pages for the browser engine, served from 127.0.0.1 by a small HTTP server
// that runs on the test's own event loop.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

class PageServer : public QTcpServer {
public:
    PageServer();
    void setPage(const QString& path, const QByteArray& html, const QByteArray& type = "text/html; charset=utf-8");
    // Answers for path say so instead of "no-store".
    void setCaching(const QString& path, const QByteArray& cacheControl) { caching_[path] = cacheControl; }
    // Requests for path are sent on to location (302 Found).
    void setRedirect(const QString& path, const QByteArray& location) { redirects_[path] = location; }
    // Requests for path get no answer until releaseHeld(): a page still loading.
    void holdPage(const QString& path);
    int heldRequests() const { return int(held_.size()); }
    void releaseHeld();
    // Each request for path gets the next of versions, round and round: a
    // page that changes at every load.
    void setVersions(const QString& path, const QList<QByteArray>& versions) { versions_[path] = versions; }
    // Requests for path are answered ms late: a slow resource.
    void delayPage(const QString& path, int ms) { delays_[path] = ms; }
    // The next count requests for path are cut off unanswered: a network
    // failure that passes.
    void dropRequests(const QString& path, int count) { drops_[path] = count; }
    QUrl url(const QString& path) const;
    // The requests for path so far, whole (request line and headers).
    QList<QByteArray> requestsFor(const QString& path) const { return requests_.value(path); }
    // The address as the user types it, with backslashes after the scheme.
    QString typedAddress(const QString& path) const;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QHash<QString, QByteArray> pages_;
    QHash<QString, QList<QByteArray>> versions_;
    QHash<QString, QByteArray> types_;
    QHash<QString, QByteArray> caching_;
    QSet<QString> heldPaths_;
    QHash<QString, int> drops_;
    QHash<QString, int> delays_;
    QHash<QString, QByteArray> redirects_;
    QList<QPair<QTcpSocket*, QString>> held_;
    QHash<QString, QList<QByteArray>> requests_;
};

// A loopback port with nobody listening: a connection there is refused.
int ClosedPort();

// A page of four coloured blocks filling the viewport: red, green / blue, yellow.
QByteArray ColourBlocksPage();
// A page with two iframes.
QByteArray FramesPage(const QString& frame1, const QString& frame2);
QByteArray PlainPage(const QString& colour);
