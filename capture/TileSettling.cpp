/*
 * Decides, one drawing at a time, whether a tile's picture is final by comparing it with the
 * previous drawing of the same tile and with the first rows of the tile kept before it. The caller
 * calls settled for each drawing and nextTile once it is true, which starts the count again.
 */
#include "TileSettling.h"

#include <algorithm>
#include <cstring>

namespace capture {

bool TileSettling::settled(const QImage& drawn)
{
    // Agreement needs at least two drawings; the fourth is accepted whatever it shows.
    const bool agrees = ++drawings_ > 1 && drawn == lastDrawn_;
    lastDrawn_ = drawn;
    if (drawings_ >= kMostDrawings)
        return true;
    if (previousTile_.isNull())
        return agrees;
    return !startsAsBefore(drawn) || (agrees && drawn != previousTile_);
}

bool TileSettling::startsAsBefore(const QImage& drawn) const
{
    if (drawn.format() != previousTile_.format() || drawn.width() != previousTile_.width())
        return false;
    const int rows = std::min({kRowsAsBefore, drawn.height(), previousTile_.height()});
    // Only the pixel bytes are compared, leaving out row padding, over at most 16 rows.
    const auto bytes = std::size_t(drawn.width()) * std::size_t(drawn.depth() / 8);
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(drawn.constScanLine(y), previousTile_.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

void TileSettling::nextTile()
{
    previousTile_ = std::move(lastDrawn_);
    lastDrawn_ = QImage();
    drawings_ = 0;
}

}  // namespace capture
