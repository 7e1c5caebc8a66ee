/*
 * Records a page's photo spinning as an animation. The picture goes out as the window's JPEG and
 * is read back by the window's decoder, so the frames start from the same pixels the window shows.
 * An offscreen scene renders each frame as RGBA, and a concurrent encoder writes it through the
 * animation writer with at most three frames in flight, reporting progress after each frame.
 */
#include "SpinRecording.h"

#include <QSize>
#include <stdexcept>

#include "ConcurrentEncoder.h"
#include "JpegDecoder.h"
#include "OffscreenSpin.h"
#include "PictureFile.h"
#include "SpinScene.h"

namespace headless {

namespace {

// The window's turn of 5° per 10 ms plays at 500° a second. Browsers stretch
// frame delays of 10 ms or less, so a recording shows every other step: 10°
// per 20 ms frame, 36 frames a turn.
constexpr int kFrameDelayMs = 20;
// Two of the window's steps per recorded frame, 10°, because only every other step is recorded.
constexpr float kDegreesPerRecordedFrame = 2 * spin::kDegreesPerFrame;
// 36 frames of 10° make a full 360° turn.
constexpr int kFramesPerTurn = 36;
// Frames between the renderer and the encoder.
constexpr std::size_t kFramesInFlight = 3;

recording::Format WriterFormat(request::RecordingFormat format)
{
    switch (format) {
    case request::RecordingFormat::WebP:
        return recording::Format::WebP;
    case request::RecordingFormat::Gif:
        return recording::Format::Gif;
    case request::RecordingFormat::Mp4:
        return recording::Format::Mp4;
    }
    // Reached only by a format value outside those listed.
    throw std::logic_error("a recording format without a writer");
}

}  // namespace

std::vector<std::uint8_t> RecordSpin(const QImage& picture, request::Size size, int turns, request::RecordingFormat format,
                                     QOffscreenSurface& surface,
                                     const std::function<void(int done, int total)>& framesDone)
{
    // Quality 0 keeps the JPEG exactly as the window writes it.
    const std::vector<std::uint8_t> jpeg = PictureFile(picture, request::PictureFormat::Jpeg, 0);
    const auto decoded = Textures::DecodeJpeg({jpeg.data(), jpeg.size()});
    if (decoded.outcome != Textures::JpegOutcome::Decoded)
        throw std::runtime_error("the photo does not decode");
    spin::OffscreenSpin scene(surface, QSize(size.width, size.height), decoded.image.width, decoded.image.height,
                              decoded.image.pixels.data());
    const auto writer = recording::NewAnimationWriter(WriterFormat(format), size.width, size.height, kFrameDelayMs);
    recording::ConcurrentEncoder encoder(*writer, kFramesInFlight);
    // For example, 2 turns give 72 frames, 1.44 s at 20 ms each.
    const int frames = kFramesPerTurn * turns;
    for (int frame = 1; frame <= frames; ++frame) {
        std::vector<std::uint8_t> rgba;
        scene.renderNext(kDegreesPerRecordedFrame, rgba);
        encoder.push(std::move(rgba));
        // Called after each frame is handed to the encoder, from 1 up to frames.
        framesDone(frame, frames);
    }
    // The finished file's bytes.
    return encoder.finish();
}

}  // namespace headless
