/*
 * The service's HTTP front: it routes six paths, refuses requests whose Host, Origin or fetch site
 * are foreign, reads page requests from a query, a JSON body or a form of two pictures, and hands
 * them to the page side as PageJobs. At most settings_.jobs places are held at once. Past that,
 * requests wait in a queue of settings_.queue, and past the queue they get 429. Each request lives
 * in a shared Exchange, first in waiting_ and then in taken_, until answered brings its answer,
 * the sweep times it out, its client leaves or the service stops; freed gives a place back and
 * starts the next waiting request. Stopping refuses new pages and ends once nothing waits and no
 * place is held, or after the drain timeout. Every answer is logged as one JSON line and counted
 * in the metrics.
 */
#include "ServiceFront.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <csignal>

#include "HttpListener.h"
#include "FormParts.h"
#include "HttpServerSeam.h"
#include "TerminationSignals.h"

namespace service {

namespace {

// 1 << 20 is 1,048,576 bytes: JSON bodies past it get 413 in takePage, and the listener is given
// it together with the pictures' limit.
constexpr qint64 kMaxBody = 1 << 20;
// Two pictures of whole pages, sent to be compared.
constexpr qint64 kMaxPicturesBody = 32 << 20;
// expireLate runs every 50 ms, but only while a request waits or is taken, so a timeout is seen at
// most about 50 ms late.
constexpr int kSweepMs = 50;
// Sent as Retry-After with each 429.
constexpr int kRetryAfterSeconds = 1;
// The engine's thread beats every second: this long without a beat, it hangs.
constexpr std::int64_t kHangMs = 10000;
// What the engine's side may take past a request's time to hand its answer over.
constexpr auto kHandOverGrace = std::chrono::seconds(1);
// One budget for the whole flush, shared by all sockets, not granted per socket.
constexpr int kFlushMs = 2000;


// The name used in the log and in 405 messages; a method not among these seven is logged as OTHER.
std::string MethodName(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    for (const auto& [known, name] : {std::pair(Method::Get, "GET"), {Method::Post, "POST"}, {Method::Head, "HEAD"},
                                      {Method::Put, "PUT"}, {Method::Delete, "DELETE"}, {Method::Options, "OPTIONS"},
                                      {Method::Patch, "PATCH"}})
        if (method == known)
            return name;
    return "OTHER";
}

// "Multipart/Form-Data; boundary=x" gives "multipart/form-data"; a missing header gives an empty
// name, which matches no accepted type.
QByteArray MediaType(const QByteArray& contentType)
{
    return contentType.split(';').front().trimmed().toLower();
}

// Only page routes reach this: "/record" and "/compare" map to their own routes, and anything else
// maps to Snapshot.
request::Route RouteOf(const std::string& route)
{
    using request::Route;
    return route == "/record" ? Route::Record : route == "/compare" ? Route::Compare : Route::Snapshot;
}

// The two pictures of a comparison sent as a form: its parts before and after.
std::variant<std::pair<QByteArray, QByteArray>, std::string> PicturesSent(const QHttpServerRequest& request)
{
    const QByteArray& body = request.body();
    const auto read = request::ReadFormParts(std::string_view(body.constData(), std::size_t(body.size())),
                                             request.value("content-type").toStdString());
    // A form that cannot be read is passed on as its reason and becomes a 400.
    if (const auto* refused = std::get_if<std::string>(&read))
        return *refused;
    const request::FormParts& parts = std::get<request::FormParts>(read);
    // A part with any other name is refused before the two expected parts are looked for.
    for (const auto& [name, content] : parts)
        if (name != "before" && name != "after")
            return "unknown part '" + name + "': a comparison takes the pictures before and after";
    // Both parts are required, and the first one missing is named in the refusal.
    for (const char* name : {"before", "after"})
        if (!parts.contains(name))
            return "the picture " + std::string(name) + " is missing (a part named " + name + ")";
    // Copies the part out, since the string_view points into the request's body.
    const auto bytes = [&](const char* name) {
        const std::string_view content = parts.find(name)->second;
        return QByteArray(content.data(), qsizetype(content.size()));
    };
    return std::pair(bytes("before"), bytes("after"));
}

// Logged with nginx's status for it; nobody reads the answer.
Answer ClientGone()
{
    return ErrorAnswer(499, "the client went before its page was taken");
}

std::string Seconds(std::chrono::milliseconds time)
{
    // 2500 ms gives "2.5", and 30000 ms gives "30".
    return QString::number(double(time.count()) / 1000).toStdString();
}

// The log is read by more people than the client who wrote the address: a
// user name and password in it stay out.
std::string AsLogged(const std::string& address)
{
    const QUrl url(QString::fromStdString(address));
    return url.userInfo().isEmpty() ? address : url.adjusted(QUrl::RemoveUserInfo).toString().toStdString();
}

}  // namespace

// A request being answered, kept past its handler while its page is taken.
// The client may go meanwhile: its socket is then gone too.
struct Exchange {
    // The clock starts here, so queueMs and the logged time both count from the request's arrival.
    Exchange(QHttpServerResponder&& its, QTcpSocket* connection, std::string methodName, std::string routeName)
        : responder(std::move(its)), socket(connection), method(std::move(methodName)), route(std::move(routeName))
    {
        clock.start();
    }
    QHttpServerResponder responder;
    // Becomes null once the socket is deleted; answer and startWaiting check it before writing or
    // starting.
    QPointer<QTcpSocket> socket;
    QElapsedTimer clock;  // from its arrival
    std::string method;
    std::string route;
    std::string url;  // of the page asked for
    // Stays 0 for requests answered without being started, such as refusals and health checks.
    qint64 queueMs = 0;
};

ServiceFront::ServiceFront(Settings settings, const EngineState& engine, headless::Terminal& terminal, PageSide pages,
                           std::function<void()> end, std::function<void()> endNow)
    : settings_(std::move(settings)), engine_(engine), terminal_(terminal), pages_(std::move(pages)),
      end_(std::move(end)), endNow_(std::move(endNow)), server_(new QHttpServer(this)), lateSweep_(new QTimer(this))
{
    // All six paths go to serve; the sweep timer is only made here, and it starts once a request
    // waits or is taken.
    RouteEvery(*server_, {"/snapshot", "/record", "/compare", "/healthz", "/readyz", "/metrics"},
               [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                   serve(request, std::move(responder));
               });
    lateSweep_->callOnTimeout(this, &ServiceFront::expireLate);
}

ServiceFront::~ServiceFront() = default;

std::optional<std::string> ServiceFront::listen(const std::string& host, int port)
{
    // A request cut off before it was whole: its method and route are unknown.
    auto* listener = new HttpListener(
        {kMaxBody, kMaxPicturesBody}, settings_.maxConnections, [this](qsizetype bytes) { note("", "other", "", 0, 413, 0, bytes); },
        server_);
    const QHostAddress address(QString::fromStdString(host));
    // On failure the listener is deleted and never bound, and the error text is returned; on
    // success the result is empty.
    if (!listener->listen(address, quint16(port))) {
        const std::string reason = listener->errorString().toStdString();
        delete listener;
        return reason;
    }
    listener_ = listener;
    server_->bind(listener);
    // On every address of the machine, the service is reached by any of its
    // names (and a token is needed there).
    const bool everyAddress = address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
                              address == QHostAddress::AnyIPv6;
    // Only on one given address are Host names checked; on any address ownHosts_ stays empty, and
    // foreignness then skips the Host check.
    if (!everyAddress) {
        // serverPort is the port actually bound, which differs from port when port 0 lets the
        // system pick one.
        const QByteArray withPort = ":" + QByteArray::number(listener->serverPort());
        const QByteArray name = address.protocol() == QAbstractSocket::IPv6Protocol
                                    ? "[" + address.toString().toLatin1() + "]"
                                    : address.toString().toLatin1();
        ownHosts_ = {name, name + withPort, "localhost", "localhost" + withPort};
    }
    return {};
}

std::string ServiceFront::address() const
{
    // Needs a successful listen, since listener_ is only set then.
    const QHostAddress host = listener_->serverAddress();
    const QString name =
        host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString() + "]" : host.toString();
    return "http://" + name.toStdString() + ":" + std::to_string(listener_->serverPort());
}

void ServiceFront::watchSignals()
{
    signals_ = std::make_unique<TerminationSignals>(std::vector<int>{SIGTERM, SIGINT});
    // The first signal drains, and a second one during the drain stops at once.
    connect(signals_.get(), &TerminationSignals::received, this, [this] { draining_ ? stopNow() : stop(); });
}

void ServiceFront::stop()
{
    draining_ = true;
    // Whatever is still waiting or taken when the drain timeout fires gets a 503, then end runs;
    // end's guard keeps a drain that finished earlier from ending twice.
    QTimer::singleShot(settings_.drainTimeout, this, [this] {
        answerAll("the service stopped before the page was taken");
        end();
    });
    endWhenDrained();
}

void ServiceFront::stopNow()
{
    answerAll("the service stopped at once");
    flushAnswers();
    endNow_();
}

void ServiceFront::answerAll(const std::string& why)
{
    // std::exchange empties waiting_ and taken_ before the answers go out, so the containers are
    // already empty while they are answered.
    for (Waiting& waiting : std::exchange(waiting_, {}))
        answer(*waiting.exchange, ErrorAnswer(503, why));
    // Places held by taken jobs are not given back here: placesHeld_ only falls in freed.
    for (auto& [id, taken] : std::exchange(taken_, {}))
        answer(*taken.exchange, ErrorAnswer(503, why));
}

void ServiceFront::endWhenDrained()
{
    // Checked after each change that could empty the queue or free a place, and only while
    // draining.
    if (draining_ && waiting_.empty() && placesHeld_ == 0)
        end();
}

void ServiceFront::end()
{
    // Both the drain timer and endWhenDrained can call this, and ended_ lets only the first call
    // through.
    if (std::exchange(ended_, true))
        return;
    // Pending answers are written out before end_ runs.
    flushAnswers();
    end_();
}

void ServiceFront::serve(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    const std::string path = request.url().path().toStdString();
    QTcpSocket* connection = ConnectionOf(*server_, request, responder);
    auto exchange = std::make_shared<Exchange>(std::move(responder), connection, MethodName(request.method()),
                                               RouteLabel(path));
    HttpListener::RequestArrived(exchange->socket);
    // The Host and Origin check comes before routing, so a foreign request gets 403 even on an
    // unknown path.
    if (const auto foreign = foreignness(request))
        return answer(*exchange, ErrorAnswer(403, *foreign));
    const std::string& route = exchange->route;
    const bool isGet = request.method() == QHttpServerRequest::Method::Get;
    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    // RouteLabel gives "other" for any path outside the six routes.
    if (route == "other")
        return answer(*exchange, ErrorAnswer(404, "no such route: " + path));
    const bool postOnly = route == "/record" || route == "/compare";
    // Snapshot takes GET or POST, record and compare only POST, and the three checks only GET; for
    // example, GET /record gets 405 with "Allow: POST".
    const bool allowed = route == "/snapshot" ? isGet || isPost : postOnly ? isPost : isGet;
    if (!allowed) {
        Answer refusal = ErrorAnswer(405, exchange->method + " is not a method of " + route);
        refusal.headers.emplace_back("Allow", route == "/snapshot" ? "GET, POST" : postOnly ? "POST" : "GET");
        return answer(*exchange, std::move(refusal));
    }
    if (route == "/healthz")
        return answer(*exchange, health());
    if (route == "/readyz")
        return answer(*exchange, readiness());
    // The metrics are text in the exposition format of version 0.0.4.
    if (route == "/metrics")
        return answer(*exchange, {200, QByteArray::fromStdString(metrics_.text(gauges())),
                                  "text/plain; version=0.0.4; charset=utf-8", {}});
    takePage(exchange, request);
}

std::optional<std::string> ServiceFront::foreignness(const QHttpServerRequest& request) const
{
    // Without a Host a request comes from no browser (HTTP/1.0 probes).
    const QByteArray host = request.value("host").toLower();
    if (!ownHosts_.empty() && !host.isEmpty() &&
        std::find(ownHosts_.begin(), ownHosts_.end(), host) == ownHosts_.end())
        return "Host '" + host.toStdString() + "' is not this service's address";
    const QByteArray origin = request.value("origin").toLower();
    if (!origin.isEmpty() && origin != "http://" + host)
        return "requests from the pages of another site are refused: Origin " + origin.toStdString();
    // An <img> or a link of another site's page, which sends no Origin.
    if (request.value("sec-fetch-site").toLower() == "cross-site")
        return std::string("requests from the pages of another site are refused");
    return std::nullopt;
}

// A page asked for: checked, then started, queued or refused.
void ServiceFront::takePage(const ExchangePtr& exchange, const QHttpServerRequest& request)
{
    // While draining, pages are refused before the token is even checked.
    if (draining_)
        return answer(*exchange, ErrorAnswer(503, "the service is stopping"));
    // A token is only asked for when a digest is configured.
    if (settings_.tokenDigest && !hasToken(request)) {
        Answer refusal = ErrorAnswer(401, "a token is needed: Authorization: Bearer TOKEN");
        refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
        return answer(*exchange, std::move(refusal));
    }
    const request::Route route = RouteOf(exchange->route);
    PageJob job;
    // The id is given before the request is read, so refused requests use up ids too.
    job.id = ++lastJob_;
    job.route = route;
    const QByteArray mediaType = MediaType(request.value("content-type"));
    request::CaptureRequestOrError read;
    // A compare sent as a form carries its own pictures; its capture request stays empty.
    if (route == request::Route::Compare && mediaType == "multipart/form-data") {
        auto pictures = PicturesSent(request);
        if (const auto* refused = std::get_if<std::string>(&pictures))
            return answer(*exchange, ErrorAnswer(400, *refused));
        std::tie(job.before, job.after) = std::move(std::get<0>(pictures));
        read = request::CaptureRequest{};
    } else if (request.method() == QHttpServerRequest::Method::Post) {
        // Only JSON bodies are held to 1 MiB here, while a compare's form may reach the listener's
        // larger limit.
        if (request.body().size() > kMaxBody)
            return answer(*exchange, ErrorAnswer(413, "the request is larger than 1 MiB"));
        if (mediaType != "application/json")
            return answer(*exchange, ErrorAnswer(415, route == request::Route::Compare
                                                          ? "the body is not JSON (Content-Type: application/json) "
                                                            "nor pictures (multipart/form-data)"
                                                          : "the body is not JSON (Content-Type: application/json)"));
        read = request::ReadJsonRequest(request.body().toStdString(), route, settings_.defaults);
    } else {
        // GET reads the query still percent-encoded.
        read = request::ReadQueryRequest(request.url().query(QUrl::FullyEncoded).toStdString(), route, settings_.defaults);
    }
    if (const auto* refused = std::get_if<std::string>(&read))
        return answer(*exchange, ErrorAnswer(400, *refused));
    job.request = std::move(std::get<request::CaptureRequest>(read));
    exchange->url = AsLogged(job.request.url);
    // The requested timeout or the default, capped at the maximum: asking for 120 s with a 60 s
    // maximum gives 60 s.
    job.timeout = std::min(job.request.timeout.value_or(settings_.timeout), settings_.maxTimeout);
    Waiting waiting{exchange, std::move(job)};
    // Connected before the job is started or queued, so a client leaving is seen in either state;
    // a job refused with 429 below is in neither container, so clientLeft then does nothing.
    connect(exchange->socket, &QTcpSocket::disconnected, this, [this, id = waiting.job.id] { clientLeft(id); });
    if (placesHeld_ < settings_.jobs)
        return start(std::move(waiting));
    // With 4 jobs and a queue of 8, requests five to twelve wait, and the thirteenth gets 429.
    if (waiting_.size() >= settings_.queue) {
        Answer refusal = ErrorAnswer(429, "the queue is full: try again shortly");
        refusal.headers.emplace_back("Retry-After", QByteArray::number(kRetryAfterSeconds));
        return answer(*exchange, std::move(refusal));
    }
    waiting_.push_back(std::move(waiting));
    if (!lateSweep_->isActive())
        lateSweep_->start(kSweepMs);
}

// Digests of equal length, compared in a time that does not depend on where
// they differ.
bool ServiceFront::hasToken(const QHttpServerRequest& request) const
{
    const QByteArray authorization = request.value("authorization");
    // The scheme must be exactly "Bearer " with one space and this case; the rest is trimmed and
    // hashed with SHA-256.
    const QByteArray scheme = "Bearer ";
    if (!authorization.startsWith(scheme))
        return false;
    const QByteArray given =
        QCryptographicHash::hash(authorization.mid(scheme.size()).trimmed(), QCryptographicHash::Sha256);
    const QByteArray& expected = *settings_.tokenDigest;
    // All bytes are XORed and ORed together, so the loop's time does not depend on the first byte
    // that differs.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

void ServiceFront::start(Waiting waiting)
{
    // A place is held from here until freed runs.
    ++placesHeld_;
    Exchange& exchange = *waiting.exchange;
    // The time spent queued is measured when the job starts, and the job and the log both carry
    // it.
    exchange.queueMs = exchange.clock.elapsed();
    waiting.job.queued = std::chrono::milliseconds(exchange.queueMs);
    pages_.takePage(waiting.job);
    taken_.emplace(waiting.job.id, std::move(waiting));
    if (!lateSweep_->isActive())
        lateSweep_->start(kSweepMs);
}

void ServiceFront::startWaiting()
{
    // Fills the free places in arrival order; a request whose client has gone gets 499 and takes
    // no place.
    while (placesHeld_ < settings_.jobs && !waiting_.empty()) {
        Waiting waiting = std::move(waiting_.front());
        waiting_.pop_front();
        if (waiting.exchange->socket)
            start(std::move(waiting));
        else
            answer(*waiting.exchange, ClientGone());
    }
    endWhenDrained();
}

void ServiceFront::expireLate()
{
    // A request is late once its time since arrival reaches its timeout plus grace: with a 30 s
    // timeout, a queued request gets 504 at 30 s and a taken one at 31 s.
    const auto isLate = [](const Waiting& waiting, std::chrono::milliseconds grace) {
        return waiting.exchange->clock.elapsed() >= (waiting.job.timeout + grace).count();
    };
    for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
        if (!isLate(*waiting, {})) {
            ++waiting;
            continue;
        }
        answer(*waiting->exchange,
               ErrorAnswer(504, "timed out after " + Seconds(waiting->job.timeout) + " s in the queue"));
        waiting = waiting_.erase(waiting);
    }
    // The place stays held: the engine's side frees it when it is done.
    for (auto taken = taken_.begin(); taken != taken_.end();) {
        if (!isLate(taken->second, kHandOverGrace)) {
            ++taken;
            continue;
        }
        answer(*taken->second.exchange,
               ErrorAnswer(504, "timed out after " + Seconds(taken->second.job.timeout) +
                                    " s: the browser engine did not answer in time"));
        // Erased from taken_, so the engine's answer, if it comes later, is dropped by answered.
        taken = taken_.erase(taken);
    }
    // The sweep stops once nothing waits and nothing is taken, and start or takePage restarts it.
    if (waiting_.empty() && taken_.empty())
        lateSweep_->stop();
    endWhenDrained();
}

void ServiceFront::clientLeft(std::uint64_t id)
{
    // A linear search of the queue by job id.
    const auto waiting =
        std::find_if(waiting_.begin(), waiting_.end(), [id](const Waiting& one) { return one.job.id == id; });
    if (waiting != waiting_.end()) {
        answer(*waiting->exchange, ClientGone());
        waiting_.erase(waiting);
        return endWhenDrained();
    }
    // Its place stays held until the engine's side has let go of the page.
    if (const auto taken = taken_.find(id); taken != taken_.end()) {
        answer(*taken->second.exchange, ClientGone());
        taken_.erase(taken);
        // The client is answered and forgotten first; the page side is then told to cancel, and
        // the place comes back later through freed.
        pages_.cancelPage(id);
    }
}

void ServiceFront::answered(std::uint64_t id, Answer answer)
{
    const auto taken = taken_.find(id);
    // No entry means the job was already answered by a timeout, a client leaving or a stop.
    if (taken == taken_.end())
        return;  // answered already, when its time ran out
    this->answer(*taken->second.exchange, std::move(answer));
    taken_.erase(taken);
}

void ServiceFront::freed()
{
    // Each freed place can start one waiting request, and draining may end here when nothing is
    // left.
    --placesHeld_;
    startWaiting();
}

bool ServiceFront::engineHangs() const
{
    // The engine's thread beats every second, so 10 s without a beat counts as a hang.
    return engine_.sinceBeatMs() >= kHangMs;
}

Answer ServiceFront::health() const
{
    if (engineHangs())
        return ErrorAnswer(503, "the browser engine stopped answering: its thread has hung for " +
                                    std::to_string(engine_.sinceBeatMs() / 1000) + " s");
    if (engine_.wedged)
        return ErrorAnswer(503, "the browser engine stopped answering: a page of its own was not drawn");
    return JsonAnswer(200, {{"status", "ok"}});
}

Answer ServiceFront::readiness() const
{
    if (!ready_)
        return ErrorAnswer(503, "starting");
    if (draining_)
        return ErrorAnswer(503, "stopping");
    if (engineHangs() || engine_.wedged)
        return ErrorAnswer(503, "the browser engine stopped answering");
    // "full" only when every place is held and the queue is full as well, that is when a new page
    // would get 429.
    if (placesHeld_ >= settings_.jobs && waiting_.size() >= settings_.queue)
        return ErrorAnswer(503, "full");
    return JsonAnswer(200, {{"status", "ready"}});
}

Gauges ServiceFront::gauges() const
{
    return {waiting_.size(), engine_.pagesInFlight, engine_.browsersRenewed, engine_.rendererCrashes,
            engine_.guardRefusals};
}

void ServiceFront::answer(Exchange& exchange, Answer answer)
{
    // Logged and counted even when the client has gone, with the time taken from the nanosecond
    // clock.
    note(exchange.method, exchange.route, exchange.url, exchange.queueMs, answer.status,
         double(exchange.clock.nsecsElapsed()) / 1e9, answer.body.size());
    // A closed or deleted socket gets nothing written, though the answer is still logged.
    if (!exchange.socket || !exchange.socket->isOpen())
        return;
    WriteAnswer(exchange.responder, answer);
    HttpListener::RequestAnswered(exchange.socket);
}

void ServiceFront::note(const std::string& method, const std::string& route, const std::string& url, qint64 queueMs,
                        int status, double seconds, qsizetype bytes)
{
    metrics_.count(route, status, seconds);
    QJsonObject line{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                     {"method", QString::fromStdString(method)},
                     {"route", QString::fromStdString(route)},
                     {"status", status},
                     {"ms", qint64(seconds * 1000)},
                     {"queue_ms", queueMs},
                     {"bytes", qint64(bytes)}};
    // Only page requests that got as far as reading their address log one.
    if (!url.empty())
        line.insert("url", QString::fromStdString(url));
    terminal_.log(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
}

void ServiceFront::flushAnswers()
{
    if (!listener_)
        return;
    QElapsedTimer waited;
    waited.start();
    // Each socket is waited on with the time left in the budget, and the waiting stops as soon as
    // a write wait fails.
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        while (socket->bytesToWrite() > 0 && waited.elapsed() < kFlushMs &&
               socket->waitForBytesWritten(int(kFlushMs - waited.elapsed())))
            ;
}

}  // namespace service
