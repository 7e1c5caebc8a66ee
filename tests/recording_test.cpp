// The recording writers and their encoder thread, in this process: frames in,
// a file of the format out, and an encoder's failure reaching the caller.
// Under AddressSanitizer, whatever a writer leaves allocated fails this test
// at its exit.

#include <gtest/gtest.h>

#include <webp/demux.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AnimationWriter.h"
#include "ConcurrentEncoder.h"

using recording::AnimationWriter;
using recording::ConcurrentEncoder;
using recording::EncodeError;
using recording::Format;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Odd sides: the video writer scales them up to even ones.
constexpr int kWidth = 65, kHeight = 49;
constexpr int kFrameDelayMs = 20;
constexpr std::size_t kFramesInFlight = 3;

class RecordingTest : public testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KELVORA_MODULE_DIR", KELVORA_BUILD_MODULE_DIR, 1); }
};

// A frame of one colour that changes with its number, so that no frame
// repeats the one before it.
Bytes Frame(int number)
{
    Bytes rgba(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = std::uint8_t(number * 40);
        rgba[i + 1] = std::uint8_t(255 - number * 20);
        rgba[i + 2] = std::uint8_t(number * 7);
        rgba[i + 3] = 0xFF;
    }
    return rgba;
}

bool HasAt(const Bytes& file, std::size_t offset, const std::string& text)
{
    return file.size() >= offset + text.size() && std::equal(text.begin(), text.end(), file.begin() + long(offset));
}

struct Signature {
    Format format;
    const char* name;
    std::size_t offset;
    std::string text;
};

const Signature kSignatures[] = {
    {Format::WebP, "WebP", 8, "WEBP"},
    {Format::Gif, "GIF", 0, "GIF89a"},
    {Format::Mp4, "MP4", 4, "ftyp"},
};

// The frames' first bytes in the order they were added; preparing takes
// longest for the first of every three, so later frames are ready first.
class OrderWriter : public AnimationWriter {
public:
    Bytes prepare(Bytes rgba) const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(rgba[0] % 3 == 0 ? 6 : 0));
        return rgba;
    }
    void add(Bytes prepared) override { order_.push_back(prepared[0]); }
    Bytes finish() override { return order_; }

private:
    Bytes order_;
};

// Fails at its third frame, preparing it or adding it, as a writer does when
// its library runs out.
class FailingWriter : public AnimationWriter {
public:
    explicit FailingWriter(bool whilePreparing) : whilePreparing_(whilePreparing) {}
    Bytes prepare(Bytes rgba) const override
    {
        if (whilePreparing_ && rgba[0] == 2)
            throw EncodeError("the library ran out");
        return rgba;
    }
    void add(Bytes prepared) override
    {
        if (!whilePreparing_ && prepared[0] == 2)
            throw EncodeError("the library ran out");
    }
    Bytes finish() override { return {}; }

private:
    bool whilePreparing_;
};

// A frame whose first byte is its number.
Bytes NumberedFrame(int number)
{
    Bytes frame = Frame(number);
    frame[0] = std::uint8_t(number);
    return frame;
}

// The frames of a WebP animation as libwebp's demuxer shows them, RGBA.
std::vector<Bytes> DecodeWebP(const Bytes& file)
{
    WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                               WebPAnimDecoderDelete);
    std::vector<Bytes> frames;
    while (decoder && WebPAnimDecoderHasMoreFrames(decoder.get())) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp))
            break;
        frames.emplace_back(pixels, pixels + std::size_t(kWidth) * kHeight * 4);
    }
    return frames;
}

}  // namespace

TEST_F(RecordingTest, EveryFormatWritesItsFileFromTheEncodersThread)
{
    for (const Signature& signature : kSignatures) {
        SCOPED_TRACE(signature.name);
        const auto writer = recording::NewAnimationWriter(signature.format, kWidth, kHeight, kFrameDelayMs);
        ConcurrentEncoder encoder(*writer, kFramesInFlight);
        for (int number = 0; number < 12; ++number)
            encoder.push(Frame(number));
        const Bytes file = encoder.finish();
        EXPECT_TRUE(HasAt(file, signature.offset, signature.text));
        EXPECT_GT(file.size(), 100u);
    }
}

// A recording given up half-way (its page failed, the user interrupted it)
// releases its writer and its thread without finishing the file.
TEST_F(RecordingTest, AnAbandonedRecordingEndsItsThreadAndItsWriter)
{
    for (const Signature& signature : kSignatures) {
        SCOPED_TRACE(signature.name);
        auto writer = recording::NewAnimationWriter(signature.format, kWidth, kHeight, kFrameDelayMs);
        auto encoder = std::make_unique<ConcurrentEncoder>(*writer, kFramesInFlight);
        for (int number = 0; number < 5; ++number)
            encoder->push(Frame(number));
        encoder.reset();
        writer.reset();
    }
}

// Frames are prepared side by side and reach the file in the order they came.
TEST_F(RecordingTest, FramesPreparedSideBySideAreAddedInOrder)
{
    OrderWriter writer;
    ConcurrentEncoder encoder(writer, kFramesInFlight, 4);
    Bytes expected;
    for (int number = 0; number < 40; ++number) {
        encoder.push(NumberedFrame(number));
        expected.push_back(std::uint8_t(number));
    }
    EXPECT_EQ(encoder.finish(), expected);
}

// Each WebP frame, decoded back, is the frame pushed in its place.
TEST_F(RecordingTest, TheWebPFramesShowWhatWasPushedInOrder)
{
    const auto writer = recording::NewAnimationWriter(Format::WebP, kWidth, kHeight, kFrameDelayMs);
    ConcurrentEncoder encoder(*writer, kFramesInFlight, 3);
    for (int number = 0; number < 6; ++number)
        encoder.push(Frame(number));
    const std::vector<Bytes> frames = DecodeWebP(encoder.finish());
    ASSERT_EQ(frames.size(), 6u);
    for (int number = 0; number < 6; ++number) {
        const Bytes pushed = Frame(number);
        const std::size_t middle = (std::size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(frames[std::size_t(number)][middle + channel], pushed[middle + channel], 8)
                << "frame " << number << ", channel " << channel;
    }
}

TEST_F(RecordingTest, AWritersFailureReachesTheCaller)
{
    for (const bool whilePreparing : {true, false}) {
        SCOPED_TRACE(whilePreparing ? "while preparing" : "while adding");
        FailingWriter writer(whilePreparing);
        ConcurrentEncoder encoder(writer, kFramesInFlight, 2);
        const auto pushAllThenFinish = [&] {
            for (int number = 0; number < 20; ++number)
                encoder.push(NumberedFrame(number));
            encoder.finish();
        };
        EXPECT_THROW(pushAllThenFinish(), EncodeError);
    }
}
