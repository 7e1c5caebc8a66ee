/*
 * Runs a list of pages. MakePlan reads and parses the list, loads each page's cookie files, keeps
 * this shard's pages, makes the output and thumbnail folders, reads the run to compare with and,
 * on resume, drops the pages the report already holds. RunList then opens the report with the kept
 * lines and, when pages remain, runs a ListRun on the private display. ListRun keeps up to jobs
 * pages in flight from a browser pool, retries or settles them with timers, encodes and writes
 * each picture on a thread of the global pool, and back on its own thread appends the page's line
 * to the report and hands it to a GalleryWriter. At the end RunList writes the gallery once more
 * from every report in the folder.
 */
#include "ListRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "BrowserPool.h"
#include "ComparedPictures.h"
#include "CookiesFiles.h"
#include "EarlierRun.h"
#include "GalleryFile.h"
#include "LookAlike.h"
#include "OffscreenSpin.h"
#include "OutputFile.h"
#include "PageCapture.h"
#include "PageList.h"
#include "PageThumbnail.h"
#include "PictureFile.h"
#include "PrivateApplication.h"
#include "Report.h"
#include "SpinRecording.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitChanged = 3;  // none failed, and pages changed since the run compared with

std::string SystemError()
{
    return std::strerror(errno);
}

// The list's text, from its file or standard input; false when unreadable.
bool ReadList(const std::string& path, std::string& text)
{
    // "-" reads the whole of standard input.
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = std::move(content).str();
    // Only a read error makes the file unreadable; an empty file reads as empty text.
    return !file.bad();
}

std::string DefaultReportName(request::Shard shard)
{
    // One shard keeps the plain name; shard 2 of 4 writes report-2-of-4.jsonl, so shards sharing a
    // folder each keep their own report.
    if (shard.count == 1)
        return "report.jsonl";
    return "report-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) + ".jsonl";
}

// The report, a whole line appended as each page ends.
class ReportFile {
public:
    ~ReportFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // Starts it anew, or with the lines kept from an earlier run.
    std::string open(const std::string& path, const std::string& keptLines)
    {
        // The kept lines replace the file whole first, so whatever else the earlier report held is
        // gone before appending begins.
        if (!keptLines.empty()) {
            const std::string reason = headless::WriteOutput(path, {keptLines.begin(), keptLines.end()});
            if (!reason.empty())
                return reason;
        }
        // Without kept lines the report is emptied at open; with them, the file just written is
        // kept and appended to.
        const int truncate = keptLines.empty() ? O_TRUNC : 0;
        // O_APPEND puts each write at the end, O_CLOEXEC keeps the descriptor out of programs
        // started later, and 0666 is cut down by the umask.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | truncate, 0666);
        return fd_ < 0 ? SystemError() : std::string();
    }

    // A line that cannot be written whole is cut back off: the next line
    // would be glued onto what was written of it.
    std::string append(const std::string& line)
    {
        // The length before the line is what a partial write is cut back to; if lseek fails there
        // is nothing to cut back to and only the write's reason is returned.
        const off_t end = lseek(fd_, 0, SEEK_END);
        std::string reason = headless::WriteAll(fd_, line.data(), line.size());
        if (!reason.empty() && end >= 0 && ftruncate(fd_, end) != 0)
            reason += ", and a part of the line is left: " + SystemError();
        return reason;
    }

private:
    int fd_ = -1;
};

// What is to be done: the list's pages in this shard that are not taken yet.
struct Plan {
    // This shard's pages still to take, in list order.
    std::vector<request::PageEntry> pages;
    std::string reportPath;
    std::string keptLines;  // of the report, for the pages taken before
    std::vector<std::string> keptHashes;  // of their pictures, in order
    // How many pages the kept lines stand for.
    std::size_t takenBefore = 0;
    std::optional<EarlierRun> earlier;  // that the pages are compared with
};

// The folder of the thumbnails in the list's folder, and a file's thumbnail
// there.
constexpr const char* kThumbnails = "thumbs";

std::string ThumbnailName(const std::string& output)
{
    // The stem plus ".jpg", whatever the output's own format: "shots/home.png" gives "home.jpg".
    return std::filesystem::path(output).stem().string() + ".jpg";
}

