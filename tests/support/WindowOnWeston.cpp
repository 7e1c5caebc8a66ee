#include "WindowOnWeston.h"

#include <optional>

#include "Hues.h"

namespace {

std::optional<QRect> GreenArrowOn(const QImage& screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (HueOf(screen.pixel(x, y)) == Hue::Green)
                found |= QRect(x, y, 1, 1);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

}  // namespace

bool WindowOnWeston::find()
{
    const std::optional<QRect> arrow = GreenArrowOn(weston_.screen());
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
