#pragma once

#include <QImage>

namespace capture {

// When a view of a whole page may be kept as its tile. The view's drawing
// can come a frame or more behind the scroll that asked for it, or partly
// so: the engine copies into the view only what its last frame changed,
// and on a loaded machine the view was seen with its upper rows from before
// the scroll. A tile is kept once two drawings in a row, a few view frames
// apart, agree and differ from the tile before; a page that looks the same
// all along is kept after a few drawings.
class TileSettling {
public:
    // True when drawn, the tile's drawing now, is its picture.
    bool settled(const QImage& drawn);
    // The tile kept: the next tile's drawings follow.
    void nextTile();

private:
    static constexpr int kMostDrawings = 4;

    QImage lastDrawn_;
    QImage previousTile_;
    int drawings_ = 0;
};

}  // namespace capture
