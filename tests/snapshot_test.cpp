// The page snapshot: the JPEG file's exact form, the picture of a real page,
// and silence on every failure.

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <array>

#include "JpegDecoder.h"
#include "JpegWriter.h"
#include "PagePicture.h"
#include "UnitMain.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/JpegFixtures.h"
#include "support/JpegForm.h"
#include "support/MessageBoxes.h"
#include "support/TestPages.h"

namespace {

// Compares only the first three bytes (red, green, blue) and ignores alpha. The tolerance of 12
// absorbs JPEG loss: a decoded 248,5,3 still passes as qRgb(255,0,0).
bool Near(const std::uint8_t* rgba, QRgb expected, int tolerance = 12)
{
    return std::abs(rgba[0] - qRed(expected)) <= tolerance && std::abs(rgba[1] - qGreen(expected)) <= tolerance &&
           std::abs(rgba[2] - qBlue(expected)) <= tolerance;
}

// Objects that fail in the ways a browser object can.
class NoViewObject : public browser::BrowserObject {
public:
    // Hands back no view, so the snapshot has nothing to draw with.
    browser::ViewObject* QueryViewObject() override { return nullptr; }
};

// Offers a view whose Draw always reports failure.
class FailingView : public browser::BrowserObject, public browser::ViewObject {
public:
    browser::ViewObject* QueryViewObject() override { return this; }
    bool Draw(browser::DrawAspect, int, QPainter&, const QRect&) override { return false; }
};

// Draws two blocks, red on the left and blue on the right, and records the call.
class BlocksView : public browser::BrowserObject, public browser::ViewObject {
public:
    browser::ViewObject* QueryViewObject() override { return this; }
    // With bounds 40 wide, the first fill is shrunk by 20 on the right and covers x 0..19 in red.
    // The second starts 20 in and covers x 20..39 in blue.
    bool Draw(browser::DrawAspect aspect, int lindex, QPainter& target, const QRect& bounds) override
    {
        seenAspect = aspect, seenLindex = lindex, seenBounds = bounds;
        target.fillRect(bounds.adjusted(0, 0, -bounds.width() / 2, 0), Qt::red);
        target.fillRect(bounds.adjusted(bounds.width() / 2, 0, 0, 0), Qt::blue);
        return true;
    }
    browser::DrawAspect seenAspect{};
    int seenLindex = 0;
    QRect seenBounds;
};

}  // namespace