// Keeps the pages that the earlier report records as taken, into files of
// the names they have now that are still there.
void SkipTakenPages(const std::string& earlierReport, const std::string& folder, Plan& plan)
{
    // Only pages whose file is still in the folder count as taken; the rest are taken again. The
    // key joins address and file with a newline, so "a" with "bc" and "ab" with "c" give different
    // keys.
    std::map<std::string, request::TakenPage> taken;  // by its address and file
    for (request::TakenPage& page : request::ReadTakenPages(earlierReport))
        if (std::filesystem::is_regular_file(folder + "/" + page.file))
            taken[page.url + '\n' + page.file] = std::move(page);
    std::vector<request::PageEntry> pending;
    for (request::PageEntry& page : plan.pages) {
        const auto line = taken.find(page.url + '\n' + page.output);
        if (line == taken.end()) {
            pending.push_back(std::move(page));
            continue;
        }
        // The kept lines and hashes follow the list's order, not the earlier report's.
        plan.keptLines += line->second.line;
        plan.keptHashes.push_back(line->second.phash);
        ++plan.takenBefore;
        // With the entry gone, a second list entry with the same address and file is taken again
        // rather than kept twice.
        taken.erase(line);  // once, should the report have it twice
    }
    plan.pages = std::move(pending);
}

// The plan, or the exit status and the line that says why there is none.
std::variant<Plan, std::pair<int, std::string>> MakePlan(const request::Command& command)
{
    const std::string& listName = command.list == "-" ? "standard input" : command.list;
    std::string text;
    if (!ReadList(command.list, text))
        return std::pair(kExitFailure, "cannot read " + listName + ": " + SystemError());
    auto read = request::ReadPageList(text, command.format, command.capture);
    if (const auto* fault = std::get_if<request::ListError>(&read))
        return std::pair(kExitUsage, listName + ":" + std::to_string(fault->line) + ": " + fault->message);
    Plan plan;
    CookiesFiles cookies;
    for (request::PageEntry& page : std::get<std::vector<request::PageEntry>>(read)) {
        // Cookies are loaded for every page before the shard is chosen, so a refused cookie file
        // stops every shard alike.
        if (const auto refused = cookies.load(page.options))
            return std::pair(kExitUsage, *refused);
        // The shard is decided by the page's address alone.
        if (request::InShard(page.url, command.shard))
            plan.pages.push_back(std::move(page));
    }
    for (const std::string& folder : {command.output, command.output + "/" + kThumbnails}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // is_directory also catches a file standing under the name, reported as "a file has its
        // name" when no error was set.
        if (error || !std::filesystem::is_directory(folder))
            return std::pair(kExitFailure, "cannot make the folder " + folder + ": " +
                                               (error ? error.message() : "a file has its name"));
    }
    if (!command.compareTo.empty()) {
        auto earlier = EarlierRun::Read(command.compareTo);
        if (const auto* refused = std::get_if<std::string>(&earlier))
            return std::pair(kExitFailure, *refused);
        plan.earlier = std::move(std::get<EarlierRun>(earlier));
    }
    // An explicit report path wins; otherwise the report lies in the output folder, named by the
    // shard.
    plan.reportPath = command.report.empty() ? command.output + "/" + DefaultReportName(command.shard) : command.report;
    // The report and index.html are cleared of temporaries along with the pages' outputs.
    std::vector<std::string> names{std::filesystem::path(plan.reportPath).filename().string(), "index.html"};
    std::vector<std::string> thumbnails;
    for (const request::PageEntry& page : plan.pages) {
        names.push_back(page.output);
        thumbnails.push_back(ThumbnailName(page.output));
    }
    // Leftover temporaries of these names are removed, in the folder and in its thumbs folder,
    // before any page is written.
    headless::RemoveTemporariesOf(command.output, names);
    headless::RemoveTemporariesOf(command.output + "/" + kThumbnails, thumbnails);
    // Without --resume every page of the shard is taken again and the report starts anew.
    if (command.resume) {
        std::string earlier;
        // A missing report under --resume is no error: the text stays empty and nothing is
        // skipped.
        if (std::filesystem::exists(plan.reportPath) && !ReadList(plan.reportPath, earlier))
            return std::pair(kExitFailure, "cannot read " + plan.reportPath + ": " + SystemError());
        SkipTakenPages(earlier, command.output, plan);
    }
    return plan;
}

