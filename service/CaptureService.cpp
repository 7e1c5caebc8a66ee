#include "CaptureService.h"

#include <sys/stat.h>

#include <csignal>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <variant>

#include "BrowserPool.h"
#include "CaptureRequest.h"
#include "HttpListener.h"
#include "Metrics.h"
#include "OffscreenSpin.h"
#include "PictureFile.h"
#include "PrivateApplication.h"
#include "SpinRecording.h"
#include "TerminationSignals.h"

namespace service {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr qint64 kMaxBody = 1 << 20;
constexpr qint64 kMaxTokenBytes = 4096;
constexpr int kBeatMs = 1000;
constexpr int kQueueSweepMs = 50;
constexpr int kRetryAfterSeconds = 1;
// The engine is tried on a page of its own when no page went well for this
// long, or at once when one timed out or its renderer ended.
constexpr int kEngineCheckMs = 30000;
constexpr auto kEngineCheckTimeout = std::chrono::seconds(10);
constexpr int kFlushMs = 2000;

using Status = QHttpServerResponder::StatusCode;

std::string Timestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// A header's value from any text: bytes outside printable ASCII, and %,
// percent-encoded, so that no text of a page's can end the header.
QByteArray HeaderValue(const std::string& text)
{
    return QByteArray::fromStdString(text).toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

// What a request gets: a status, a body of a type, and headers.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

Answer Json(int status, const QJsonObject& object)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n", "application/json", {}};
}

Answer Error(int status, const std::string& message)
{
    return Json(status, {{"error", QString::fromStdString(message)}});
}

QByteArray ContentTypeOf(const std::string& format)
{
    if (format == "jpg")
        return "image/jpeg";
    if (format == "mp4")
        return "video/mp4";
    return "image/" + QByteArray::fromStdString(format);
}

// What the log says of a request, beside its status, time and size.
struct Request {
    std::string method;
    std::string route;
    std::string url;  // of the page asked for
    qint64 queueMs = 0;
};

// A request being answered, kept past its handler while its page is taken.
// The client may go meanwhile: its socket is then gone too.
struct Exchange {
    Exchange(QHttpServerResponder&& its, Request asked)
        : responder(std::move(its)), socket(responder.socket()), request(std::move(asked))
    {
        clock.start();
    }
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    QElapsedTimer clock;  // from its arrival
    Request request;
};
using ExchangePtr = std::shared_ptr<Exchange>;

struct Job {
    ExchangePtr exchange;
    CaptureRequest request;
    bool isRecord = false;
    std::chrono::milliseconds timeout{0};
};

std::string MethodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

bool IsJson(const QByteArray& contentType)
{
    return contentType.split(';').front().trimmed().toLower() == "application/json";
}

QByteArray Digest(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// Digests of equal length compared in a time that does not depend on where
// they differ.
bool SameDigest(const QByteArray& a, const QByteArray& b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The token of a regular file of bounded size, without the whitespace
// around it; or why there is none.
std::variant<QByteArray, std::string> ReadToken(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxTokenBytes)
        return path + ": not a regular file of at most " + std::to_string(kMaxTokenBytes) + " bytes";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file)
        return path + ": cannot be read";
    const QByteArray token = QByteArray::fromStdString(content.str()).trimmed();
    if (token.isEmpty())
        return path + ": the token is empty";
    return token;
}

class CaptureService : public QObject {
public:
    CaptureService(const cli::Command& command, const cli::PrivateRun& run, std::optional<QByteArray> tokenDigest,
                   cli::Terminal& terminal)
        : command_(command), watchdog_(run.watchdog), terminal_(terminal), tokenDigest_(std::move(tokenDigest)),
          jobs_(command.jobs > 0 ? command.jobs : std::max(1, QThread::idealThreadCount())),
          queueLimit_(command.queue >= 0 ? std::size_t(command.queue) : std::size_t(4 * jobs_)),
          pool_(QSize(command.size.width, command.size.height), run.guard),
          defaults_{command.size, command.capture}
    {
        clock_.start();
        sinceSuccess_.start();
        for (const char* path : {"/snapshot", "/record", "/healthz", "/readyz", "/metrics"})
            server_.route(path, [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                serve(request, std::move(responder));
            });
        server_.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serve(request, std::move(responder));
        });
        queueSweep_.callOnTimeout(this, &CaptureService::expireQueued);
        engineCheck_.callOnTimeout(this, [this] {
            if (sinceSuccess_.elapsed() >= kEngineCheckMs)
                checkEngine();
        });
        heartbeat_.callOnTimeout(this, [this] {
            watchdog_.watch(cli::kEngineSlack, kExitFailure, "the browser engine stopped answering");
        });
    }

    // Starts listening; says why it cannot.
    std::optional<std::string> listen()
    {
        // A request cut off before it was whole: its method and route are not known.
        auto* listener = new HttpListener(
            kMaxBody, [this](qsizetype bytes) { note({"", "other", "", 0}, 413, 0, bytes); }, &server_);
        if (!listener->listen(QHostAddress(QString::fromStdString(command_.listenHost)), quint16(command_.listenPort))) {
            const std::string reason = listener->errorString().toStdString();
            delete listener;
            return reason;
        }
        listener_ = listener;
        server_.bind(listener);
        return {};
    }

    // Warms the browsers, then says where it serves and serves until stopped.
    int exec()
    {
        const QHostAddress host = listener_->serverAddress();
        const QString name =
            host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString() + "]" : host.toString();
        const std::string address = "http://" + name.toStdString() + ":" + std::to_string(listener_->serverPort());
        heartbeat_.start(kBeatMs);
        watchdog_.watch(cli::kEngineSlack, kExitFailure, "the browser engine did not start");
        TerminationSignals termination({SIGTERM, SIGINT});
        connect(&termination, &TerminationSignals::received, this, &CaptureService::stop);
        pool_.warmUp(jobs_, [this, address] {
            ready_ = true;
            engineCheck_.start(kEngineCheckMs);
            terminal_.announce("serving on " + address);
        });
        const int status = QCoreApplication::exec();
        flushAnswers();
        return status;
    }

