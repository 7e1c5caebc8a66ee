/*
 * Takes pages for the service on the engine's thread. take borrows a browser from the pool and
 * starts it. When the page finishes, its finished signal either starts the second page of a
 * comparison or ends the job. Encoding, recording and comparing run on the encoders' pool, which
 * answers straight from its own thread and then posts back to erase the job and count a step.
 * taken_ holds each job's page, clock, cancel flag and first picture until the job is done. A
 * timer and some failures try the engine on a small page of its own, to mark it wedged or clear
 * that mark.
 */
#include "PageTaker.h"

#include <QOffscreenSurface>
#include <memory>

#include "ComparedPictures.h"
#include "OffscreenSpin.h"
#include "PictureDecoding.h"
#include "PictureFile.h"
#include "SpinRecording.h"

namespace service {

namespace {

// Thrown from within a recording whose client went, or when the service ends.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

// The engine is tried on a page of its own when no page went well for this
// long, or at once when one timed out or its renderer ended.
constexpr int kEngineCheckMs = 30000;
constexpr auto kEngineCheckTimeout = std::chrono::seconds(10);

// A header's value from any text: bytes outside printable ASCII, and %,
// percent-encoded, so that no text of a page's can end the header.
QByteArray HeaderValue(const std::string& text)
{
    // The characters listed stay as they are, so a URL stays readable. A space is kept, but a
    // newline becomes %0A and % becomes %25.
    return QByteArray::fromStdString(text).toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

QByteArray ContentTypeOf(const std::string& format)
{
    // Any other format is used as the image subtype, so png becomes image/png.
    if (format == "jpg")
        return "image/jpeg";
    if (format == "mp4")
        return "video/mp4";
    return "image/" + QByteArray::fromStdString(format);
}

std::vector<std::pair<QByteArray, QByteArray>> FactHeaders(const capture::PageFacts& facts)
{
    // Apart from unreserved characters, every byte of the UTF-8 title is encoded; the final URL
    // keeps its printable punctuation.
    std::vector<std::pair<QByteArray, QByteArray>> headers{
        {"Kelvora-Final-Url", HeaderValue(facts.finalUrl.toStdString())},
        {"Kelvora-Title", facts.title.toUtf8().toPercentEncoding()},
        {"Kelvora-Load-Ms", QByteArray::number(facts.loadMs)}};
    // This header is added only when the guard refused at least one connection.
    if (facts.refused > 0)
        headers.emplace_back("Kelvora-Refused",
                             QByteArray::number(facts.refused) + ", first " + HeaderValue(facts.firstRefused));
    return headers;
}

Answer ComparisonAnswer(const compare::Comparison& comparison)
{
    return {200, QByteArray::fromStdString(compare::ComparisonJson(comparison)) + "\n", "application/json", {}};
}

Answer FailureAnswer(const capture::CaptureError& failure, const std::string& url)
{
    using Kind = capture::CaptureError::Kind;
    // The status follows the kind of failure: 403 for refused, 400 for not an address, 504 for a
    // time-out, and 502 for any other kind. A 502 also carries the page's own status as a header
    // when it is known.
    if (failure.kind() == Kind::Refused)
        return ErrorAnswer(403, failure.what());
    if (failure.kind() == Kind::NotAnAddress)
        return ErrorAnswer(400, "cannot take " + url + ": " + failure.what());
    if (failure.kind() == Kind::TimedOut)
        return ErrorAnswer(504, "cannot take " + url + ": " + failure.what());
    Answer answer = ErrorAnswer(502, "cannot take " + url + ": " + failure.what());
    if (failure.httpStatus() != 0)
        answer.headers.emplace_back("Kelvora-Page-Status", QByteArray::number(failure.httpStatus()));
    return answer;
}

}  // namespace

PageTaker::PageTaker(const request::Command& command, guard::GuardProxy* guard, EngineState& state,
                     std::function<void(std::uint64_t, Answer)> answered, std::function<void()> freed)
    : command_(command), state_(state), answered_(std::move(answered)), freed_(std::move(freed)),
      pool_(QSize(command.size.width, command.size.height), guard, capture::Serving::Strangers)
{
    sinceSuccess_.start();
    // The timer fires every 30 seconds but checks only when no page has gone well in that time;
    // each success restarts the clock.
    engineCheck_.callOnTimeout(this, [this] {
        if (sinceSuccess_.elapsed() >= kEngineCheckMs)
            checkEngine();
    });
}

PageTaker::~PageTaker()
{
    // Waits for the encoder tasks, which use this taker's members, before those members go.
    stopEncoding();
}

void PageTaker::stopEncoding()
{
    // Set before the wait, so that running tasks stop with Cancelled at their next goOn.
    ending_ = true;
    encoders_.waitForDone();
}

void PageTaker::warmUp(int jobs, const std::function<void()>& ready)
{
    // The check timer starts only once the browsers are warm; before then, checkEngine does
    // nothing.
    pool_.warmUp(jobs, [this, ready] {
        warm_ = true;
        engineCheck_.start(kEngineCheckMs);
        ready();
    });
}

// The job's place is held until its answer is made and its browser has
// forgotten the page.
void PageTaker::take(PageJob job)
{
    // Pictures sent by the client need no browser and are left out of the pages in flight.
    if (job.picturesSent())
        return compareSent(std::move(job));
    ++state_.pagesInFlight;
    capture::PageCapture* page = pool_.take();
    taken_[job.id].page = page;
    taken_[job.id].clock.start();
    // Two steps free the job's place: its answer made, and its browser given back once it has
    // forgotten the page. Whichever step comes second calls freed_.
    auto stepsLeft = std::make_shared<int>(2);
    const auto stepDone = [this, stepsLeft] {
        if (--*stepsLeft == 0)
            freed_();
    };
    // finished fires once for each start of the page. A comparison starts the same page twice, and
    // the first finish only starts the after page.
    connect(page, &capture::PageCapture::finished, this, [this, page, job, stepDone] {
        if (tookFirstOfTwo(*page, job))
            return;
        // Disconnected before the page goes back to the pool, so the finish of that page's next
        // job does not reach this lambda.
        disconnect(page, &capture::PageCapture::finished, this, nullptr);
        --state_.pagesInFlight;
        // Cleared so that a late cancel no longer reaches a page that may be serving another job.
        taken_[job.id].page = nullptr;
        ended(*page, job, stepDone);
        pool_.giveBack(page, [this, stepDone] {
            state_.browsersRenewed = pool_.renewed();
            stepDone();
        });
    });
    page->start(QString::fromStdString(job.request.url), job.timeout, job.request.options, job.queued);
}

void PageTaker::cancel(std::uint64_t id)
{
    // Unknown ids, such as those of jobs already answered, are ignored.
    const auto taken = taken_.find(id);
    if (taken == taken_.end())
        return;
    *taken->second.cancelled = true;
    // A page still loading is stopped at once; work already in the encoders sees the flag at its
    // next goOn.
    if (taken->second.page)
        taken->second.page->cancel("its client went");
}

bool PageTaker::tookFirstOfTwo(capture::PageCapture& page, const PageJob& job)
{
    Taken& taken = taken_[job.id];
    // Only a comparison's first page that went well and was not cancelled leads on. A failed or
    // cancelled first page ends the job in ended, which names the before URL because before is
    // still null.
    if (job.route != request::Route::Compare || !taken.before.isNull() || page.failure() || *taken.cancelled)
        return false;
    state_.guardRefusals += std::uint64_t(page.facts().refused);
    taken.maskedBefore = page.facts().masked;
    taken.before = page.takePicture();
    // The after page starts on the same browser, with the time spent so far added to its queued
    // time.
    page.start(QString::fromStdString(job.request.afterUrl), job.timeout, job.request.options,
               job.queued + std::chrono::milliseconds(taken.clock.elapsed()));
    return true;
}

void PageTaker::ended(capture::PageCapture& page, const PageJob& job, const std::function<void()>& answerMade)
{
    const capture::PageFacts& facts = page.facts();
    // Counts the refusals of the last page; a comparison's first page had its refusals counted in
    // tookFirstOfTwo.
    state_.guardRefusals += std::uint64_t(facts.refused);
    const Taken& taken = taken_[job.id];
    const bool cancelled = *taken.cancelled;
    if (const auto& failure = page.failure(); failure || cancelled) {
        // A cancellation is not a fault of the engine, so it triggers no check.
        if (!cancelled)
            noteFailure(*failure);
        const std::string& url = taken.before.isNull() ? job.request.url : job.request.afterUrl;
        // The entry is erased before answering; answerMade is one of the job's two steps.
        taken_.erase(job.id);
        answered_(job.id, cancelled ? ErrorAnswer(499, "cancelled") : FailureAnswer(*failure, url));
        return answerMade();
    }
    noteSuccess();
    if (job.route == request::Route::Compare)
        return compareTaken(page.takePicture(), facts.masked, job, answerMade);
    encode(page.takePicture(), job, {200, {}, ContentTypeOf(job.request.format), FactHeaders(facts)}, answerMade);
}

// A recording's surface is made and let go of here, as the platform wants.
void PageTaker::encode(QImage picture, const PageJob& job, Answer answer, const std::function<void()>& answerMade)
{
    // The work gets the surface as a raw pointer, while the shared pointer travels as keep. The
    // surface therefore outlives the recording and is released only when the posted-back call is
    // done.
    std::shared_ptr<QOffscreenSurface> surface;
    if (job.route == request::Route::Record)
        surface = spin::NewSpinSurface();
    answerFromPool(
        job.id,
        [this, picture = std::move(picture), job, answer = std::move(answer), surface = surface.get()](
            const std::atomic<bool>& cancelled) mutable {
            try {
                answer.body = encodedBytes(picture, job, surface, cancelled);
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& error) {
                const char* what = job.route == request::Route::Record ? "cannot record: " : "cannot encode: ";
                answer = ErrorAnswer(500, what + std::string(error.what()));
            }
            return answer;
        },
        surface, answerMade);
}

void PageTaker::compareTaken(QImage after, std::vector<QRect> maskedAfter, const PageJob& job,
                             const std::function<void()>& answerMade)
{
    Taken& taken = taken_[job.id];
    answerFromPool(
        job.id,
        [this, before = std::exchange(taken.before, {}), maskedBefore = std::move(taken.maskedBefore),
         after = std::move(after), maskedAfter = std::move(maskedAfter)](const std::atomic<bool>& cancelled) {
            goOn(cancelled);
            return ComparisonAnswer(compare::Compare(headless::PictureWords(before), headless::PictureWords(after),
                                                     {headless::BoxesOf(maskedBefore), headless::BoxesOf(maskedAfter)}));
        },
        nullptr, answerMade);
}

void PageTaker::compareSent(PageJob job)
{
    // The entry exists only so that cancel can set its flag; it has no page to stop.
    taken_.try_emplace(job.id);  // no page, but a client that may go
    answerFromPool(
        job.id,
        [this, job](const std::atomic<bool>& cancelled) {
            std::variant<compare::Picture, std::string> read[2];
            const QByteArray* sent[2] = {&job.before, &job.after};
            for (int i = 0; i < 2; ++i) {
                goOn(cancelled);
                const QByteArray& bytes = *sent[i];
                read[i] = compare::DecodePicture(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
                // The first picture that cannot be decoded ends the job with 400, naming which
                // picture failed.
                if (const std::string* why = std::get_if<std::string>(&read[i]))
                    return ErrorAnswer(400, std::string("cannot read the picture ") + (i ? "after" : "before") + ": " +
                                                *why);
            }
            goOn(cancelled);
            return ComparisonAnswer(compare::Compare(std::get<compare::Picture>(read[0]),
                                                     std::get<compare::Picture>(read[1])));
        },
        nullptr, [this] { freed_(); });
}

void PageTaker::answerFromPool(std::uint64_t id, std::function<Answer(const std::atomic<bool>& cancelled)> work,
                               std::shared_ptr<void> keep, const std::function<void()>& answerMade)
{
    // The task holds its own reference to the flag, which stays valid after the entry is erased.
    const std::shared_ptr<std::atomic<bool>> cancelled = taken_[id].cancelled;
    encoders_.start([this, id, work = std::move(work), keep = std::move(keep), cancelled, answerMade]() mutable {
        Answer answer;
        try {
            answer = work(*cancelled);
        } catch (const Cancelled&) {
            answer = ErrorAnswer(499, "cancelled");  // nobody reads it
        } catch (const std::exception& error) {  // out of memory, say
            answer = ErrorAnswer(500, error.what());
        }
        // Straight from here: the engine's thread may be busy making the
        // next fresh browser, which would hold the answer back.
        answered_(id, std::move(answer));
        // Erasing the entry and counting the step run back on the engine's thread, where taken_ is
        // used.
        QMetaObject::invokeMethod(
            this,
            [this, id, keep = std::move(keep), answerMade] {
                taken_.erase(id);
                answerMade();
            },
            Qt::QueuedConnection);
    });
}

void PageTaker::goOn(const std::atomic<bool>& cancelled) const
{
    // Checked between steps, so a cancelled job or an ending service stops at the next check
    // rather than in the middle of a step.
    if (cancelled || ending_)
        throw Cancelled();
}

// Of an encoder's thread: touches nothing of the taker's but what stops it.
QByteArray PageTaker::encodedBytes(const QImage& picture, const PageJob& job, QOffscreenSurface* surface,
                                   const std::atomic<bool>& cancelled) const
{
    goOn(cancelled);
    // The recording's callback runs goOn, which lets a recording stop partway; a still picture is
    // encoded in one go.
    const std::vector<std::uint8_t> bytes =
        job.route == request::Route::Record
            ? headless::RecordSpin(picture, command_.size, job.request.turns,
                                   *request::RecordingFormatOf("spin." + job.request.format), *surface,
                                   [&](int, int) { goOn(cancelled); })
            : headless::PictureFile(picture, job.request.options.format, job.request.options.quality);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void PageTaker::noteSuccess()
{
    state_.wedged = false;
    sinceSuccess_.restart();
}

void PageTaker::noteFailure(const capture::CaptureError& failure)
{
    using Kind = capture::CaptureError::Kind;
    // Only a renderer crash or a time-out makes the engine suspect and triggers an immediate
    // check.
    if (failure.kind() == Kind::Crashed)
        ++state_.rendererCrashes;
    if (failure.kind() == Kind::Crashed || failure.kind() == Kind::TimedOut)
        checkEngine();
}

void PageTaker::checkEngine()
{
    // At most one check runs at a time, and none before the pool is warm.
    if (!warm_ || checking_)
        return;
    // A 64 by 64 page of its own. A failure marks the engine wedged; a success clears that mark
    // and restarts the success clock.
    checking_ = new capture::PageCapture(QSize(64, 64), true, this);
    connect(checking_, &capture::PageCapture::finished, this, [this] {
        if (checking_->failure())
            state_.wedged = true;
        else
            noteSuccess();
        checking_->deleteLater();
        checking_ = nullptr;
    });
    checking_->start(QStringLiteral("data:text/html,<p>Kelvora</p>"), kEngineCheckTimeout);
}

}  // namespace service
