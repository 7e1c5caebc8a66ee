#pragma once

#include <QRgb>

// The colour a pixel mostly is, for pictures of the four-block test page
// (red, green / blue, yellow) lit or encoded with some loss.
enum class Hue { Black, Red, Green, Blue, Yellow, Other };

Hue HueOf(QRgb colour);

// Each channel of seen within tolerance of expected.
bool Near(QRgb seen, QRgb expected, int tolerance);