std::string Seconds(double seconds)
{
    std::ostringstream text;
    // 4.56 gives "4.6 s", 42.7 gives "43 s".
    text.precision(seconds < 10 ? 1 : 0);
    text << std::fixed << seconds << " s";
    return text.str();
}

// Takes the planned pages, a few at a time; the application's loop runs
// until every page has ended.
class ListRun : public QObject {
public:
    // pool_ makes pages of the command's size, guarded like the private run. gallery_ is built
    // last among the members and starts from the folder's reports as they stand, which already
    // hold this run's kept lines.
    ListRun(const request::Command& command, Plan& plan, ReportFile& report, headless::Terminal& terminal, const headless::PrivateRun& run)
        : command_(command), earlier_(plan.earlier), report_(report), terminal_(terminal), watchdog_(run.watchdog),
          pool_(QSize(command.size.width, command.size.height), run.guard, capture::Serving::OneUser),
          total_(plan.pages.size()),
          gallery_(command.output, GalleryReports(command.output, command.report), [this](const std::string& reason) {
              // failed runs on the writer's thread; the warning is queued to this object's thread,
              // so terminal_ is used only from the loop.
              QMetaObject::invokeMethod(this, [this, reason] { terminal_.warning(reason); }, Qt::QueuedConnection);
          })
    {
        // Each page starts at attempt 1, with no start time and no settling picture.
        for (request::PageEntry& page : plan.pages)
            waiting_.push_back({std::move(page), 1, {}, {}});
        // The kept pages' hashes are grouped first, in order, so pages taken now can fall into
        // their groups; a hash that cannot be read is skipped.
        for (const std::string& hash : plan.keptHashes)
            if (const auto value = gallery::HashFromText(hash))
                groups_.groupOf(*value);
        // A jobs value of 0 or less means as many as the processor's ideal thread count, and at
        // least 1.
        jobs_ = command.jobs > 0 ? command.jobs : std::max(1, QThread::idealThreadCount());
        clock_.start();
    }

    int exec()
    {
        // RunList calls this only with pages, but an empty queue returns 0 without running the
        // loop.
        if (waiting_.empty())
            return 0;
        // Started from inside the loop because startWaiting may call exit(), which does nothing
        // while no loop is running.
        QTimer::singleShot(0, this, [this] { startWaiting(); });
        // The watchdog is armed at once, then again every kBeatMs while the loop runs.
        beat();
        QTimer heartbeat;
        heartbeat.callOnTimeout(this, &ListRun::beat);
        heartbeat.start(kBeatMs);
        QCoreApplication::exec();
        QThreadPool::globalInstance()->waitForDone();  // the last encoders' ends
        // A report that could not be written outranks both counts below.
        if (!stopReason_.empty()) {
            terminal_.failure(stopReason_);
            return kExitFailure;
        }
        // Status 3 only when no page failed; with failures the run ends with 1 whatever changed.
        if (failed_ == 0 && changed_ > 0) {
            terminal_.note(std::to_string(changed_) + " of " + std::to_string(total_) + " pages changed since " +
                           command_.compareTo + "; the report says where");
            return kExitChanged;
        }
        if (failed_ == 0)
            return 0;
        terminal_.failure(std::to_string(failed_) + " of " + std::to_string(total_) + " pages failed; " +
                          "the report says why");
        return kExitFailure;
    }

private:
    struct Attempt {
        request::PageEntry page;
        // 1 for the first try, raised before each retry.
        int number;
        // Started at the first try and kept through retries and settling, so the report's ms
        // covers them all.
        QElapsedTimer sinceFirst;
        QImage settling;  // the page's first picture, with --settle
    };

    void startWaiting()
    {
        // After a stop no new page starts and the waiting ones are left untaken; the loop ends
        // once nothing is in flight or pausing and the queue is empty or the run is stopping.
        while (inFlight_ < jobs_ && !waiting_.empty() && stopReason_.empty()) {
            Attempt attempt = std::move(waiting_.front());
            waiting_.pop_front();
            start(std::move(attempt));
        }
        // Not quit(): a page's window still closing could refuse that.
        if (inFlight_ == 0 && pausing_ == 0 && (waiting_.empty() || !stopReason_.empty()))
            QCoreApplication::exit(0);
    }

