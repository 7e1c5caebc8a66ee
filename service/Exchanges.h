#pragma once

// What the service's two halves pass each other: the HTTP side, on a thread
// of its own so that it answers whatever the engine does, and the pages'
// side, on the thread that runs the engine.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CaptureRequest.h"

namespace service {

// What a request gets: a status, a body of a type, and headers.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

inline Answer JsonAnswer(int status, const QJsonObject& object)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n", "application/json", {}};
}

inline Answer ErrorAnswer(int status, const std::string& message)
{
    return JsonAnswer(status, {{"error", QString::fromStdString(message)}});
}

// A page to take for a request, with its time-out and the part of it spent
// in the queue.
struct PageJob {
    std::uint64_t id = 0;
    request::CaptureRequest request;
    request::Route route = request::Route::Snapshot;
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds queued{0};
    // Of a comparison of two pictures sent (no page is taken): their files.
    QByteArray before, after;
    bool picturesSent() const { return route == request::Route::Compare && request.url.empty(); }
};

// What the pages' side says of the engine, read by the HTTP side at any time.
struct EngineState {
    // The engine's thread still runs its loop: it beats every second.
    void beat() { lastBeatMs = NowMs(); }
    std::int64_t sinceBeatMs() const { return NowMs() - lastBeatMs; }

    std::atomic<std::int64_t> lastBeatMs{NowMs()};  // of a steady clock
    std::atomic<bool> wedged{false};           // a page of its own was not drawn
    std::atomic<int> pagesInFlight{0};
    std::atomic<int> browsersRenewed{0};
    std::atomic<int> rendererCrashes{0};
    std::atomic<std::uint64_t> guardRefusals{0};

private:
    static std::int64_t NowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace service
