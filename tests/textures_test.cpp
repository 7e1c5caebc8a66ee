// The texture library: decoders on in-memory fixtures, the readers with their
// messages, dispatch, and the upload on a real GL context.

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "BmpDecoder.h"
#include "JpegDecoder.h"
#include "TexturePlatform.h"
#include "Textures.h"
#include "TgaDecoder.h"
#include "support/GlContext.h"
#include "support/JpegFixtures.h"

using namespace Textures;
using Blob = std::vector<std::uint8_t>;

namespace {

// Stores the low 16 bits of v little-endian at at, as BMP and TGA headers hold their fields.
void Put16(Blob& b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
}
// Little-endian: 0x11223344 is stored as 44 33 22 11.
void Put32(Blob& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// A BMP with the given header fields followed by the given bytes after the headers.
Blob Bmp(std::int32_t width, std::int32_t height, std::uint32_t sizeImage, std::uint32_t clrUsed, const Blob& rest,
         std::uint16_t bitCount = 24)
{
    // 54 bytes are the 14-byte file header and the 40-byte info header; fields left zero include
    // the compression, which by the BMP rules means uncompressed.
    Blob b(54, 0);
    b[0] = 'B', b[1] = 'M';
    // bfOffBits at 10 always says 54, even when palette bytes follow; then biSize at 14, width 18,
    // height 22, planes 26, bit count 28, biSizeImage 34, biClrUsed 46.
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    // A negative width or height goes in as its two's-complement bits: -2 is 0xFFFFFFFE, which the
    // BMP rules read as a top-down bitmap.
    Put32(b, 18, std::uint32_t(width));
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, bitCount);
    Put32(b, 34, sizeImage);
    Put32(b, 46, clrUsed);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Blob Tga(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t depth, const Blob& data,
         std::uint8_t colourMap = 0, std::uint8_t idLength = 0)
{
    // The 18-byte TGA header: ID length at 0, colour-map type at 1, image type at 2, width at 12,
    // height at 14, depth at 16; the descriptor byte at 17 stays 0.
    Blob b(18, 0);
    b[0] = idLength, b[1] = colourMap, b[2] = type;
    Put16(b, 12, width);
    Put16(b, 14, height);
    b[16] = depth;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Blob Sequence(std::size_t count, std::uint8_t first = 1)
{
    // Sequence(4) is 1, 2, 3, 4; values wrap at 256, so Sequence(3, 255) is 255, 0, 1.
    Blob b(count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = std::uint8_t(first + i);
    return b;
}

Blob AsBlob(const PixelBuffer& image)
{
    return {image.pixels.begin(), image.pixels.end()};
}

// One message box as the handler received it, compared whole in the tests.
struct Message {
    std::string text, caption;
    bool operator==(const Message&) const = default;
};

// Lets gtest print both strings when a comparison of messages fails.
std::ostream& operator<<(std::ostream& out, const Message& m)
{
    return out << '"' << m.text << "\" / \"" << m.caption << '"';
}

}  // namespace

// ---------------------------------------------------------------- conversions

TEST(PixelConversions, SwapRedBlueExchangesFirstAndThirdBytesOfEachGroup)
{
    // Two groups of three: 1 2 3 | 4 5 6 become 3 2 1 | 6 5 4.
    Blob bytes = Sequence(6);
    SwapRedBlue(bytes.data(), 2);
    EXPECT_EQ(bytes, (Blob{3, 2, 1, 6, 5, 4}));
    // A count of zero or below leaves every byte as it was.
    for (std::int32_t count : {0, -1}) {
        Blob unchanged = Sequence(6);
        SwapRedBlue(unchanged.data(), count);
        EXPECT_EQ(unchanged, Sequence(6));
    }
}

TEST(PixelConversions, CopyRlePixelTouchesExactlyBytesPerPixel)
{
    const Blob source{1, 2, 3, 4};
    Blob rgb(4, 0xEE), rgba(4, 0xEE);
    // With 3 bytes per pixel the fourth destination byte keeps its 0xEE; with 4 the alpha byte is
    // copied as it is while red and blue swap.
    CopyRlePixel(source.data(), rgb.data(), 3);
    CopyRlePixel(source.data(), rgba.data(), 4);
    EXPECT_EQ(rgb, (Blob{3, 2, 1, 0xEE}));
    EXPECT_EQ(rgba, (Blob{3, 2, 1, 4}));
}

TEST(ResourceNames, AreTheNameBeforeTheFirstDot)
{
    // "..\\tex.bmp" gives an empty name because its first character is already a dot.
    const std::pair<const char*, const char*> cases[] = {
        {"brick.bmp", "brick"}, {"wall.old.tga", "wall"}, {"a.bmp.jpg", "a"}, {"..\\tex.bmp", ""}, {"noext", "noext"}};
    for (const auto& [file, resource] : cases)
        EXPECT_EQ(ResourceNameOf(file), resource) << file;
}

// ---------------------------------------------------------------- BMP decoder

TEST(BmpDecoder, Reads24BitBottomUpRowsAndSwapsRedAndBlue)
{
    // 4 x 2 at 24 bits is 24 bytes in rows of 12, already a multiple of four, so no filler.
    const Blob pixels = Sequence(24);
    Blob expected = pixels;
    SwapRedBlue(expected.data(), 8);
    // A biSizeImage of 24 and one of 0 must give the same image.
    for (std::uint32_t sizeImage : {24u, 0u}) {
        const auto result = DecodeBmp(Bmp(4, 2, sizeImage, 0, pixels));
        ASSERT_EQ(result.failure, BmpFailure::None) << sizeImage;
        EXPECT_EQ(result.image.width, 4);
        EXPECT_EQ(result.image.height, 2);
        EXPECT_EQ(result.image.format, kFormatRgb);
        EXPECT_EQ(AsBlob(result.image), expected);
    }
}

TEST(BmpDecoder, SkipsBiClrUsedBytesWhateverBfOffBitsSays)
{
    Blob rest{0xAA, 0xBB};
    const Blob pixels = Sequence(24);
    rest.insert(rest.end(), pixels.begin(), pixels.end());
    // Two palette bytes sit before the pixels though bfOffBits says 54; the decoder must step over
    // biClrUsed = 2 bytes to reach them.
    const auto result = DecodeBmp(Bmp(4, 2, 24, 2, rest));
    ASSERT_EQ(result.failure, BmpFailure::None);
    EXPECT_EQ(result.image.pixels[0], 3);  // first pixel 1, 2, 3 swapped
}

TEST(BmpDecoder, RowsWithFillerAreSwappedRowByRowAndSizedWithTheStride)
{
    // 1 x 2: each 3-byte row carries one filler byte.
    const Blob pixels{10, 20, 30, 0, 40, 50, 60, 0};
    // A 1-pixel row is 3 bytes rounded up to 4; red and blue swap within each row, the filler byte
    // stays in place.
    const auto result = DecodeBmp(Bmp(1, 2, 0, 0, pixels));
    ASSERT_EQ(result.failure, BmpFailure::None);
    EXPECT_EQ(AsBlob(result.image), (Blob{30, 20, 10, 0, 60, 50, 40, 0}));
}

TEST(BmpDecoder, TopDownBitmapComesOutBottomRowFirst)
{
    const Blob topRowFirst{1, 2, 3, 0, 4, 5, 6, 0};
    // Height -2 stores the top row first; the result's height is positive and its rows are
    // reversed as well as swapped.
    const auto result = DecodeBmp(Bmp(1, -2, 0, 0, topRowFirst));
    ASSERT_EQ(result.failure, BmpFailure::None);
    EXPECT_EQ(result.image.height, 2);
    EXPECT_EQ(AsBlob(result.image), (Blob{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(BmpDecoder, RefusesWhatItCannotReadSafely)
{
    // Examples: biClrUsed 3 with nothing after the headers is ShortPalette; a biSizeImage of 12
    // for 24 bytes of rows counts as NotRgb24; 65535 x 65535 rows would need about 12.9 GB, beyond
    // 32 bits, and must come out as ShortPixelData rather than wrap to a small size.
    const struct {
        const char* name;
        Blob file;
        BmpFailure failure;
    } cases[] = {
        {"header cut short", Blob(40, 0), BmpFailure::ShortHeader},
        {"palette beyond the end", Bmp(4, 2, 24, 3, {}), BmpFailure::ShortPalette},
        {"pixel data cut short", Bmp(4, 2, 24, 0, Sequence(23)), BmpFailure::ShortPixelData},
        {"zero width", Bmp(0, 2, 24, 0, Sequence(24)), BmpFailure::BadSize},
        {"negative width", Bmp(-4, 2, 24, 0, Sequence(24)), BmpFailure::BadSize},
        {"zero height", Bmp(4, 0, 24, 0, Sequence(24)), BmpFailure::BadSize},
        {"width beyond 16 bits", Bmp(70000, 1, 0, 0, Sequence(24)), BmpFailure::BadSize},
        {"height beyond 16 bits", Bmp(1, -70000, 4, 0, Sequence(24)), BmpFailure::BadSize},
        {"huge biSizeImage", Bmp(4, 2, 0xFFFFFFFF, 0, Sequence(24)), BmpFailure::ShortPixelData},
        {"8-bit pixels", Bmp(4, 2, 0, 0, Sequence(8), 8), BmpFailure::NotRgb24},
        {"biSizeImage below the rows", Bmp(4, 2, 12, 0, Sequence(24)), BmpFailure::NotRgb24},
        {"product overflowing 32 bits", Bmp(65535, 65535, 0, 0, Sequence(24)), BmpFailure::ShortPixelData},
    };
    // Each check names its case, so a wrong failure shows which file caused it.
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBmp(c.file).failure, c.failure) << c.name;
}

// ---------------------------------------------------------------- TGA decoder

TEST(TgaDecoder, DecodesTheSpecifiedImages)
{
    // Stored blue-green-red comes out red-green-blue, and rows of 24-bit pixels are padded to four
    // bytes: 2 x 1 is 6 bytes and 2 of filler.
    const struct {
        const char* name;
        Blob file;
        unsigned format;
        Blob pixels;
    } cases[] = {
        {"type 2, 24-bit 2 x 1", Tga(2, 2, 1, 24, Sequence(6)), kFormatRgb, {3, 2, 1, 6, 5, 4, 0, 0}},
        {"type 2, 32-bit 1 x 1", Tga(2, 1, 1, 32, {1, 2, 3, 4}), kFormatRgba, {3, 2, 1, 4}},
        {"run packet of four", Tga(10, 4, 1, 24, {0x83, 10, 20, 30}), kFormatRgb, {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10}},
        {"raw then run", Tga(10, 3, 1, 24, {0x00, 1, 2, 3, 0x81, 4, 5, 6}), kFormatRgb, {3, 2, 1, 6, 5, 4, 6, 5, 4, 0, 0, 0}},
        {"32-bit alpha kept", Tga(10, 2, 1, 32, {0x81, 1, 2, 3, 0x7F}), kFormatRgba, {3, 2, 1, 0x7F, 3, 2, 1, 0x7F}},
        {"footer ignored", Tga(2, 1, 1, 32, {1, 2, 3, 4, 'T', 'R', 'U', 'E'}), kFormatRgba, {3, 2, 1, 4}},
        {"ID bytes taken as pixels", Tga(2, 1, 1, 32, {9, 9, 9, 9, 9}, 0, 5), kFormatRgba, {9, 9, 9, 9}},
        {"run across a row end, padded rows", Tga(10, 1, 2, 24, {0x81, 7, 8, 9}), kFormatRgb, {9, 8, 7, 0, 9, 8, 7, 0}},
        {"run past the last pixel is cut", Tga(10, 2, 1, 24, {0xFF, 1, 2, 3}), kFormatRgb, {3, 2, 1, 3, 2, 1, 0, 0}},
    };
    // A packet byte with its top bit set is a run of the low seven bits plus one pixels: 0x83
    // repeats one pixel 4 times, and 0xFF asks for 128 of which only 2 fit here.
    for (const auto& c : cases) {
        const auto result = DecodeTga(c.file);
        // ASSERT stops the test at the first case that fails to decode, since the checks after it
        // would read an empty image.
        ASSERT_EQ(result.failure, TgaFailure::None) << c.name;
        EXPECT_EQ(result.image.format, c.format) << c.name;
        EXPECT_EQ(AsBlob(result.image), c.pixels) << c.name;
    }
}

TEST(TgaDecoder, RefusesInHeaderTestOrderAndShortData)
{
    // Order matters: type 1 with a colour map is NotTrueColour, not ColourMapped, because the type
    // is checked first; header 0x03 is a raw packet of four pixels with only one present.
    const struct {
        const char* name;
        Blob file;
        TgaFailure failure;
    } cases[] = {
        {"10 bytes", Blob(10, 0), TgaFailure::ShortHeader},
        {"type 1 with a colour map", Tga(1, 1, 1, 24, {}, 1), TgaFailure::NotTrueColour},
        {"type 3", Tga(3, 1, 1, 8, {1}), TgaFailure::NotTrueColour},
        {"type 2 with a colour map", Tga(2, 1, 1, 24, {1, 2, 3}, 1), TgaFailure::ColourMapped},
        {"depth 16", Tga(2, 1, 1, 16, {1, 2}), TgaFailure::BadDepth},
        {"pixels cut short", Tga(2, 2, 2, 24, Sequence(11)), TgaFailure::ShortData},
        {"raw packet beyond the data", Tga(10, 4, 1, 24, {0x03, 1, 2, 3}), TgaFailure::ShortData},
        {"packets end early", Tga(10, 4, 1, 24, {0x81, 1, 2, 3}), TgaFailure::ShortData},
        {"huge size, little data", Tga(10, 65535, 65535, 32, {0xFF, 1, 2, 3, 4}), TgaFailure::ShortData},
    };
    // Only the failure kind is checked; none of these files is expected to give pixels.
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTga(c.file).failure, c.failure) << c.name;
}

// ---------------------------------------------------------------- JPEG decoder

namespace {
// 2 x 2: red, green on top; blue, white below.
const Blob kQuadrants{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Allows 6 levels per channel, as JPEG compression is lossy.
void ExpectNear(const std::uint8_t* rgba, std::array<int, 4> expected, const char* where)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rgba[i], expected[i], 6) << where << " channel " << i;
}
}  // namespace

TEST(JpegDecoder, GivesBottomUpRgbaWithFullAlpha)
{
    const auto result = DecodeJpeg(MakeJpeg(kQuadrants, 2, 2, JCS_RGB, 3));
    ASSERT_EQ(result.outcome, JpegOutcome::Decoded);
    const auto& image = result.image;
    ASSERT_EQ(image.pixels.size(), 2u * 2 * 4);
    EXPECT_EQ(image.format, kFormatRgba);
    // Bottom-up: the lower-left blue comes first, the top-left red starts at byte 8.
    ExpectNear(&image.pixels[0], {0, 0, 255, 255}, "bottom-left");
    ExpectNear(&image.pixels[4], {255, 255, 255, 255}, "bottom-right");
    ExpectNear(&image.pixels[8], {255, 0, 0, 255}, "top-left");
    ExpectNear(&image.pixels[12], {0, 255, 0, 255}, "top-right");
}

TEST(JpegDecoder, GreyscaleAndCmykComeOutAsRgb)
{
    // A grey level of 0x80 comes out as equal red, green and blue with full alpha.
    const auto grey = DecodeJpeg(MakeJpeg({0x80}, 1, 1, JCS_GRAYSCALE, 1));
    ASSERT_EQ(grey.outcome, JpegOutcome::Decoded);
    ExpectNear(grey.image.pixels.data(), {0x80, 0x80, 0x80, 255}, "grey");
    // libjpeg writes CMYK with an Adobe marker, inverted: red is C=0 M=Y=255 K=0 -> 255, 0, 0, 255.
    const auto cmyk = DecodeJpeg(MakeJpeg({255, 0, 0, 255}, 1, 1, JCS_CMYK, 4));
    ASSERT_EQ(cmyk.outcome, JpegOutcome::Decoded);
    ExpectNear(cmyk.image.pixels.data(), {255, 0, 0, 255}, "cmyk red");
}

TEST(JpegDecoder, TruncatedStreamDecodesAsFarAsItGoes)
{
    // Values step by 31 modulo 256, a pattern that changes at every byte.
    Blob big(64 * 64 * 3);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 31);
    Blob jpeg = MakeJpeg(big, 64, 64, JCS_RGB, 3, 90);
    const auto whole = DecodeJpeg(jpeg);
    // Keeps two thirds of the stream; the decoder still reports Decoded but sets endedEarly.
    jpeg.resize(jpeg.size() * 2 / 3);
    const auto result = DecodeJpeg(jpeg);
    ASSERT_EQ(result.outcome, JpegOutcome::Decoded);
    EXPECT_FALSE(whole.endedEarly);
    EXPECT_TRUE(result.endedEarly);
    ASSERT_EQ(result.image.width, 64);
    ASSERT_EQ(result.image.height, 64);
    // The picture's top rows, which lie at the end of the bottom-up buffer,
    // come out as from the whole stream.
    const std::size_t topRows = 16 * 64 * 4;
    // Compares the last 4096 bytes, 16 rows of 64 RGBA pixels, of the cut and the whole decode.
    EXPECT_TRUE(std::equal(result.image.pixels.end() - topRows, result.image.pixels.end(),
                           whole.image.pixels.end() - topRows));
}

TEST(JpegDecoder, FailuresAreToldApart)
{
    // An empty stream is DecodeFailed with error code 42, the code JpegError later reports as
    // "JPEG error #42".
    EXPECT_EQ(DecodeJpeg(Blob{}).outcome, JpegOutcome::DecodeFailed);
    EXPECT_EQ(DecodeJpeg(Blob{}).errorCode, 42);
    // Bytes that do not start as a JPEG are HeaderRejected.
    EXPECT_EQ(DecodeJpeg(Blob{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}).outcome, JpegOutcome::HeaderRejected);
    Blob corrupt = MakeJpeg(kQuadrants, 2, 2, JCS_RGB, 3);
    // Damage the frame header's component count after SOI.
    for (std::size_t i = 2; i + 9 < corrupt.size(); ++i)
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
            corrupt[i + 9] = 0;
            break;
        }
    // Only that the damaged stream does not decode is checked, not which failure it reports.
    EXPECT_NE(DecodeJpeg(corrupt).outcome, JpegOutcome::Decoded);
    // With 3 as the second argument, the same valid 2 x 2 stream comes back TooLarge.
    EXPECT_EQ(DecodeJpeg(MakeJpeg(kQuadrants, 2, 2, JCS_RGB, 3), 3).outcome, JpegOutcome::TooLarge);
}

// ---------------------------------------------------------------- readers

class Readers : public ::testing::Test {
protected:
    // Each test gets a current GL context, captured message boxes, resources from the map and a
    // fresh working directory; TearDown puts back what it replaced.
    void SetUp() override
    {
        MakeTestGlContextCurrent();
        // The handler in place before is kept to be restored in TearDown.
        previousBox_ = SetMessageBoxHandler([this](const std::string& t, const std::string& c) {
            messages.push_back({t, c});
        });
        previousFinder_ = SetResourceFinder([this](std::string_view type, std::string_view name) {
            LoadedBytes found;
            const auto it = resources.find(std::string(type) + "/" + std::string(name));
            if (it != resources.end()) {
                // A resource mapped to an empty blob is reported as Unreadable; a name not in the
                // map keeps LoadedBytes' default status.
                found.status = it->second.empty() ? LookupStatus::Unreadable : LookupStatus::Found;
                found.bytes = it->second;
            }
            return found;
        });
        previousDir_ = std::filesystem::current_path();
        // The process id keeps runs of the test binary at the same time in separate directories.
        dir_ = std::filesystem::temp_directory_path() / ("kelvora-readers-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // Readers given bare names find the files Write made here.
        std::filesystem::current_path(dir_);
    }

    void TearDown() override
    {
        // Leaves the directory before removing it.
        std::filesystem::current_path(previousDir_);
        std::filesystem::remove_all(dir_);
        SetMessageBoxHandler(previousBox_);
        SetResourceFinder(previousFinder_);
    }

    static void Write(const std::string& name, const Blob& bytes)
    {
        // Writes relative to the current directory, which SetUp made the test's own.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Runs a reader and checks that a failure left Texture alone.
    bool Read(TextureReader reader, const std::string& name, bool fromResource)
    {
        // Resets texture before each read so a failing reader that still wrote it is caught.
        texture = kUntouched;
        const bool ok = reader(name, texture, fromResource);
        if (!ok) {
            EXPECT_EQ(texture, kUntouched) << name;
        }
        return ok;
    }

    Message only() const
    {
        EXPECT_EQ(messages.size(), 1u);
        // Returns the last message even when the count check failed; with none it returns an empty
        // Message so the comparison after it fails plainly.
        return messages.empty() ? Message{} : messages.back();
    }

    static constexpr TextureName kUntouched = 0xDEAD;
    TextureName texture = kUntouched;
    std::vector<Message> messages;
    std::map<std::string, Blob> resources;

private:
    MessageBoxHandler previousBox_;
    ResourceFinder previousFinder_;
    std::filesystem::path previousDir_, dir_;
};

TEST_F(Readers, UploadSetsTheTextureStateAndKeepsItBound)
{
    const Blob rgba = Sequence(2 * 2 * 4);
    // Upload leaves the new texture bound, so the queries below read its state.
    const TextureName first = UploadTexture(2, 2, GL_RGBA, rgba.data());
    GLint bound = 0, mode = 0, minFilter = 0, magFilter = 0, alphaBits = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    EXPECT_EQ(GLuint(bound), first);
    EXPECT_EQ(mode, GL_MODULATE);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_GT(alphaBits, 0);
    Blob readBack(rgba.size());
    // Rows of 2 RGBA pixels are 8 bytes, a multiple of the default pack alignment, so the readback
    // has no filler.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    EXPECT_EQ(readBack, rgba);

    // RGB, or any other format value: three components, no alpha.
    const Blob rgb{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    for (std::uint16_t format : {std::uint16_t(GL_RGB), std::uint16_t(GL_LUMINANCE)}) {
        const TextureName name = UploadTexture(2, 2, format, rgb.data());
        EXPECT_NE(name, first);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
        EXPECT_EQ(alphaBits, 0) << format;
        Blob rgbBack(12);
        // Pack alignment 1 reads back 12 bytes with no filler; it is set back to 4, the default,
        // so later checks see the usual state.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgbBack.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(rgbBack, (Blob{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << format;
    }
    // Later uploads took new names without freeing the first.
    EXPECT_TRUE(glIsTexture(first));  // the first is never deleted
}

// Sides that are no power of two are rescaled to the size GLU picks; every
// row of the texture holds the picture, the last one included.
TEST_F(Readers, UploadRescalesToPowersOfTwoCompletely)
{
    GLint width = 0, height = 0;
    // Reads the bound texture's level 0 size into width and height and its texels packed tight.
    const auto levelZero = [&](GLenum format, std::size_t components) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        Blob texels(std::size_t(width) * std::size_t(height) * components);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return texels;
    };

    // 3 x 2 RGB becomes 4 x 2: each row is widened by the box filter, the
    // edges held rather than wrapped round.
    const Blob rgb{0, 0, 0, 80, 80, 80, 160, 160, 160, 0, 0, 0,  // row filler after 9 bytes
                   200, 100, 0, 200, 100, 0, 200, 100, 0, 0, 0, 0};
    // 3 is no power of two, so the width becomes 4; the height 2 stays.
    UploadTexture(3, 2, GL_RGB, rgb.data());
    const Blob small = levelZero(GL_RGB, 3);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    const Blob bottom{0, 0, 0, 50, 50, 50, 110, 110, 110, 160, 160, 160};
    EXPECT_EQ(Blob(small.begin(), small.begin() + 12), bottom);
    // The top row is one colour, so each of its four texels keeps 200, 100, 0.
    for (std::size_t i = 12; i < 24; i += 3)
        EXPECT_EQ(Blob(small.begin() + std::ptrdiff_t(i), small.begin() + std::ptrdiff_t(i + 3)), (Blob{200, 100, 0})) << i;

    // 11 x 1 shrinks to 8 x 1: each output pixel averages the 1.375 input
    // pixels it covers, two or three of them.
    Blob ramp(36, 0);  // 33 bytes and the row filler
    // Pixel x has every channel at 20x + 3: 3, 23, up to 203.
    for (std::size_t x = 0; x < 11; ++x)
        std::fill_n(ramp.begin() + std::ptrdiff_t(3 * x), 3, std::uint8_t(20 * x + 3));
    UploadTexture(11, 1, GL_RGB, ramp.data());
    const Blob shrunk = levelZero(GL_RGB, 3);
    // 11 goes down to 8 here, not up to 16.
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 1);
    // Pixel 0 covers input pixel 0 whole and 0.375 of pixel 1: (3 + 0.375 * 23) / 1.375 = 8.45,
    // kept as 8.
    const std::uint8_t averages[] = {8, 34, 61, 90, 116, 145, 172, 198};
    for (std::size_t x = 0; x < 8; ++x)
        EXPECT_EQ(Blob(shrunk.begin() + std::ptrdiff_t(3 * x), shrunk.begin() + std::ptrdiff_t(3 * x + 3)),
                  Blob(3, averages[x])) << "pixel " << x;

    // The browser area of a maximised window: only the width is rescaled.
    Blob page(982 * 512 * 4);
    for (std::size_t i = 0; i < page.size(); i += 4)
        page[i] = 30, page[i + 1] = 60, page[i + 2] = 90, page[i + 3] = 255;
    UploadTexture(982, 512, GL_RGBA, page.data());
    const Blob wide = levelZero(GL_RGBA, 4);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 512);
    // Every texel, the last row's included, must keep the one colour; ASSERT stops at the first
    // miss rather than reporting thousands.
    for (std::size_t i = 0; i < wide.size(); i += 4)
        ASSERT_EQ(Blob(wide.begin() + std::ptrdiff_t(i), wide.begin() + std::ptrdiff_t(i + 4)), (Blob{30, 60, 90, 255}))
            << "texel " << i / 4 << " of row " << i / 4 / 1024;

    // An empty image (a TGA header may say 0 x 5) uploads nothing, as with GLU.
    UploadTexture(0, 5, GL_RGBA, page.data());
    // Level 0 of the bound texture must hold no image after that call.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);

    // The snapshot's own size, 982 x 462, goes to 1024 x 512.
    UploadTexture(982, 462, GL_RGBA, page.data());
    // Called only to refresh width and height.
    levelZero(GL_RGBA, 4);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 512);
}

// For sides that are powers of two the mipmaps are exactly GLU's, level by
// level, down to 1 x 1 through the levels where one side is 1 already.
TEST_F(Readers, UploadBuildsTheMipmapsGluBuilds)
{
    for (const GLenum format : {GLenum(GL_RGB), GLenum(GL_RGBA)}) {
        const std::size_t components = format == GL_RGBA ? 4 : 3;
        // The picture is 4 rows of AlignedRowBytes(8, components) bytes counting up from 1.
        const Blob image = Sequence(AlignedRowBytes(8, components) * 4);
        const auto levels = [&](GLuint name) {
            glBindTexture(GL_TEXTURE_2D, name);
            std::vector<Blob> all;
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // Reads levels 0 to 3 of the given texture, each packed tight, and restores the
            // default alignment after.
            for (int level = 0; level < 4; ++level) {
                GLint w = 0, h = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
                Blob texels(std::size_t(w) * std::size_t(h) * components);
                glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, texels.data());
                all.push_back(texels);
            }
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            return all;
        };
        const std::vector<Blob> ours = levels(UploadTexture(8, 4, std::uint16_t(format), image.data()));
        GLuint glu = 0;
        glGenTextures(1, &glu);
        glBindTexture(GL_TEXTURE_2D, glu);
        // The reference: GLU builds mipmaps from the same bytes, with internal format 3 for RGB.
        gluBuild2DMipmaps(GL_TEXTURE_2D, format == GL_RGBA ? GL_RGBA : 3, 8, 4, format, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(ours, levels(glu)) << format;
        EXPECT_EQ(ours.back().size(), components);  // 8 x 4, 4 x 2, 2 x 1, 1 x 1
    }
}

TEST_F(Readers, JpegFromFileAndResourceBecomesATexture)
{
    const Blob jpeg = MakeJpeg(kQuadrants, 2, 2, JCS_RGB, 3);
    Write("1.jpg", jpeg);
    EXPECT_TRUE(Read(ReadJpegTexture, "1.JPG", false));  // the name's case differs from the file's
    EXPECT_NE(texture, kUntouched);
    Blob pixels(16);
    // Reads the texture the reader left bound; its first texel is the picture's bottom-left, blue.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ExpectNear(&pixels[0], {0, 0, 255, 255}, "texture bottom-left");

    // Resources are found as type/name with the name cut at its first dot, so "page.whatever.jpg"
    // finds "JPEG/page".
    resources["JPEG/page"] = jpeg;
    EXPECT_TRUE(Read(ReadJpegTexture, "page.whatever.jpg", true));
    // Both reads succeeded without any message box.
    EXPECT_TRUE(messages.empty());
}

TEST_F(Readers, JpegMessages)
{
    Write("bad.jpg", {'n', 'o', 'p', 'e'});
    // A directory named like a JPEG must fail as a file that cannot be loaded.
    std::filesystem::create_directory("folder.jpg");
    resources["JPEG/bad"] = {'n', 'o', 'p', 'e'};
    // An empty resource comes back from the finder as Unreadable.
    resources["JPEG/locked"] = {};
    const struct {
        const char* name;
        bool fromResource;
        Message message;
    } cases[] = {
        {"missing.jpg", false, {"Couldn't load JPG - \"missing.jpg\"", "BMP Unit"}},
        {"bad.jpg", false, {"Couldn't load JPG - \"bad.jpg\"", "BMP Unit"}},
        {"folder.jpg", false, {"Couldn't load JPG - \"folder.jpg\"", "BMP Unit"}},
        {"missing.jpg", true, {"File not found in resource - missing.jpg", "JPG Texture"}},
        {"bad.jpg", true, {"Couldn't load JPG Resource - \"bad.jpg\"", "BMP Unit"}},
        {"locked.jpg", true, {"Couldn't load JPG Resource - \"locked.jpg\"", "BMP Unit"}},
    };
    // Each case starts with no messages, so only() sees just the one its read produced.
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(Read(ReadJpegTexture, c.name, c.fromResource)) << c.name;
        EXPECT_EQ(only(), c.message);
    }
}

