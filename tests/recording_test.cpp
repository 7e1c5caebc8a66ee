// The recording writers and their encoder thread, in this process: frames in,
// a file of the format out, and an encoder's failure reaching the caller.
// Under AddressSanitizer, whatever a writer leaves allocated fails this test
// at its exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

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

// Fails at its third frame, as a writer does when its library runs out.
class FailingWriter : public AnimationWriter {
public:
    void add(const Bytes&) override
    {
        if (++frames_ == 3)
            throw EncodeError("the library ran out");
    }
    Bytes finish() override { return {}; }

private:
    int frames_ = 0;
};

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

TEST_F(RecordingTest, AWritersFailureReachesTheCaller)
{
    FailingWriter writer;
    ConcurrentEncoder encoder(writer, kFramesInFlight);
    const auto pushAllThenFinish = [&] {
        for (int number = 0; number < 20; ++number)
            encoder.push(Frame(number));
        encoder.finish();
    };
    EXPECT_THROW(pushAllThenFinish(), EncodeError);
}
