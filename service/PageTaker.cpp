#include "PageTaker.h"

#include <QOffscreenSurface>
#include <QThreadPool>
#include <memory>

#include "OffscreenSpin.h"
#include "PictureFile.h"
#include "SpinRecording.h"

namespace service {

namespace {

// The engine is tried on a page of its own when no page went well for this
// long, or at once when one timed out or its renderer ended.
constexpr int kEngineCheckMs = 30000;
constexpr auto kEngineCheckTimeout = std::chrono::seconds(10);

// A header's value from any text: bytes outside printable ASCII, and %,
// percent-encoded, so that no text of a page's can end the header.
QByteArray HeaderValue(const std::string& text)
{
    return QByteArray::fromStdString(text).toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

QByteArray ContentTypeOf(const std::string& format)
{
    if (format == "jpg")
        return "image/jpeg";
    if (format == "mp4")
        return "video/mp4";
    return "image/" + QByteArray::fromStdString(format);
}

std::vector<std::pair<QByteArray, QByteArray>> FactHeaders(const capture::PageFacts& facts)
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

Answer FailureAnswer(const capture::CaptureError& failure, const std::string& url)
{
    using Kind = capture::CaptureError::Kind;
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

PageTaker::PageTaker(const cli::Command& command, guard::GuardProxy* guard, EngineState& state,
                     std::function<void(std::uint64_t, Answer)> answered, std::function<void()> freed)
    : command_(command), state_(state), answered_(std::move(answered)), freed_(std::move(freed)),
      pool_(QSize(command.size.width, command.size.height), guard)
{
    sinceSuccess_.start();
    engineCheck_.callOnTimeout(this, [this] {
        if (sinceSuccess_.elapsed() >= kEngineCheckMs)
            checkEngine();
    });
}

void PageTaker::warmUp(int jobs, const std::function<void()>& ready)
{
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
    ++state_.pagesInFlight;
    capture::PageCapture* page = pool_.take(job.request.options.scale);
    auto stepsLeft = std::make_shared<int>(2);
    const auto stepDone = [this, stepsLeft] {
        if (--*stepsLeft == 0)
            freed_();
    };
    connect(page, &capture::PageCapture::finished, this, [this, page, job, stepDone] {
        disconnect(page, &capture::PageCapture::finished, this, nullptr);
        --state_.pagesInFlight;
        ended(*page, job, stepDone);
        pool_.giveBack(page, [this, stepDone] {
            state_.browsersRenewed = pool_.renewed();
            stepDone();
        });
    });
    page->start(QString::fromStdString(job.request.url), job.timeout, job.request.options, job.queued);
}

void PageTaker::ended(capture::PageCapture& page, const PageJob& job, const std::function<void()>& answerMade)
{
    const capture::PageFacts& facts = page.facts();
    state_.guardRefusals += std::uint64_t(facts.refused);
    if (const auto& failure = page.failure()) {
        noteFailure(*failure);
        answered_(job.id, FailureAnswer(*failure, job.request.url));
        return answerMade();
    }
    noteSuccess();
    encode(page.takePicture(), job, {200, {}, ContentTypeOf(job.request.format), FactHeaders(facts)}, answerMade);
}

// So that the pages in flight are not held meanwhile. A recording's surface
// is made and let go of here, as the platform wants.
void PageTaker::encode(QImage picture, PageJob job, Answer answer, const std::function<void()>& answerMade)
{
    std::shared_ptr<QOffscreenSurface> surface;
    if (job.isRecord)
        surface = spin::NewSpinSurface();
    QThreadPool::globalInstance()->start([this, picture = std::move(picture), job = std::move(job),
                                          answer = std::move(answer), surface, answerMade]() mutable {
        try {
            answer.body = encodedBytes(picture, job, surface.get());
        } catch (const std::exception& error) {
            answer = ErrorAnswer(500, std::string(job.isRecord ? "cannot record: " : "cannot encode: ") + error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, id = job.id, answer = std::move(answer), surface = std::move(surface), answerMade]() mutable {
                answered_(id, std::move(answer));
                answerMade();
            },
            Qt::QueuedConnection);
    });
}

// Of a thread of the pool: touches nothing of the taker's.
QByteArray PageTaker::encodedBytes(const QImage& picture, const PageJob& job, QOffscreenSurface* surface) const
{
    const std::vector<std::uint8_t> bytes =
        job.isRecord ? cli::RecordSpin(picture, command_.size, job.request.turns,
                                       *cli::RecordingFormatOf("spin." + job.request.format), *surface, [](int, int) {})
                     : cli::PictureFile(picture, job.request.options.format, job.request.options.quality);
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
    if (failure.kind() == Kind::Crashed)
        ++state_.rendererCrashes;
    if (failure.kind() == Kind::Crashed || failure.kind() == Kind::TimedOut)
        checkEngine();
}

void PageTaker::checkEngine()
{
    if (!warm_ || checking_)
        return;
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
