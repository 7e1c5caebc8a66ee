/*
 * Runs the program as an HTTP service. RunService checks the token file and the listen address,
 * fills the front's settings from the command, then runs Serve on a private display. Serve puts
 * the HTTP front on a thread of its own and keeps the page taker on the main thread, where the
 * engine runs. The two sides talk only through queued calls: the front hands jobs and
 * cancellations to the taker, and the taker hands answers and freed places back. Teardown stops
 * the encoders before deleting the front on its thread, and only then stops that thread.
 */
#include "CaptureService.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <variant>

#include "PageTaker.h"
#include "PrivateApplication.h"
#include "ServiceFront.h"

namespace service {

namespace {

// Exit statuses: 1 for a failure while serving, 2 for bad options found before serving starts.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A token file larger than this is refused before it is read.
constexpr qint64 kMaxTokenBytes = 4096;
// The heartbeat period; each beat renews the watchdog's wait for the engine.
constexpr int kBeatMs = 1000;

// The token of a regular file of bounded size, without the whitespace
// around it; or why there is none.
std::variant<QByteArray, std::string> ReadToken(const std::string& path)
{
    // stat comes first, so a device, a pipe or a large file is refused without being opened. The
    // size is counted before trimming, so 4090 bytes of token followed by 10 newlines is refused.
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxTokenBytes)
        return path + ": not a regular file of at most " + std::to_string(kMaxTokenBytes) + " bytes";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    // The file stream's state after its buffer is drained tells whether it could be opened and
    // read.
    if (!file)
        return path + ": cannot be read";
    // Whitespace around the token, such as a trailing newline, is dropped. A file holding only
    // whitespace trims to empty and is refused below.
    const QByteArray token = QByteArray::fromStdString(content.str()).trimmed();
    if (token.isEmpty())
        return path + ": the token is empty";
    return token;
}

// A quarter of the descriptors the process may open: the engine, its
// renderers and the guard's relays need the rest.
int ConnectionsByDescriptors()
{
    // With no limit known, or an unlimited one, 1000 connections are allowed.
    constexpr rlim_t kMost = 1000;
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY)
        return int(kMost);
    // For example, a limit of 1024 gives 256, a limit of 2 gives 0 which is raised to 1, and a
    // limit of 65536 gives 16384 which is cut to 1000.
    return int(std::clamp<rlim_t>(descriptors.rlim_cur / 4, 1, kMost));
}

// Calls work on object's thread, now or soon.
template <typename Work>
void Post(QObject* object, Work&& work)
{
    // Always queued, even when called on object's own thread, so work never runs inside the
    // caller's stack.
    QMetaObject::invokeMethod(object, std::forward<Work>(work), Qt::QueuedConnection);
}

