#pragma once

// Kelvora's main window on a nested weston desktop, found on screen by the
// green arrow beside the address box: weston places a new window where it
// likes. Points and areas are in the window's client coordinates at its
// first size, and scaled to the screen's pixels here.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

#include "NestedWeston.h"

namespace kelvora_window {

constexpr QPoint kArrowCentre(582, 511);
constexpr QPoint kAddressBox(429, 511);
constexpr QPoint kSpinButton(94, 573);
constexpr QRect kBrowserArea(0, 0, 982, 462);
constexpr QRect kAboutPanel(600, 477, 380, 120);
constexpr QPoint kMaximiseButton(946, -14);
constexpr QPoint kCloseButton(967, -14);

}  // namespace kelvora_window

class WindowOnWeston {
public:
    explicit WindowOnWeston(const NestedWeston& weston) : weston_(weston) {}

    // Looks for the window on screen; true once it shows.
    bool find();

    QPoint onScreen(QPoint inWindow) const { return origin_ + inWindow * weston_.scale(); }
    QRect onScreen(const QRect& inWindow) const;
    QImage screen(const QRect& inWindow) const;
    QRgb at(QPoint inWindow) const;
    bool click(QPoint inWindow) const;
    // Clicks into the address box, types address over what is there and
    // presses Enter.
    bool load(const QString& address) const;
    // Another window of the program's (a message box) shows: a close button
    // shaped as this window's, drawn active or not, elsewhere on screen.
    // Under load, weston 14 may leave either window's title drawn as it was
    // while the box has the keyboard: whether it has is told by what the
    // keys do. Its first call learns this window's close button.
    bool anotherWindowShows();

private:
    const NestedWeston& weston_;
    QPoint origin_;
    std::vector<bool> closeButton_;  // which of its pixels are dark, row by row
};