// An empty file makes the decoder fail; ReadTextureFile lets that out as a JpegError instead of
// showing a message box.
TEST_F(Readers, JpegDecodeErrorsReachTheCaller)
{
    Write("empty.jpg", {});
    texture = kUntouched;
    try {
        ReadTextureFile("empty.jpg", texture, false);
        FAIL() << "no exception";
    } catch (const JpegError& error) {
        EXPECT_STREQ(error.what(), "JPEG error #42");
    }
    // The exception leaves texture as it was and shows no message.
    EXPECT_EQ(texture, kUntouched);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Readers, BmpMessages)
{
    Write("short-palette.bmp", Bmp(4, 2, 24, 3, {}));
    Write("short-pixels.bmp", Bmp(4, 2, 24, 0, Sequence(10)));
    Write("short-header.bmp", Blob(20, 0));
    // Width -1 fails the size check although the file has enough bytes.
    Write("wide.bmp", Bmp(-1, 1, 0, 0, Sequence(4)));
    // Too few pixel bytes in a resource give the resource message, not the file one.
    resources["BMP/short"] = Bmp(4, 2, 24, 0, Sequence(10));
    const struct {
        const char* name;
        bool fromResource;
        Message message;
    } cases[] = {
        {"missing.bmp", false, {"Error opening missing.bmp", "BMP Unit"}},
        {"short-palette.bmp", false, {"Error reading palette", "BMP Unit"}},
        {"short-pixels.bmp", false, {"Error reading bitmap data", "BMP Unit"}},
        {"short-header.bmp", false, {"Error reading bitmap header", "BMP Unit"}},
        {"wide.bmp", false, {"Unsupported bitmap size - wide.bmp", "BMP Unit"}},
        {"missing.bmp", true, {"File not found in resource - missing.bmp", "BMP Texture"}},
        {"short.bmp", true, {"Unable to read from resource - short.bmp", "BMP Unit"}},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(Read(ReadBmpTexture, c.name, c.fromResource)) << c.name;
        EXPECT_EQ(only(), c.message);
    }
    // A whole file passes, so the messages above come from the faults built into each file.
    Write("good.bmp", Bmp(4, 2, 24, 0, Sequence(24)));
    EXPECT_TRUE(Read(ReadBmpTexture, "good.bmp", false));
}

