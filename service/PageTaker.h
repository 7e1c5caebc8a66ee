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
        // Of a comparison: the first page's picture and what it left out,
        // while the second is taken.
        QImage before;
        std::vector<QRect> maskedBefore;
        QElapsedTimer clock;  // since the job was taken
    };

    // Whether the page that ended was a comparison's first: its second is
    // then taken in the same browser.
    bool tookFirstOfTwo(capture::PageCapture& page, const PageJob& job);
    void ended(capture::PageCapture& page, const PageJob& job, const std::function<void()>& answerMade);
    // Encodes the picture, or records it spinning.
    void encode(QImage picture, const PageJob& job, Answer answer, const std::function<void()>& answerMade);
    // Compares a comparison's second picture with its first.
    void compareTaken(QImage after, std::vector<QRect> maskedAfter, const PageJob& job,
                      const std::function<void()>& answerMade);
    // Compares the two pictures a client sent.
    void compareSent(PageJob job);
    // Makes the job's answer with work on a thread of the pool, so that
    // the pages in flight are not held meanwhile; keep goes on this thread
    // with the job's end.
    void answerFromPool(std::uint64_t id, std::function<Answer(const std::atomic<bool>& cancelled)> work,
                        std::shared_ptr<void> keep, const std::function<void()>& answerMade);
    QByteArray encodedBytes(const QImage& picture, const PageJob& job, QOffscreenSurface* surface,
                            const std::atomic<bool>& cancelled) const;
    // Throws Cancelled once the job's client went or the service ends.
    void goOn(const std::atomic<bool>& cancelled) const;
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
