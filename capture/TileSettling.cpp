#include "TileSettling.h"

namespace capture {

bool TileSettling::settled(const QImage& drawn)
{
    const bool agrees = ++drawings_ > 1 && drawn == lastDrawn_;
    const bool asBefore = !previousTile_.isNull() && drawn == previousTile_;
    lastDrawn_ = drawn;
    return drawings_ >= kMostDrawings || (agrees && !asBefore);
}

void TileSettling::nextTile()
{
    previousTile_ = std::move(lastDrawn_);
    lastDrawn_ = QImage();
    drawings_ = 0;
}

}  // namespace capture
