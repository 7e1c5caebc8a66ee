/*
 * Checks and decodes the JPEG snapshots the program writes. HeaderSegments splits the header into
 * marker segments up to the start of scan. VerifySnapshotForm then walks those segments: it
 * rejects any marker outside the snapshot's form, collects the 8-bit tables in natural order, and
 * checks the frame's size and sampling. Finally it compares those tables with the standard ones
 * scaled for quality 90. DecodeJpegPicture runs the program's own decoder and turns its bottom-up
 * RGBA rows into a top-down QImage.
 */
#include "JpegForm.h"

#include <QList>
#include <QTest>
#include <algorithm>
#include <array>

#include "JpegDecoder.h"

namespace {

struct Segment {
    std::uint8_t marker;
    QByteArray payload;
};

// The marker segments before the entropy-coded data.
QList<Segment> HeaderSegments(const QByteArray& jpeg)
{
    QList<Segment> segments;
    // Each step reads 0xFF, a marker byte and a big-endian length that counts its own two bytes.
    // So the payload is length - 2 bytes, and the next marker is at at + 2 + length. The loop
    // stops at a byte other than 0xFF or when fewer than four bytes remain.
    int at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
        const int length = (std::uint8_t(jpeg[at + 2]) << 8) | std::uint8_t(jpeg[at + 3]);
        segments.append({marker, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xDA)
            break;  // start of scan
        at += 2 + length;
    }
    return segments;
}

constexpr std::array<int, 64> kStandardLuminance{
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kStandardChrominance{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Quality 90 scales each entry to 20%, rounded and kept in 1..255. For example, 16 becomes (320 +
// 50) / 100 = 3, 99 becomes 20, and 2 becomes 0, which is raised to 1.
int ScaledForQuality90(int entry)
{
    return std::clamp((entry * 20 + 50) / 100, 1, 255);
}

}  // namespace

void VerifySnapshotForm(const QByteArray& jpeg, int width, int height)
{
    QVERIFY(jpeg.size() > 2);
    QCOMPARE(std::uint8_t(jpeg[0]), 0xFF);
    QCOMPARE(std::uint8_t(jpeg[1]), 0xD8);
    const QList<Segment> segments = HeaderSegments(jpeg);
    QVERIFY(!segments.isEmpty());
    // Indexing segments[0] is safe only because of the non-empty check above.
    QCOMPARE(segments[0].marker, 0xE0);  // APP0 JFIF first
    QCOMPARE(segments[0].payload.left(5), QByteArray("JFIF\0", 5));
    QCOMPARE(std::uint8_t(segments[0].payload[5]), 1);   // version 1.01
    QCOMPARE(std::uint8_t(segments[0].payload[6]), 1);
    QCOMPARE(std::uint8_t(segments[0].payload[7]), 0);   // density unit 0
    QCOMPARE(segments[0].payload.mid(8, 4), QByteArray("\0\1\0\1", 4));  // density 1 x 1
    QList<std::array<int, 64>> tables;
    bool sawFrame = false;
    for (const Segment& s : segments) {
        // The address comparison lets APP0 appear only as the first segment.
        QVERIFY2(s.marker == 0xE0 ? &s == &segments[0] : true, "a second APP0");
        QVERIFY2(s.marker < 0xE1 || s.marker > 0xEF, "an APPn other than APP0");
        QVERIFY2(s.marker != 0xFE, "a comment");
        QVERIFY2(s.marker != 0xDD, "restart markers");
        QVERIFY2(s.marker != 0xC2 && s.marker != 0xC1, "not baseline");
        if (s.marker == 0xDB) {
            // Each entry is 65 bytes: a byte whose high nibble must be zero, then 64 values in
            // zigzag order. kZigzag maps each one back to its row-major position.
            for (int at = 0; at + 65 <= s.payload.size(); at += 65) {
                QCOMPARE(std::uint8_t(s.payload[at]) >> 4, 0);  // 8-bit entries
                std::array<int, 64> natural{};
                for (int i = 0; i < 64; ++i)
                    natural[kZigzag[i]] = std::uint8_t(s.payload[at + 1 + i]);
                tables.append(natural);
            }
        }
        if (s.marker == 0xC0) {
            sawFrame = true;
            // After a precision byte, the payload holds big-endian height, then width, then the
            // component count. Each component then has three bytes: id, sampling and table number.
            // Component 1 (luminance) must be 0x22 and the two chroma components 0x11.
            QCOMPARE((std::uint8_t(s.payload[1]) << 8) | std::uint8_t(s.payload[2]), height);
            QCOMPARE((std::uint8_t(s.payload[3]) << 8) | std::uint8_t(s.payload[4]), width);
            QCOMPARE(std::uint8_t(s.payload[5]), 3);
            const std::uint8_t expected[3][2] = {{1, 0x22}, {2, 0x11}, {3, 0x11}};
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(std::uint8_t(s.payload[6 + c * 3]), expected[c][0]);
                QCOMPARE(std::uint8_t(s.payload[7 + c * 3]), expected[c][1]);
            }
        }
    }
    QVERIFY2(sawFrame, "no baseline frame header");
    // Exactly two tables must appear, luminance first and chrominance second. Their order in the
    // file decides which standard table each is compared with.
    QCOMPARE(tables.size(), 2);
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(tables[0][i], ScaledForQuality90(kStandardLuminance[i]));
        QCOMPARE(tables[1][i], ScaledForQuality90(kStandardChrominance[i]));
    }
}

QImage DecodeJpegPicture(const QByteArray& jpeg)
{
    const auto decoded =
        Textures::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(jpeg.data()), std::size_t(jpeg.size())});
    if (decoded.outcome != Textures::JpegOutcome::Decoded)
        return {};
    // The image only wraps decoded's buffer. That buffer ends with this function, so the copy made
    // below is what keeps the returned picture valid.
    const QImage image(reinterpret_cast<const uchar*>(decoded.image.pixels.data()), decoded.image.width,
                       decoded.image.height, QImage::Format_RGBA8888);
    return image.mirrored();  // the decoder's rows come bottom-up; mirrored() copies them
}