    // The pages' deadlines fire on this thread, which the engine may hang:
    // a beat of its own keeps the watchdog off for as long as it runs.
    void beat()
    {
        // Each beat restarts the watchdog's span of timeout plus kEngineSlack.
        watchdog_.watch(command_.timeout + headless::kEngineSlack, kExitFailure, "the browser engine stopped answering");
    }

    void start(Attempt attempt)
    {
        // inFlight_ counts the page from here until record, or until ended sends it to a pause;
        // giveBack adds a second count for the browser while it forgets the page.
        ++inFlight_;
        if (!attempt.sinceFirst.isValid())
            attempt.sinceFirst.start();
        // Address and options are copied out now because attempt is moved into the lambda below
        // before page->start runs.
        const QString address = QString::fromStdString(attempt.page.url);
        const request::CaptureOptions options = attempt.page.options;
        capture::PageCapture* page = pool_.take();
        connect(page, &capture::PageCapture::finished, this, [this, page, attempt = std::move(attempt)]() mutable {
            // Disconnected first because the pool hands this PageCapture out again and each start
            // connects anew; a later finished must not come back to this lambda.
            disconnect(page, &capture::PageCapture::finished, this, nullptr);
            // ended reads the facts and takes the picture before the page goes back to the pool.
            ended(*page, attempt);
            giveBack(page);
            startWaiting();
        });
        page->start(address, command_.timeout, options);
    }

    static constexpr int kBeatMs = 1000;

    // The browser holds a place until it has forgotten the page.
    void giveBack(capture::PageCapture* page)
    {
        // e.g. for a page that succeeds: 1 at start, 2 after this, then down to 1 and 0 as the
        // pool's callback and record run, in either order.
        ++inFlight_;
        pool_.giveBack(page, [this] {
            --inFlight_;
            startWaiting();
        });
    }

    // The page's place is held until its file is written.
    void ended(capture::PageCapture& page, const Attempt& attempt)
    {
        const auto& failure = page.failure();
        // With --retries 2, a failure that may pass is retried after attempts 1 and 2, so at most
        // 3 attempts; any other failure, or the last attempt's, is recorded.
        if (failure && failure->mayPass() && attempt.number <= command_.retries) {
            --inFlight_;
            return tryAgainLater(attempt);
        }
        // With --settle the first good picture is only kept; the second take, a moment later, is
        // the one saved.
        if (!failure && command_.settle && attempt.settling.isNull()) {
            --inFlight_;
            return settleLater(attempt, page.takePicture());
        }
        request::PageReport report;
        report.url = attempt.page.url;
        report.line = attempt.page.line;
        report.attempts = attempt.number;
        // The facts go into the report whether or not the page failed.
        report.finalUrl = page.facts().finalUrl.toStdString();
        report.title = page.facts().title.toStdString();
        report.loadMs = page.facts().loadMs;
        report.paintMs = page.facts().paintMs;
        report.grabMs = page.facts().grabMs;
        report.refused = page.facts().refused;
        report.firstRefused = page.facts().firstRefused;
        report.options = attempt.page.ownOptions;
        for (const QRect& box : page.facts().masked)
            report.masked.push_back({box.x(), box.y(), box.width(), box.height()});
        headless::WarnOfCut(page.facts(), attempt.page.url, terminal_);
        // Success goes on to save, which records later; a failure is recorded now.
        if (!failure)
            return save(page.takePicture(), attempt, std::move(report));
        report.error = failure->what();
        report.httpStatus = failure->httpStatus();
        record(report, attempt);
    }

    // A pause of 1 s before the second attempt, doubling for each further one.
    void tryAgainLater(Attempt attempt)
    {
        const int pauseMs = 1000 << (attempt.number - 1);
        ++attempt.number;
        // pausing_ keeps the loop alive while the page waits and nothing may be in flight.
        ++pausing_;
        QTimer::singleShot(pauseMs, this, [this, attempt = std::move(attempt)]() mutable {
            --pausing_;
            // At the front, so the retry goes ahead of pages not started yet; the settling picture
            // travels with the attempt.
            waiting_.push_front(std::move(attempt));
            startWaiting();
        });
    }

