#pragma once

#include <QRgb>

// The colour a pixel mostly is, for pictures of the four-block test page
// (red, green / blue, yellow) lit or encoded with some loss.
enum class Hue { Black, Red, Green, Blue, Yellow, Other };

Hue HueOf(QRgb colour);