TEST_F(Readers, TgaMessagesAndExceptions)
{
    Write("type1.tga", Tga(1, 1, 1, 24, {}, 1));
    Write("mapped.tga", Tga(2, 1, 1, 24, {1, 2, 3}, 1));
    Write("depth16.tga", Tga(2, 1, 1, 16, {1, 2}));
    Write("short.tga", Tga(2, 2, 2, 24, Sequence(5)));
    resources["TGA/grey"] = Tga(3, 1, 1, 8, {1});
    // A raw packet of four pixels with no pixel bytes after it.
    resources["TGA/short"] = Tga(10, 4, 1, 24, {0x03});
    // Double quote, to keep the expected texts below readable.
    const std::string q = "\"";
    const struct {
        const char* name;
        bool fromResource;
        Message message;
    } cases[] = {
        {"missing.tga", false, {"File not found  - missing.tga", "TGA Texture"}},
        {"type1.tga", false, {"Couldn't load " + q + "type1.tga" + q + ". Only 24 and 32bit TGA supported.", "TGA File Error"}},
        {"mapped.tga", false, {"Couldn't load " + q + "mapped.tga" + q + ". Colormapped TGA files not supported.", "TGA File Error"}},
        {"depth16.tga", false, {"Couldn't load " + q + "depth16.tga" + q + ". Only 24 and 32 bit TGA files supported.", "TGA File Error"}},
        {"short.tga", false, {"Couldn't read file " + q + "short.tga" + q + ".", "TGA File Error"}},
        {"missing.tga", true, {"File not found in resource - missing.tga", "TGA Texture"}},
        {"grey.tga", true, {"Couldn't load " + q + "grey.tga" + q + ". Only 24 and 32bit TGA supported.", "TGA File Error"}},
        {"short.tga", true, {"Unable to read from resource - short.tga", "BMP Unit"}},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(Read(ReadTgaTexture, c.name, c.fromResource)) << c.name;
        EXPECT_EQ(only(), c.message);
    }

    messages.clear();
    // Ten bytes, short of the 18-byte header, throw InputOutputError from the file reader with no
    // message box.
    Write("ten.tga", Blob(10, 0));
    EXPECT_THROW(Read(ReadTgaTexture, "ten.tga", false), InputOutputError);
    EXPECT_TRUE(messages.empty());
}