// The QTemporaryDir member lives as long as the test object, so every test function writes its
// files into the same directory.
class SnapshotTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void fileHasExactlyTheSpecifiedForm()
    {
        // Each channel stays within 0..255: x*4 reaches 252 at width 64, y*6 reaches 234 at height
        // 40, and blue is masked to a byte.
        QImage picture(64, 40, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 6, (x * y) & 0xFF));
        std::vector<std::uint8_t> ours;
        QVERIFY(EncodeJpeg(picture.constBits(), picture.width(), picture.height(), std::size_t(picture.bytesPerLine()), ours));
        // The encoder's output must equal the reference encoding byte for byte, not merely decode
        // to the same picture.
        QVERIFY(ours == ReferenceSnapshotJpeg(picture.constBits(), picture.width(), picture.height(),
                                             std::size_t(picture.bytesPerLine())));
        // A page's picture comes as 32-bit words and is encoded from them directly.
        std::vector<std::uint8_t> fromWords;
        // Converting to RGB32 gives the 32-bit word layout; encoding from it must produce the same
        // bytes as encoding from RGB888.
        QVERIFY(capture::EncodePagePicture(picture.convertToFormat(QImage::Format_RGB32), fromWords));
        QVERIFY(fromWords == ours);

        // The encoded bytes are checked against the expected layout for a 64 by 40 picture.
        VerifySnapshotForm(QByteArray(reinterpret_cast<const char*>(ours.data()), qsizetype(ours.size())), 64, 40);
    }

    // The buffer of compressed bytes grows while the picture is encoded. When
    // it cannot grow after it has grown once, the encode fails and leaves
    // nothing behind (the sanitizer build sees any double free or leak).
    void encodeFailsCleanlyWhenItsBufferCannotGrow()
    {
        // Noise from a linear congruential sequence compresses poorly, so the compressed buffer
        // has to grow more than once during the encode.
        QImage noise(512, 512, QImage::Format_RGB888);
        std::uint32_t seed = 1;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x, seed = seed * 1664525u + 1013904223u)
                noise.setPixel(x, y, seed >> 8);
        // The lambda captures nothing, so the counter is a static it can reach; it is reset
        // because the test may run more than once.
        static int allocations;
        allocations = 0;
        const JpegBufferRealloc failsAtTheSecondGrowth = [](void* buffer, std::size_t bytes) -> void* {
            // Call 1 allocates and call 2 is the first growth; call 3, the second growth, returns
            // null.
            return ++allocations >= 3 ? nullptr : std::realloc(buffer, bytes);
        };
        // Starting with content shows that a failed encode empties the output rather than leaving
        // old bytes.
        std::vector<std::uint8_t> out{1, 2, 3};
        const std::size_t stride = std::size_t(noise.bytesPerLine());
        QVERIFY(!EncodeJpeg(noise.constBits(), noise.width(), noise.height(), stride, out, failsAtTheSecondGrowth));
        QCOMPARE(allocations, 3);
        QVERIFY(out.empty());
        // A normal encode right after the failure must still match the reference, so the failure
        // left no state behind.
        QVERIFY(EncodeJpeg(noise.constBits(), noise.width(), noise.height(), stride, out));
        QVERIFY(out == ReferenceSnapshotJpeg(noise.constBits(), noise.width(), noise.height(), stride));
    }

    void realPageAtTheDesignSize()
    {
        PageServer server;
        server.setPage("/blocks.html", ColourBlocksPage());
        TForm1 form;
        // Form1 is pointed at this stack form for the test's length and cleared again at the end.
        Form1 = &form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MessageBoxAnswerer answerer;
        form.WebBrowser1->Navigate(server.url("/blocks.html").toString());
        // The spin button becomes enabled only once the page is ready.
        QVERIFY(WaitUntil([&] { return form.BtnRotate->isEnabled(); }));

        // Right after the readiness message: the snapshot waits for the page
        // to be on screen, and it was, rather than giving up.
        const QString path = dir.filePath("page.jpg");
        // The decoded size below is 982 wide by 462 high, so each size pair is given height first.
        QVERIFY(SaveBrowserSnapshot(form.WebBrowser1->DefaultInterface(), path, 462, 982, 462, 982));
        QVERIFY(form.WebBrowser1->isPageShown());
        const QByteArray bytes = ReadAll(path);
        const auto decoded = Textures::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())});
        QCOMPARE(decoded.outcome, Textures::JpegOutcome::Decoded);
        QCOMPARE(decoded.image.width, 982);
        QCOMPARE(decoded.image.height, 462);
        // Rows come bottom-up: row 0 is the picture's bottom.
        const auto at = [&](int x, int yFromTop) {
            // Four bytes per pixel, and the row is flipped: at(245, 115) reads row 461 - 115 = 346
            // counted from the bottom.
            return &decoded.image.pixels[(std::size_t(461 - yFromTop) * 982 + std::size_t(x)) * 4];
        };
        // The points are roughly the centres of the four quadrants: 245 ≈ 982/4 and 115 ≈ 462/4.
        QVERIFY(Near(at(245, 115), qRgb(255, 0, 0)));
        QVERIFY(Near(at(736, 115), qRgb(0, 255, 0)));
        QVERIFY(Near(at(245, 346), qRgb(0, 0, 255)));
        QVERIFY(Near(at(736, 346), qRgb(255, 255, 0)));
        Form1 = nullptr;
    }

    void drawIsAskedForTheContentAtTheCaptureBounds()
    {
        BlocksView view;
        // Height 30 and width 40 should reach Draw as a 40 by 30 rectangle at the origin.
        SaveBrowserSnapshot(&view, dir.filePath("blocks.jpg"), 30, 40, 30, 40);
        QCOMPARE(view.seenAspect, browser::DrawAspect::Content);
        QCOMPARE(view.seenLindex, 1);
        QCOMPARE(view.seenBounds, QRect(0, 0, 40, 30));
    }

    void failuresLeaveTheFileAndShowNothing()
    {
        MessageBoxAnswerer answerer;
        const QString path = dir.filePath("1.jpg");
        WriteFile(path, "earlier snapshot");
        NoViewObject noView;
        FailingView failing;
        // Failure paths tried: no object, no view, a failing Draw, and a failing Draw into a
        // missing directory.
        QVERIFY(!SaveBrowserSnapshot(nullptr, path, 10, 10, 10, 10));
        QVERIFY(!SaveBrowserSnapshot(&noView, path, 10, 10, 10, 10));
        QVERIFY(!SaveBrowserSnapshot(&failing, path, 10, 10, 10, 10));
        QVERIFY(!SaveBrowserSnapshot(&failing, dir.filePath("no/such/dir/1.jpg"), 10, 10, 10, 10));
        // None of the failures touched the earlier file.
        QCOMPARE(ReadAll(path), QByteArray("earlier snapshot"));

        BlocksView view;  // and a file that cannot be created: silent too
        QVERIFY(!SaveBrowserSnapshot(&view, dir.filePath("no/such/dir/1.jpg"), 10, 10, 10, 10));
        // No message box was shown for any failure.
        QVERIFY(answerer.seen.isEmpty());
    }

    void secondSnapshotOverwritesAndOtherSizesScale()
    {
        BlocksView view;
        const QString path = dir.filePath("1.jpg");
        SaveBrowserSnapshot(&view, path, 64, 64, 64, 64);
        const QByteArray first = ReadAll(path);
        // Height 16 and width 128: the view draws at the capture bounds, so the halves scale to
        // the new width.
        SaveBrowserSnapshot(&view, path, 64, 64, 16, 128);
        const QByteArray second = ReadAll(path);
        QVERIFY(first != second);
        const auto decoded = Textures::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(second.data()), std::size_t(second.size())});
        QCOMPARE(decoded.image.width, 128);
        QCOMPARE(decoded.image.height, 16);
        // Row 8 is mid-height; x 20 lies in the red left half and x 108 in the blue right half of
        // the 128-wide picture.
        QVERIFY(Near(&decoded.image.pixels[(8 * 128 + 20) * 4], qRgb(255, 0, 0)));
        QVERIFY(Near(&decoded.image.pixels[(8 * 128 + 108) * 4], qRgb(0, 0, 255)));
    }

    void zeroSizeGivesAnEmptyFile()
    {
        BlocksView view;
        const QString path = dir.filePath("1.jpg");
        WriteFile(path, "old");
        // A zero height still replaces the old file, leaving it present but with no bytes.
        SaveBrowserSnapshot(&view, path, 10, 10, 0, 10);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }

private:
    QTemporaryDir dir;
};

KELVORA_GUI_TEST_MAIN(SnapshotTest)
#include "snapshot_test.moc"