    // The page taken again a moment later, what changed meanwhile to be left out.
    void settleLater(Attempt attempt, QImage first)
    {
        // The retake then finds settling set and goes on to save, where the areas that differ
        // between the two takes are masked.
        attempt.settling = std::move(first);
        ++pausing_;
        QTimer::singleShot(kSettleMs, this, [this, attempt = std::move(attempt)]() mutable {
            --pausing_;
            waiting_.push_front(std::move(attempt));
            startWaiting();
        });
    }

    static constexpr int kSettleMs = 1000;

    // Encodes the picture (or records it spinning) and writes it into the
    // folder on a thread of the pool, so that the pages in flight are not
    // held meanwhile; then records the page. A recording's surface is made
    // and let go of here, as the platform wants.
    void save(QImage picture, const Attempt& attempt, request::PageReport report)
    {
        // The surface is made on this thread, before the work moves to the pool.
        std::shared_ptr<QOffscreenSurface> surface;
        if (command_.action == request::Command::Action::Record)
            surface = spin::NewSpinSurface();
        // attempt and report are copied into the task; report is filled in there and copied back
        // with the queued call.
        QThreadPool::globalInstance()->start([=, this, picture = std::move(picture)]() mutable {
            encodeAndWrite(picture, attempt, surface.get(), report);
            // The surface moves from the task into the queued call, so its last reference goes on
            // this thread, after record; inFlight_ still counts the page meanwhile, so the loop
            // does not end during encoding.
            QMetaObject::invokeMethod(
                this,
                [this, attempt, report, surface = std::move(surface)] {
                    record(report, attempt);
                    startWaiting();
                },
                Qt::QueuedConnection);
        });
    }

    // Of a thread of the pool: touches nothing of the run's.
    void encodeAndWrite(const QImage& picture, const Attempt& attempt, QOffscreenSurface* surface,
                        request::PageReport& report) const
    {
        const request::PageEntry& page = attempt.page;
        QElapsedTimer step;
        step.start();
        const bool isRecord = command_.action == request::Command::Action::Record;
        std::vector<std::uint8_t> bytes;
        headless::Thumbnail thumbnail;
        try {
            // save makes a surface exactly when the action is Record, so *surface has one here.
            if (isRecord)
                bytes = headless::RecordSpin(picture, command_.size, command_.turns, *request::RecordingFormatOf(page.output), *surface,
                                   [](int, int) {});
            else
                bytes = headless::PictureFile(picture, request::PictureFormatOf(page.output), page.options.quality);
            // The thumbnail is made for recordings too, from the still picture.
            thumbnail = headless::MakeThumbnail(picture, QSize(command_.size.width, command_.size.height));
        } catch (const std::exception& error) {
            // Returns before ok is set, so the page is recorded with this error.
            report.error = std::string(isRecord ? "cannot record: " : "cannot encode: ") + error.what();
            return;
        }
        // The areas that differ between the two takes are added to masked, so the comparison below
        // leaves them out.
        if (!attempt.settling.isNull())
            for (const compare::Box& box :
                 compare::Compare(headless::PictureWords(attempt.settling), headless::PictureWords(picture)).boxes)
                report.masked.push_back({box.x, box.y, box.width, box.height});
        // Before the picture is written: the earlier run may be in this folder.
        if (earlier_)
            report.change =
                ChangeSince(earlier_->pictureOf(page), {bytes, report.masked}, command_.output, page.output);
        // encodeMs covers encoding, the thumbnail, settling and comparison; writeMs only the two
        // writes.
        report.encodeMs = step.restart();
        const std::string thumb = std::string(kThumbnails) + "/" + ThumbnailName(page.output);
        // The page's file first, then its thumbnail; the first write that fails ends the page with
        // that reason.
        for (const auto& [name, content] : {std::pair(page.output, &bytes), {thumb, &thumbnail.jpeg}})
            if (const std::string reason = headless::WriteUninterrupted(command_.output + "/" + name, *content); !reason.empty()) {
                report.error = "cannot write " + name + ": " + reason;
                return;
            }
        report.writeMs = step.elapsed();
        report.ok = true;
        report.file = page.output;
        report.bytes = bytes.size();
        report.recording = isRecord;
        report.thumb = thumb;
        // The thumbnail's hash, which record turns into a look-alike group.
        report.phash = gallery::HashText(thumbnail.hash);
    }

