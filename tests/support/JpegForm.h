#pragma once

#include <QByteArray>
#include <QImage>

// Checks (with Qt Test's macros) that jpeg has exactly the snapshot's form:
// JFIF 1.01 alone, baseline, width x height, 2x2 luminance and 1x1 chroma
// sampling, and the standard tables scaled for quality 90.
void VerifySnapshotForm(const QByteArray& jpeg, int width, int height);

// The JPEG as the program's reader decodes it: RGBA rows, top row first; null
// when it does not decode.
QImage DecodeJpegPicture(const QByteArray& jpeg);