private:
    // SIGTERM or SIGINT: no new request is taken, those taken finish within
    // the drain's time; a second signal ends the service at once.
    void stop(int)
    {
        if (draining_) {
            terminal_.announce("stopped at once, " + std::to_string(waiting_.size() + std::size_t(pagesInFlight_)) +
                               " requests unanswered");
            return QCoreApplication::exit(kExitFailure);
        }
        draining_ = true;
        QTimer::singleShot(command_.drainTimeout, this, [this] {
            for (Job& job : std::exchange(waiting_, {}))
                answer(*job.exchange, Error(503, "the service stopped before the page was taken"));
            QCoreApplication::exit(0);
        });
        quitWhenDrained();
    }

    void quitWhenDrained()
    {
        if (draining_ && waiting_.empty() && placesHeld_ == 0)
            QCoreApplication::exit(0);
    }

    void serve(const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        const std::string path = request.url().path().toStdString();
        auto exchange =
            std::make_shared<Exchange>(std::move(responder), Request{MethodName(request.method()), RouteLabel(path), {}, 0});
        HttpListener::RequestArrived(exchange->socket);
        const std::string& route = exchange->request.route;
        const auto method = request.method();
        const bool isGet = method == QHttpServerRequest::Method::Get;
        const bool isPost = method == QHttpServerRequest::Method::Post;
        if (route == "other")
            return answer(*exchange, Error(404, "no such route: " + path));
        const bool allowed = route == "/snapshot" ? isGet || isPost : route == "/record" ? isPost : isGet;
        if (!allowed) {
            Answer refusal = Error(405, exchange->request.method + " is not a method of " + route);
            refusal.headers.emplace_back("Allow", route == "/snapshot" ? "GET, POST" : route == "/record" ? "POST" : "GET");
            return answer(*exchange, std::move(refusal));
        }
        if (route == "/healthz")
            return answer(*exchange, health());
        if (route == "/readyz")
            return answer(*exchange, readiness());
        if (route == "/metrics")
            return answer(*exchange, {200, QByteArray::fromStdString(metrics_.text(gauges())),
                                      "text/plain; version=0.0.4; charset=utf-8", {}});
        take(exchange, request);
    }

    // A capture asked for: checked, then started, queued or refused.
    void take(const ExchangePtr& exchange, const QHttpServerRequest& request)
    {
        if (draining_)
            return answer(*exchange, Error(503, "the service is stopping"));
        if (tokenDigest_ && !hasToken(request)) {
            Answer refusal = Error(401, "a token is needed: Authorization: Bearer TOKEN");
            refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
            return answer(*exchange, std::move(refusal));
        }
        const bool isRecord = exchange->request.route == "/record";
        CaptureRequestOrError read;
        if (request.method() == QHttpServerRequest::Method::Post) {
            if (request.body().size() > kMaxBody)
                return answer(*exchange, Error(413, "the request is larger than 1 MiB"));
            if (!IsJson(request.value("content-type")))
                return answer(*exchange, Error(415, "the body is not JSON (Content-Type: application/json)"));
            read = ReadJsonRequest(request.body().toStdString(), isRecord, defaults_);
        } else {
            read = ReadQueryRequest(request.url().query(QUrl::FullyEncoded).toStdString(), isRecord, defaults_);
        }
        if (const auto* refused = std::get_if<std::string>(&read))
            return answer(*exchange, Error(400, *refused));
        Job job{exchange, std::move(std::get<CaptureRequest>(read)), isRecord, command_.timeout};
        exchange->request.url = job.request.url;
        if (job.request.timeout)
            job.timeout = *job.request.timeout;
        if (placesHeld_ < jobs_)
            return start(std::move(job));
        if (waiting_.size() >= queueLimit_) {
            Answer refusal = Error(429, "the queue is full: try again shortly");
            refusal.headers.emplace_back("Retry-After", QByteArray::number(kRetryAfterSeconds));
            return answer(*exchange, std::move(refusal));
        }
        waiting_.push_back(std::move(job));
        if (!queueSweep_.isActive())
            queueSweep_.start(kQueueSweepMs);
    }

    bool hasToken(const QHttpServerRequest& request) const
    {
        const QByteArray authorization = request.value("authorization");
        const QByteArray scheme = "Bearer ";
        if (!authorization.startsWith(scheme))
            return false;
        return SameDigest(Digest(authorization.mid(scheme.size()).trimmed()), *tokenDigest_);
    }

    // A request's time counts from its arrival: one whose time ran out in
    // the queue is answered so, and never started.
    void expireQueued()
    {
        for (auto job = waiting_.begin(); job != waiting_.end();) {
            if (job->exchange->clock.elapsed() < job->timeout.count()) {
                ++job;
                continue;
            }
            answer(*job->exchange, Error(504, "timed out after " + Seconds(job->timeout) + " s in the queue"));
            job = waiting_.erase(job);
        }
        if (waiting_.empty())
            queueSweep_.stop();
        quitWhenDrained();
    }

    static std::string Seconds(std::chrono::milliseconds time)
    {
        return QString::number(double(time.count()) / 1000).toStdString();
    }

    void startWaiting()
    {
        while (placesHeld_ < jobs_ && !waiting_.empty()) {
            Job job = std::move(waiting_.front());
            waiting_.pop_front();
            if (job.exchange->socket)  // a client that went takes no browser
                start(std::move(job));
        }
        quitWhenDrained();
    }

    void start(Job job)
    {
        ++placesHeld_;
        ++pagesInFlight_;
        Exchange& exchange = *job.exchange;
        exchange.request.queueMs = exchange.clock.elapsed();
        const auto left = std::max(std::chrono::milliseconds(1),
                                   job.timeout - std::chrono::milliseconds(exchange.request.queueMs));
        capture::PageCapture* page = pool_.take(job.request.options.scale);
        connect(page, &capture::PageCapture::finished, this, [this, page, job]() mutable {
            disconnect(page, &capture::PageCapture::finished, this, nullptr);
            --pagesInFlight_;
            ended(*page, std::move(job));
            giveBack(page);
        });
        page->start(QString::fromStdString(job.request.url), left, job.request.options);
    }

    // The browser holds a place until it has forgotten the page.
    void giveBack(capture::PageCapture* page)
    {
        ++placesHeld_;
        pool_.giveBack(page, [this] { releasePlace(); });
    }

    void releasePlace()
    {
        --placesHeld_;
        startWaiting();
    }

    // The page's place is held until its answer is written.
    void ended(capture::PageCapture& page, Job job)
    {
        const capture::PageFacts& facts = page.facts();
        refusals_ += std::uint64_t(facts.refused);
        if (const auto& failure = page.failure()) {
            noteFailure(*failure);
            answer(*job.exchange, FailureAnswer(*failure, job.request.url));
            return releasePlace();
        }
        noteSuccess();
        Answer answer{200, {}, ContentTypeOf(job.request.format), FactHeaders(facts)};
        encode(page.takePicture(), std::move(job), std::move(answer));
    }

    static Answer FailureAnswer(const capture::CaptureError& failure, const std::string& url)
    {
        using Kind = capture::CaptureError::Kind;
        switch (failure.kind()) {
        case Kind::Refused:
            return Error(403, failure.what());
        case Kind::TimedOut:
            return Error(504, "cannot take " + url + ": " + failure.what());
        default:
            break;
        }
        Answer answer = Error(502, "cannot take " + url + ": " + failure.what());
        if (failure.httpStatus() != 0)
            answer.headers.emplace_back("Kelvora-Page-Status", QByteArray::number(failure.httpStatus()));
        return answer;
    }

    static std::vector<std::pair<QByteArray, QByteArray>> FactHeaders(const capture::PageFacts& facts)
    {
        std::vector<std::pair<QByteArray, QByteArray>> headers{
            {"Kelvora-Final-Url", HeaderValue(facts.finalUrl.toStdString())},
            {"Kelvora-Title", facts.title.toUtf8().toPercentEncoding()},
            {"Kelvora-Load-Ms", QByteArray::number(facts.loadMs)}};
        if (facts.refused > 0)
            headers.emplace_back("Kelvora-Refused",
                                 QByteArray::number(facts.refused) + ", first " + HeaderValue(facts.firstRefused));
        return headers;
    }

    // Encodes the picture, or records it spinning, on a thread of the pool,
    // so that the pages in flight are not held meanwhile. A recording's
    // surface is made and let go of here, as the platform wants.
    void encode(QImage picture, Job job, Answer answer)
    {
        std::shared_ptr<QOffscreenSurface> surface;
        if (job.isRecord)
            surface = spin::NewSpinSurface();
        QThreadPool::globalInstance()->start([this, picture = std::move(picture), job = std::move(job),
                                              answer = std::move(answer), surface]() mutable {
            try {
                answer.body = EncodedBytes(picture, job, surface.get());
            } catch (const std::exception& error) {
                answer = Error(500, std::string(job.isRecord ? "cannot record: " : "cannot encode: ") + error.what());
            }
            QMetaObject::invokeMethod(
                this,
                [this, job = std::move(job), answer = std::move(answer), surface = std::move(surface)]() mutable {
                    this->answer(*job.exchange, std::move(answer));
                    releasePlace();
                },
                Qt::QueuedConnection);
        });
    }

    // Of a thread of the pool: touches nothing of the service's.
    QByteArray EncodedBytes(const QImage& picture, const Job& job, QOffscreenSurface* surface) const
    {
        const std::vector<std::uint8_t> bytes =
            job.isRecord ? cli::RecordSpin(picture, command_.size, job.request.turns,
                                           *cli::RecordingFormatOf("spin." + job.request.format), *surface,
                                           [](int, int) {})
                         : cli::PictureFile(picture, job.request.options.format, job.request.options.quality);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }

    void answer(Exchange& exchange, Answer answer)
    {
        note(exchange.request, answer.status, double(exchange.clock.nsecsElapsed()) / 1e9, answer.body.size());
        if (!exchange.socket || !exchange.socket->isOpen())
            return;
        QHttpServerResponder& responder = exchange.responder;
        responder.writeStatusLine(Status(answer.status));
        responder.writeHeader("Content-Type", answer.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        for (const auto& [name, value] : answer.headers)
            responder.writeHeader(name, value);
        responder.writeBody(answer.body);
        HttpListener::RequestAnswered(exchange.socket);
    }

    // A request answered, in the counts and in the log.
    void note(const Request& request, int status, double seconds, qsizetype bytes)
    {
        metrics_.count(request.route, status, seconds);
        QJsonObject line{{"time", QString::fromStdString(Timestamp())},
                         {"method", QString::fromStdString(request.method)},
                         {"route", QString::fromStdString(request.route)},
                         {"status", status},
                         {"ms", qint64(seconds * 1000)},
                         {"queue_ms", request.queueMs},
                         {"bytes", qint64(bytes)}};
        if (!request.url.empty())
            line.insert("url", QString::fromStdString(request.url));
        terminal_.log(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
    }

    Answer health() const
    {
        if (wedged_)
            return Error(503, "the browser engine stopped answering: a page of its own was not drawn within " +
                                  Seconds(kEngineCheckTimeout) + " s");
        return Json(200, {{"status", "ok"}});
    }

    Answer readiness() const
    {
        if (!ready_)
            return Error(503, "starting");
        if (draining_)
            return Error(503, "stopping");
        if (placesHeld_ >= jobs_ && waiting_.size() >= queueLimit_)
            return Error(503, "full");
        return Json(200, {{"status", "ready"}});
    }

    Gauges gauges() const
    {
        return {waiting_.size(), pagesInFlight_, pool_.renewed(), crashes_, refusals_};
    }

    void noteSuccess()
    {
        wedged_ = false;
        sinceSuccess_.restart();
    }

    void noteFailure(const capture::CaptureError& failure)
    {
        using Kind = capture::CaptureError::Kind;
        if (failure.kind() == Kind::Crashed)
            ++crashes_;
        if (failure.kind() == Kind::Crashed || failure.kind() == Kind::TimedOut)
            checkEngine();
    }

    // Whether the engine still draws: a page of its own, with no network,
    // in a browser of its own. Its failure is the engine's.
    void checkEngine()
    {
        if (!ready_ || checking_)
            return;
        checking_ = new capture::PageCapture(QSize(64, 64), true, this);
        connect(checking_, &capture::PageCapture::finished, this, [this] {
            if (checking_->failure())
                wedged_ = true;
            else
                noteSuccess();
            checking_->deleteLater();
            checking_ = nullptr;
        });
        checking_->start(QStringLiteral("data:text/html,<p>Kelvora</p>"), kEngineCheckTimeout);
    }

    // What is written to the clients reaches them before the program ends.
    void flushAnswers()
    {
        if (!listener_)
            return;
        QElapsedTimer waited;
        waited.start();
        for (QTcpSocket* socket : listener_->findChildren<QTcpSocket*>())
            while (socket->bytesToWrite() > 0 && waited.elapsed() < kFlushMs &&
                   socket->waitForBytesWritten(int(kFlushMs - waited.elapsed())))
                ;
    }

    const cli::Command& command_;
    cli::Watchdog& watchdog_;
    cli::Terminal& terminal_;
    std::optional<QByteArray> tokenDigest_;
    int jobs_;
    std::size_t queueLimit_;
    capture::BrowserPool pool_;
    RequestDefaults defaults_;
    QHttpServer server_;
    HttpListener* listener_ = nullptr;
    Metrics metrics_;
    std::deque<Job> waiting_;
    int placesHeld_ = 0;     // by pages in flight, their answers and browsers still forgetting
    int pagesInFlight_ = 0;  // being taken by a browser
    int crashes_ = 0;
    std::uint64_t refusals_ = 0;
    bool ready_ = false;
    bool draining_ = false;
    bool wedged_ = false;
    capture::PageCapture* checking_ = nullptr;
    QElapsedTimer clock_;
    QElapsedTimer sinceSuccess_;
    QTimer queueSweep_;
    QTimer engineCheck_;
    QTimer heartbeat_;
};

}  // namespace

int RunService(const cli::Command& command, char* program)
{
    cli::Terminal terminal;
    std::optional<QByteArray> tokenDigest;
    if (!command.tokenFile.empty()) {
        auto token = ReadToken(command.tokenFile);
        if (const auto* refused = std::get_if<std::string>(&token)) {
            terminal.failure(*refused);
            return kExitUsage;
        }
        tokenDigest = Digest(std::get<QByteArray>(token));
    }
    const QHostAddress host(QString::fromStdString(command.listenHost));
    if (!tokenDigest && !host.isLoopback()) {
        terminal.failure("--serve: " + command.listenHost +
                         " is not a loopback address: give --token-file, so that only your clients are served");
        return kExitUsage;
    }
    return cli::RunOnPrivateDisplay(program, terminal, command, [&](const cli::PrivateRun& run) {
        CaptureService service(command, run, tokenDigest, terminal);
        if (const auto refused = service.listen()) {
            terminal.failure("cannot listen on " + command.listenHost + ":" + std::to_string(command.listenPort) +
                             ": " + *refused);
            return cli::ClosingWith(run.watchdog, kExitFailure);
        }
        return cli::ClosingWith(run.watchdog, service.exec());
    });
}

}  // namespace service
