#include "WindowOnWeston.h"

#include <optional>

#include "Hues.h"

namespace {

// The arrow is the lowest green on screen (a page above it may be green
// too), no larger than its button.
std::optional<QRect> GreenArrowOn(const QImage& screen, int scale)
{
    const auto green = [&](int x, int y) { return HueOf(screen.pixel(x, y)) == Hue::Green; };
    for (int y = screen.height() - 1; y >= 0; --y)
        for (int x = 0; x < screen.width(); ++x) {
            if (!green(x, y))
                continue;
            const QRect button = QRect(x - 20 * scale, y - 20 * scale, 41 * scale, 21 * scale) & screen.rect();
            QRect arrow;
            for (int by = button.top(); by <= button.bottom(); ++by)
                for (int bx = button.left(); bx <= button.right(); ++bx)
                    if (green(bx, by))
                        arrow |= QRect(bx, by, 1, 1);
            return arrow;
        }
    return std::nullopt;
}

}  // namespace

bool WindowOnWeston::find()
{
    const std::optional<QRect> arrow = GreenArrowOn(weston_.screen(), weston_.scale());
    if (!arrow)
        return false;
    origin_ = arrow->center() - kelvora_window::kArrowCentre * weston_.scale();
    return true;
}

QRect WindowOnWeston::onScreen(const QRect& inWindow) const
{
    return QRect(onScreen(inWindow.topLeft()), inWindow.size() * weston_.scale());
}

QImage WindowOnWeston::screen(const QRect& inWindow) const
{
    return weston_.screen().copy(onScreen(inWindow));
}

QRgb WindowOnWeston::at(QPoint inWindow) const
{
    return weston_.screen().pixel(onScreen(inWindow));
}

bool WindowOnWeston::click(QPoint inWindow) const
{
    return weston_.click(onScreen(inWindow));
}

bool WindowOnWeston::load(const QString& address) const
{
    // xdotool's type takes every word after it: one command each.
    return click(kelvora_window::kAddressBox) && weston_.input({"key", "ctrl+a"}) &&
           weston_.input({"type", "--delay", "0", address}) && weston_.input({"key", "Return"});
}

bool WindowOnWeston::hasTheKeyboard() const
{
    const QImage title = screen(kelvora_window::kTitleText);
    int dark = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x) {
            const QRgb pixel = title.pixel(x, y);
            dark += qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 80;
        }
    return dark > 10;
}