// The HTTP side on a thread of its own, the pages on the engine's; serves
// until stopped and returns the program's status.
int Serve(const request::Command& command, const headless::PrivateRun& run, ServiceFront::Settings settings,
          headless::Terminal& terminal)
{
    // Shared with the front, which reads the engine's health from it on its own thread.
    EngineState engine;
    QThread frontThread;
    frontThread.setObjectName(QStringLiteral("http"));
    const int jobs = settings.jobs;
    // Set once pages exists below. The page side's lambdas hold taker by reference and read it
    // only when a job is passed on, which can only happen after listening starts, by which point
    // it is set.
    PageTaker* taker = nullptr;
    ServiceFront::PageSide pageSide{
        [&taker](PageJob job) { Post(taker, [taker, job] { taker->take(job); }); },
        [&taker](std::uint64_t id) { Post(taker, [taker, id] { taker->cancel(id); }); }};
    // The front is deleted by hand on its own thread further down. Its first stop callback ends
    // the event loop with status 0; the second ends at once through the watchdog with status 1.
    auto* front = new ServiceFront(
        std::move(settings), engine, terminal, std::move(pageSide), [] { Post(qApp, [] { QCoreApplication::exit(0); }); },
        [&run] { run.watchdog.endNow(kExitFailure, "stopped at once, with requests unanswered"); });
    // Answers and freed places reach the front as queued calls, because answers may come from
    // encoder threads.
    PageTaker pages(
        command, run.guard, engine,
        [front](std::uint64_t id, Answer answer) {
            Post(front, [front, id, answer = std::move(answer)]() mutable { front->answered(id, std::move(answer)); });
        },
        [front] { Post(front, [front] { front->freed(); }); });
    taker = &pages;
    // The front moves to its thread before that thread starts, so its sockets and timers live
    // there.
    front->moveToThread(&frontThread);
    frontThread.start();
    // Each call blocks until work has run on the front's thread, so refused and address are set
    // when onFront returns.
    const auto onFront = [front](auto&& work) { QMetaObject::invokeMethod(front, work, Qt::BlockingQueuedConnection); };
    std::optional<std::string> refused;
    std::string address;
    onFront([&] {
        refused = front->listen(command.listenHost, command.listenPort);
        if (refused)
            return;
        address = front->address();
        front->watchSignals();
    });
    // Stays 1 when listening fails; otherwise it becomes the event loop's exit code.
    int status = kExitFailure;
    if (refused) {
        terminal.failure("cannot listen on " + command.listenHost + ":" + std::to_string(command.listenPort) + ": " +
                         *refused);
    } else {
        QTimer heartbeat;
        heartbeat.callOnTimeout([&] {
            engine.beat();
            run.watchdog.watch(headless::kEngineSlack, kExitFailure, "the browser engine stopped answering");
        });
        heartbeat.start(kBeatMs);
        // This first watch covers the engine's start. From then on each beat renews it, so a loop
        // that stops beating for longer than the slack ends the program.
        run.watchdog.watch(headless::kEngineSlack, kExitFailure, "the browser engine did not start");
        // The front is marked ready, and the address announced, only once the browsers for every
        // job are warm.
        pages.warmUp(jobs, [&] {
            Post(front, [front] { front->setReady(); });
            terminal.announce("serving on " + address);
        });
        status = QCoreApplication::exec();
    }
    pages.stopEncoding();  // nothing answers the front once it is gone
    // The front is deleted on its own thread, where its sockets live; that thread is then told to
    // quit and joined.
    onFront([front] { delete front; });
    frontThread.quit();
    frontThread.wait();
    return status;
}

}  // namespace

// Options are checked before any display or browser starts; a failure at this stage returns 2.
int RunService(const request::Command& command, char* program)
{
    headless::Terminal terminal;
    ServiceFront::Settings settings;
    if (!command.tokenFile.empty()) {
        auto token = ReadToken(command.tokenFile);
        if (const auto* refused = std::get_if<std::string>(&token)) {
            terminal.failure(*refused);
            return kExitUsage;
        }
        // Only the SHA-256 digest of the token is kept in the settings.
        settings.tokenDigest = QCryptographicHash::hash(std::get<QByteArray>(token), QCryptographicHash::Sha256);
    }
    const QHostAddress host(QString::fromStdString(command.listenHost));
    // Without a token, only a loopback address may be listened on.
    if (!settings.tokenDigest && !host.isLoopback()) {
        terminal.failure("--serve: " + command.listenHost +
                         " is not a loopback address: give --token-file, so that only your clients are served");
        return kExitUsage;
    }
    // With no job count given, one job per core is used, and at least one. The queue defaults to
    // four per job, so 8 jobs queue 32. A queue of 0 given explicitly is kept.
    settings.jobs = command.jobs > 0 ? command.jobs : std::max(1, QThread::idealThreadCount());
    settings.queue = command.queue >= 0 ? std::size_t(command.queue) : std::size_t(4 * settings.jobs);
    settings.timeout = command.timeout;
    settings.maxTimeout = command.maxTimeout;
    settings.drainTimeout = command.drainTimeout;
    settings.maxConnections = command.maxConnections > 0 ? command.maxConnections : ConnectionsByDescriptors();
    settings.defaults = {command.size, command.capture};
    return headless::RunOnPrivateDisplay(program, terminal, command, [&](const headless::PrivateRun& run) {
        return headless::ClosingWith(run.watchdog, Serve(command, run, std::move(settings), terminal));
    });
}

}  // namespace service
