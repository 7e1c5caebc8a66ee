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

// A page to take for a request, with the time it has left.
struct PageJob {
    std::uint64_t id = 0;
    CaptureRequest request;
    bool isRecord = false;
    std::chrono::milliseconds timeLeft{0};
};

// What the pages' side says of the engine, read by the HTTP side at any time.
struct EngineState {
    std::atomic<std::int64_t> lastBeatMs{0};  // of a steady clock: the engine's thread still runs its loop
    std::atomic<bool> wedged{false};           // a page of its own was not drawn
    std::atomic<int> pagesInFlight{0};
    std::atomic<int> browsersRenewed{0};
    std::atomic<int> rendererCrashes{0};
    std::atomic<std::uint64_t> guardRefusals{0};
};

}  // namespace service