// Root may write any file, so the read-only open is checked as a user who may
// only read it: a child process makes its GL context, then gives up root.
TEST(ReadOnlyFiles, TgaReaderOpensForReadingOnly)
{
    // The threadsafe style runs the child as a fresh run of the test binary rather than a bare
    // fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "kelvora-readonly";
    std::filesystem::create_directories(dir);
    // 0755 lets the child still enter the directory after it gives up root.
    chmod(dir.c_str(), 0755);
    const std::string path = (dir / "readonly.tga").string();
    const Blob tga = Tga(2, 1, 1, 32, {1, 2, 3, 4});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    // 0444: readable by every user, writable by none.
    chmod(path.c_str(), 0444);
    EXPECT_EXIT(
        {
            MakeTestGlContextCurrent();
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(2);
            std::string shown;
            SetMessageBoxHandler([&](const std::string& text, const std::string&) { shown = text; });
            TextureName texture = 0;
            const bool read = ReadTgaTexture(path, texture, false);
            std::fprintf(stderr, "%s\n", shown.c_str());
            std::_Exit(read && shown.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Removes the file and its directory, whatever the child did.
    std::filesystem::remove_all(dir);
}

TEST_F(Readers, DispatchByTheLastFourCharactersInTableOrder)
{
    // Only the last four characters choose the reader, compared without case: "photo.jpeg" ends in
    // "jpeg", and "bmp" and "" are too short, so none of these reaches a reader.
    const struct {
        const char* name;
        std::string message;  // empty: no reader reached
    } cases[] = {
        {"1.JPG", "Couldn't load JPG - \"1.JPG\""},
        {"1.jpg", "Couldn't load JPG - \"1.jpg\""},
        {"PHOTO.Jpg", "Couldn't load JPG - \"PHOTO.Jpg\""},
        {"a.bmp.jpg", "Couldn't load JPG - \"a.bmp.jpg\""},
        {"x.Bmp", "Error opening x.Bmp"},
        {"y.tGa", "File not found  - y.tGa"},
        {"photo.jpeg", ""},
        {"photo.png", ""},
        {"bmp", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(Read(ReadTextureFile, c.name, false)) << c.name;
        // An empty expected text means the name fell through every reader without a message.
        if (c.message.empty())
            EXPECT_TRUE(messages.empty()) << c.name;
        else
            EXPECT_EQ(only().text, c.message) << c.name;
    }
    // A decodable file under a dispatched name goes all the way to a texture.
    Write("ok.jpg", MakeJpeg(kQuadrants, 2, 2, JCS_RGB, 3));
    EXPECT_TRUE(Read(ReadTextureFile, "ok.jpg", false));
}
