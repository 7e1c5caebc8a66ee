#pragma once

// The gallery of list runs in their folder: DIR/index.html, made from the
// runs' reports as pages end and by --gallery.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"

namespace gallery {
class GalleryCards;
}

namespace cli {

// The reports a folder's gallery shows: the one given, otherwise every
// *.jsonl in the folder, by name, so that the shards of a run joined there
// stand in one gallery.
std::vector<std::string> GalleryReports(const std::string& folder, const std::string& report);

// Writes folder/index.html from the reports, through a temporary file and a
// rename. Returns empty on success, or the line that says why not.
std::string WriteGallery(const std::string& folder, const std::vector<std::string>& reports);

// A list run's gallery kept up to date as its pages end: the cards in memory,
// the page written on a thread of its own at most once a second, and less
// often while writing it takes long, so that it takes at most a tenth of a
// processor however many pages there are. The run's end writes the last.
class GalleryWriter {
public:
    // Starts from the reports as they stand now (other shards', and the
    // lines this run's own kept from before). failed hears the first
    // failure to write, on the writer's thread.
    GalleryWriter(std::string folder, const std::vector<std::string>& reports,
                  std::function<void(const std::string& reason)> failed);
    ~GalleryWriter();
    GalleryWriter(const GalleryWriter&) = delete;
    GalleryWriter& operator=(const GalleryWriter&) = delete;

    // A page's line, as the report got it.
    void add(std::string line);

private:
    void run(gallery::GalleryCards cards);
    // Waits until lines have come, and the time to write is due (or the
    // writer stops): the lines, or none once it stops.
    std::vector<std::string> linesWhenDue(std::chrono::steady_clock::time_point due);

    std::string path_;
    std::function<void(const std::string&)> failed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;  // come, and not yet taken by the writer
    bool stopping_ = false;
    std::thread thread_;
};

// kelvora --gallery DIR [--report FILE]: the exit status.
int RunGallery(const request::Command& command);

}  // namespace cli
