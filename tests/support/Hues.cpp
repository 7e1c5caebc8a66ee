/*
 * Sorts a pixel into one of the test page's block colours by channel ratios, and compares two
 * pixels channel by channel, with alpha ignored.
 */
#include "Hues.h"

#include <cstdlib>

Hue HueOf(QRgb colour)
{
    const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    if (r < 16 && g < 16 && b < 16)
        return Hue::Black;
    // A channel wins when it is more than twice each other one: (200, 60, 50) is Red. Red is
    // tested before Yellow, so (200, 40, 40) is Red; (200, 190, 40) is Yellow.
    if (r > 2 * g && r > 2 * b)
        return Hue::Red;
    if (g > 2 * r && g > 2 * b)
        return Hue::Green;
    if (b > 2 * r && b > 2 * g)
        return Hue::Blue;
    if (r > 2 * b && g > 2 * b)
        return Hue::Yellow;
    return Hue::Other;
}

bool Near(QRgb seen, QRgb expected, int tolerance)
{
    return std::abs(qRed(seen) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(seen) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(seen) - qBlue(expected)) <= tolerance;
}
