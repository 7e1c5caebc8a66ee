#pragma once

// The service's pages: taken by warm browsers on the thread that runs the
// engine, encoded on threads of its own, and handed back as answers.

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "BrowserPool.h"
#include "CommandLine.h"
#include "Exchanges.h"
#include "GuardProxy.h"

class QOffscreenSurface;

namespace service {

class PageTaker : public QObject {
public:
    // answered follows each job with its answer, on this thread or an
    // encoder's, until stopEncoding; freed, once the job's browser can take
    // another page, on this thread.
    PageTaker(const request::Command& command, guard::GuardProxy* guard, EngineState& state,
              std::function<void(std::uint64_t id, Answer answer)> answered, std::function<void()> freed);
    ~PageTaker() override;
    // Stops the encodings under way, and waits for them.
    void stopEncoding();

    // Starts jobs browsers, each with its renderer, then calls ready.
    void warmUp(int jobs, const std::function<void()>& ready);
    void take(PageJob job);
    // Nobody waits for the job any more (its client went): its page is
    // stopped, or its encoding, and its place freed as soon as can be.
    void cancel(std::uint64_t id);

private:
    // A job taken and not yet answered: its page while it loads, and
    // whether it was cancelled (read by its encoding).
    struct Taken {
        capture::PageCapture* page = nullptr;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };

    void ended(capture::PageCapture& page, const PageJob& job, const std::function<void()>& answerMade);
    // Encodes the picture, or records it spinning, on a thread of the pool.
    void encode(QImage picture, PageJob job, Answer answer, const std::function<void()>& answerMade);
    QByteArray encodedBytes(const QImage& picture, const PageJob& job, QOffscreenSurface* surface,
                            const std::atomic<bool>& cancelled) const;
    void noteSuccess();
    void noteFailure(const capture::CaptureError& failure);
    // Whether the engine still draws: a page of its own, with no network,
    // in a browser of its own. Its failure is the engine's.
    void checkEngine();

    const request::Command& command_;
    EngineState& state_;
    std::function<void(std::uint64_t, Answer)> answered_;
    std::function<void()> freed_;
    capture::BrowserPool pool_;
    capture::PageCapture* checking_ = nullptr;
    bool warm_ = false;
    QElapsedTimer sinceSuccess_;
    QTimer engineCheck_;
    std::map<std::uint64_t, Taken> taken_;
    std::atomic<bool> ending_{false};  // every encoding stops
    QThreadPool encoders_;  // last: gone, after waiting for its work, before the rest
};

}  // namespace service
