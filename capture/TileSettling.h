#pragma once

#include <QImage>

namespace capture {

// When a view of a whole page may be kept as its tile. The view's drawing
// can come a frame or more behind the scroll that asked for it, or partly
// so: on a loaded machine the view was seen with its upper rows, or all of
// it, still as the tile before showed them. A drawing that starts as the
// tile before did is drawn again, and kept once two drawings in a row agree
// and differ from that tile; the first tile, which may still show the page
// before it loaded, is kept once two agree. A page that looks the same all
// along is kept after a few drawings.
class TileSettling {
public:
    // True when drawn, the tile's drawing now, is its picture.
    bool settled(const QImage& drawn);
    // The tile kept: the next tile's drawings follow.
    void nextTile();

private:
    static constexpr int kMostDrawings = 4;
    // Rows of the tile before that a drawing starting with them is suspected of.
    static constexpr int kRowsAsBefore = 16;

    bool startsAsBefore(const QImage& drawn) const;

    QImage lastDrawn_;
    QImage previousTile_;
    int drawings_ = 0;
};

}  // namespace capture
