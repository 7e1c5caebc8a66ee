#pragma once

// The service's HTTP side, on a thread of its own: it reads and checks the
// requests, keeps the queue, answers, logs and counts; and it still answers,
// health included, when the engine's thread hangs.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Exchanges.h"
#include "Metrics.h"
#include "Terminal.h"

class QHttpServer;
class TerminationSignals;
class QHttpServerRequest;
class QHttpServerResponder;

namespace service {

class HttpListener;
struct Exchange;

class ServiceFront : public QObject {
public:
    struct Settings {
        int jobs = 1;
        std::size_t queue = 4;
        std::chrono::milliseconds timeout{30000};  // of a request that names none
        std::chrono::milliseconds maxTimeout{30000};  // of one that names one
        std::chrono::milliseconds drainTimeout{25000};
        int maxConnections = 256;
        std::optional<QByteArray> tokenDigest;  // SHA-256 of the token clients must give
        request::RequestDefaults defaults;
    };

    // The engine's side, called on this thread: takePage hands it a job,
    // cancelPage tells it that nobody waits for one any more.
    struct PageSide {
        std::function<void(PageJob)> takePage;
        std::function<void(std::uint64_t id)> cancelPage;
    };

    // end, once the service has drained; endNow, on a second signal, ends
    // the program at once, whatever the engine's thread does.
    ServiceFront(Settings settings, const EngineState& engine, headless::Terminal& terminal, PageSide pages,
                 std::function<void()> end, std::function<void()> endNow);
    ~ServiceFront() override;

    // Of this object's thread, like everything below.
    // Starts listening on host:port; says why it cannot.
    std::optional<std::string> listen(const std::string& host, int port);
    std::string address() const;  // http://HOST:PORT
    // On this thread, so that a stop is heard whatever the engine's does:
    // SIGTERM or SIGINT stops, a second one stops at once.
    void watchSignals();
    void setReady() { ready_ = true; }
    // No new request is taken; those taken finish within the drain's time,
    // then the service ends.
    void stop();
    // Every request still waiting is answered so, and the program ends now.
    void stopNow();
    // From the engine's side: a job's answer, and a place it held freed.
    void answered(std::uint64_t id, Answer answer);
    void freed();

private:
    using ExchangePtr = std::shared_ptr<Exchange>;
    struct Waiting {
        ExchangePtr exchange;
        PageJob job;  // its time-out counts from the request's arrival
    };

    void serve(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    // Why a request may come from a page of another site, or through a name
    // that is not this service's (a page's DNS rebinding): or nothing.
    std::optional<std::string> foreignness(const QHttpServerRequest& request) const;
    // Its client went: nothing is taken for it, or what is stops.
    void clientLeft(std::uint64_t id);
    void takePage(const ExchangePtr& exchange, const QHttpServerRequest& request);
    bool hasToken(const QHttpServerRequest& request) const;
    void start(Waiting waiting);
    void startWaiting();
    // A request's time counts from its arrival: one whose time ran out in
    // the queue is answered so and never started, and one that the engine's
    // side has not answered in time is answered so too.
    void expireLate();
    void endWhenDrained();
    // The requests waiting and taken, answered 503 with why.
    void answerAll(const std::string& why);
    // Once: the answers written out, then the program told to end.
    void end();
    Answer health() const;
    Answer readiness() const;
    bool engineHangs() const;
    Gauges gauges() const;
    void answer(Exchange& exchange, Answer answer);
    // A request answered, in the counts and in the log.
    void note(const std::string& method, const std::string& route, const std::string& url, qint64 queueMs,
              int status, double seconds, qsizetype bytes);
    // What is written to the clients reaches them before the program ends.
    void flushAnswers();

    Settings settings_;
    const EngineState& engine_;
    headless::Terminal& terminal_;
    PageSide pages_;
    std::function<void()> end_;
    std::function<void()> endNow_;
    std::unique_ptr<TerminationSignals> signals_;
    QHttpServer* server_;
    HttpListener* listener_ = nullptr;
    std::vector<QByteArray> ownHosts_;  // the names a request's Host may give; none: any
    Metrics metrics_;
    std::deque<Waiting> waiting_;
    std::map<std::uint64_t, Waiting> taken_;  // by the engine's side, by job
    std::uint64_t lastJob_ = 0;
    int placesHeld_ = 0;  // by jobs taken, their answers and browsers still forgetting
    bool ready_ = false;
    bool draining_ = false;
    bool ended_ = false;
    QTimer* lateSweep_;
};

}  // namespace service
