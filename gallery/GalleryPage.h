#pragma once

// The gallery of list runs: one HTML file, its style, script and data inline,
// that shows every page of the runs' reports as a card. Pure: the reports'
// text in, the page's text out. Everything the reports say came from pages
// that may be hostile: it is written where no browser runs it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The cards of a gallery, kept as the reports' lines come, so that its page
// is made again without reading the reports again.
class GalleryCards {
public:
    GalleryCards();
    ~GalleryCards();
    GalleryCards(GalleryCards&&) noexcept;
    GalleryCards& operator=(GalleryCards&&) noexcept;

    // A report's whole lines, or one line; a line that is not a page's is
    // skipped.
    void addReport(std::string_view report);
    void addLine(std::string_view line);
    std::size_t size() const;
    // The page, as GalleryPage makes it.
    std::string page() const;

private:
    struct Cards;
    std::unique_ptr<Cards> cards_;
};

// Every whole line of the reports that is a page's, in the order of their
// list's lines (then as they stand); torn lines, and lines that are not a
// report's, are skipped. Pages that look alike are grouped anew across all
// the reports, so that the shards of one run joined in one folder stand in
// one gallery.
std::string GalleryPage(const std::vector<std::string_view>& reports);

// The JSON that a page GalleryPage made carries, as its script reads it
// (no markup can stand in it); empty when the page has none.
std::string_view GalleryData(std::string_view page);

}  // namespace gallery
