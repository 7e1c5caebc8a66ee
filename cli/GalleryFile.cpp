/*
 * Builds a folder's gallery page from its JSONL reports, either once (RunGallery, WriteGallery) or
 * continually during a list run (GalleryWriter). Both paths read each report whole into a
 * gallery::GalleryCards and write cards.page() to folder/index.html through WritePage.
 * GalleryWriter owns a thread that takes the lines handed to add(), folds them into its own copy
 * of the cards and rewrites the page. The caller's thread and that thread share only lines_ and
 * stopping_, under mutex_, signalled through changed_. Destroying the writer stops its thread and
 * drops lines not yet written, so a final page has to come from a separate WriteGallery call.
 */
#include "GalleryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "GalleryPage.h"
#include "OutputFile.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;
// At most once this long, and writing the page at most this share of the time.
constexpr auto kGalleryEvery = std::chrono::seconds(1);
constexpr int kWritingShare = 10;

// A report as it stands, or why it cannot be read: only a regular file is
// (a FIFO would block, a device never end).
std::string ReadReport(const std::string& path, std::string& text)
{
    // The error_code overload reports a missing or inaccessible path as a message instead of
    // throwing.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::strerror(errno);
    // Reads to the end of the file; an empty file gives empty text and counts as read.
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Empty means the text was read; callers test only for emptiness.
    return file.bad() ? std::strerror(errno) : std::string();
}

}  // namespace

std::vector<std::string> GalleryReports(const std::string& folder, const std::string& report)
{
    // A given report is returned as it stands, without checking that it exists; ReadReport finds
    // that out when the cards are read.
    if (!report.empty())
        return {report};
    std::vector<std::string> reports;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened yields no entries and so an
    // empty result, rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".jsonl" && entry.is_regular_file(error))
            reports.push_back(entry.path().string());
    // directory_iterator's order is unspecified; sorting by path gives the same order on each
    // call, e.g. report-1-of-2.jsonl before report-2-of-2.jsonl.
    std::sort(reports.begin(), reports.end());
    return reports;
}

namespace {

// The cards of the reports, or why one cannot be read.
std::string ReadCards(const std::vector<std::string>& reports, gallery::GalleryCards& cards)
{
    // Stops at the first unreadable report; the cards already added for the earlier ones stay in
    // cards.
    for (const std::string& report : reports) {
        std::string text;
        if (const std::string reason = ReadReport(report, text); !reason.empty())
            return "cannot read the report " + report + ": " + reason;
        cards.addReport(text);
    }
    return {};
}

std::string WritePage(const std::string& path, const gallery::GalleryCards& cards)
{
    const std::string page = cards.page();
    const std::string reason = headless::WriteOutput(path, {page.begin(), page.end()});
    return reason.empty() ? std::string() : "cannot write " + path + ": " + reason;
}

}  // namespace

std::string WriteGallery(const std::string& folder, const std::vector<std::string>& reports)
{
    gallery::GalleryCards cards;
    if (const std::string reason = ReadCards(reports, cards); !reason.empty())
        return reason;
    // The cards start empty on each call, so the page holds exactly the reports listed, as they
    // read now.
    return WritePage(folder + "/index.html", cards);
}

GalleryWriter::GalleryWriter(std::string folder, const std::vector<std::string>& reports,
                             std::function<void(const std::string&)> failed)
    : path_(std::move(folder) + "/index.html"), failed_(std::move(failed))
{
    gallery::GalleryCards cards;
    // Its reason is dropped, so a report that cannot be read now just leaves its cards out of the
    // live page.
    ReadCards(reports, cards);  // one that cannot be read now is, if it can be, at the run's end
    // The thread starts last, once path_ and failed_ are set, and gets the cards by move, so from
    // then on only the writer's thread touches them.
    thread_ = std::thread([this, cards = std::move(cards)]() mutable { run(std::move(cards)); });
}

GalleryWriter::~GalleryWriter()
{
    {
        // stopping_ is set under the lock so that the writer's predicate cannot miss it between
        // checking and waiting.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    // join waits out any page being written; lines still queued are never written by this object.
    thread_.join();
}

void GalleryWriter::add(std::string line)
{
    {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Notified after unlocking, so the woken writer can take the lock at once; there is a single
    // waiter, so notify_one reaches it.
    changed_.notify_one();
}

std::vector<std::string> GalleryWriter::linesWhenDue(std::chrono::steady_clock::time_point due)
{
    std::unique_lock lock(mutex_);
    // This first wait makes the returned batch non-empty unless stopping, which is how run tells a
    // stop from a batch.
    changed_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
    // Lines keep gathering until due and are then all folded into one page.
    changed_.wait_until(lock, due, [this] { return stopping_; });
    return stopping_ ? std::vector<std::string>() : std::exchange(lines_, {});
}

void GalleryWriter::run(gallery::GalleryCards cards)
{
    using Clock = std::chrono::steady_clock;
    // due starts at now, so the first batch is written as soon as it comes.
    Clock::time_point due = Clock::now();
    bool failedOnce = false;
    for (std::vector<std::string> lines; !(lines = linesWhenDue(due)).empty();) {
        for (const std::string& line : lines)
            cards.addLine(line);
        const Clock::time_point start = Clock::now();
        const std::string reason = WritePage(path_, cards);
        // The next write is due no sooner than a second after this one began, or ten times its
        // length: a 300 ms write puts the next 3 s after its start, a 50 ms one 1 s after.
        due = start + std::max<Clock::duration>(kGalleryEvery, kWritingShare * (Clock::now() - start));
        // failed_ hears only the first failure; later ones go unreported, but writing goes on with
        // the next batch.
        if (!reason.empty() && !std::exchange(failedOnce, true))
            failed_(reason);
    }
}

int RunGallery(const request::Command& command)
{
    headless::Terminal terminal;
    std::error_code error;
    // A path that is not a folder and one that cannot be examined both fail here; error only keeps
    // is_directory from throwing.
    if (!std::filesystem::is_directory(command.output, error)) {
        terminal.failure(command.output + ": not a folder");
        return kExitFailure;
    }
    const std::vector<std::string> reports = GalleryReports(command.output, command.report);
    // Also empty when the folder cannot be listed.
    if (reports.empty()) {
        terminal.failure(command.output + ": no report (*.jsonl) to make a gallery of");
        return kExitFailure;
    }
    if (const std::string reason = WriteGallery(command.output, reports); !reason.empty()) {
        terminal.failure(reason);
        return kExitFailure;
    }
    return 0;
}

}  // namespace cli
