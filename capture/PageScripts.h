#pragma once

// The scripts a capture runs in the page, in its own world, and how it
// reads their answers.

#include <QString>
#include <QVariant>
#include <string>
#include <vector>

namespace capture {

// How far the page scrolls, in quirks mode too.
extern const QString kPageHeightScript;

// Hides the page's scroll bars, which would stand in every tile, then
// scrolls through the page a view at a time, so that content loaded as it
// comes into view loads, waits for the images that started loading (5 s at
// the most), comes back to the top, then says so in a flag of its own.
// Each step waits for the next frame to be made (or 100 ms, should frames
// not come): the page sees what came into view as it makes it.
QString LazyContentScript(int maxHeight);

// Scrolls to a tile and answers where the page stands. Elements that stay
// in view as the page scrolls would show in every tile: those fixed in the
// upper half of the view and the sticky ones show in the first tile only,
// those fixed in the lower half (a footer, a banner) in the tile at the
// page's end only, as in a view as tall as the page. Hidden ones are shown
// again as they were.
QString TileScript(int top, bool pageEnd);

// True once an element matching the selector is there and visible; the
// text "selector" when it is none.
QString ElementShownScript(const std::string& selector);

// True once the page's expression is; false while it throws.
QString TrueScript(const std::string& expression);

// Hides the elements of each selector; the first that is no selector, or true.
QString HideScript(const std::vector<std::string>& selectors);

// The boxes of the elements of each selector, [left, top, right, bottom] in
// the document's CSS pixels, those with no size left out; the first that is
// no selector, as a text.
QString MaskScript(const std::vector<std::string>& selectors);

// A number the page answered, within [lowest, highest] before any
// conversion (NaN as lowest): the sizes are the document's to make.
double PageNumber(const QVariant& answer, double lowest, double highest);

}  // namespace capture