    void record(request::PageReport page, const Attempt& attempt)
    {
        // Time since the first attempt began, pauses included.
        page.ms = attempt.sinceFirst.elapsed();
        --inFlight_;
        ++done_;
        if (!page.ok)
            ++failed_;
        // change is JSON text; only a state of "changed" counts.
        if (!page.change.empty() &&
            QJsonDocument::fromJson(QByteArray::fromStdString(page.change)).object().value("state") == "changed")
            ++changed_;
        if (const auto hash = gallery::HashFromText(page.phash))
            page.group = groups_.groupOf(*hash);
        std::string line = request::ReportLine(page);
        const std::string reason = report_.append(line);
        // Only the first report failure becomes the stop reason; startWaiting then starts nothing
        // more.
        if (!reason.empty() && stopReason_.empty())
            stopReason_ = "cannot write the report: " + reason;
        // A line reaches the gallery only once it is in the report, so the live page holds no more
        // than the report.
        if (reason.empty())
            gallery_.add(std::move(line));
        showProgress();
    }

    void showProgress()
    {
        // At least 1 ms keeps the rate finite; e.g. 30 pages in 60 s is 0.5 pages/s, and with 70
        // left that shows "140 s left".
        const double seconds = std::max(1e-3, double(clock_.elapsed()) / 1000);
        const double rate = double(done_) / seconds;
        std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " pages, " +
                           std::to_string(failed_) + " failed";
        std::ostringstream perSecond;
        perSecond.precision(1);
        perSecond << std::fixed << rate;
        text += ", " + perSecond.str() + " pages/s";
        if (done_ < total_ && rate > 0)
            text += ", " + Seconds(double(total_ - done_) / rate) + " left";
        terminal_.progress(text);
    }

    const request::Command& command_;
    const std::optional<EarlierRun>& earlier_;
    ReportFile& report_;
    headless::Terminal& terminal_;
    headless::Watchdog& watchdog_;
    capture::BrowserPool pool_;
    // Only the pages taken in this run, not those kept from before.
    std::size_t total_;
    int jobs_ = 1;
    std::deque<Attempt> waiting_;
    int inFlight_ = 0;
    int pausing_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t changed_ = 0;
    // Empty as long as the report takes every line.
    std::string stopReason_;
    QElapsedTimer clock_;
    gallery::LookAlikeGroups groups_;
    GalleryWriter gallery_;
};

}  // namespace

int RunList(const request::Command& command, char* program)
{
    headless::Terminal terminal;
    auto made = MakePlan(command);
    if (const auto* refused = std::get_if<std::pair<int, std::string>>(&made)) {
        terminal.failure(refused->second);
        return refused->first;
    }
    Plan& plan = std::get<Plan>(made);
    ReportFile report;
    // Opened before the display and engine start, so an unwritable report ends the run with
    // nothing taken.
    if (const std::string reason = report.open(plan.reportPath, plan.keptLines); !reason.empty()) {
        terminal.failure("cannot write the report " + plan.reportPath + ": " + reason);
        return kExitFailure;
    }
    if (plan.takenBefore > 0)
        terminal.note("skipping " + std::to_string(plan.takenBefore) + " pages taken before");
    // With nothing left to take, no display starts and the status is 0.
    const int status = plan.pages.empty() ? 0 : headless::RunOnPrivateDisplay(program, terminal, command, [&](const headless::PrivateRun& privateRun) {
        // run lives only inside this call; destroying it joins the gallery writer's thread before
        // the final page below.
        ListRun run(command, plan, report, terminal, privateRun);
        return headless::ClosingWith(privateRun.watchdog, run.exec());
    });
    // Written whatever the run's status, from every report in the folder as it now stands, so
    // lines the writer dropped at its stop appear here too.
    if (const std::string reason = WriteGallery(command.output, GalleryReports(command.output, command.report));
        !reason.empty()) {
        terminal.failure(reason);
        // A gallery failure turns success into 1 but leaves any other status as it is.
        return status == 0 ? kExitFailure : status;
    }
    return status;
}

}  // namespace cli
