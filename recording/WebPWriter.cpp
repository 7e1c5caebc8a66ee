#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

#include "Writers.h"

namespace recording {

namespace {

struct MuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// Each frame a lossy picture of the whole canvas, encoded on its own: frames
// encode side by side on every processor, where an animation encoder works
// through them one by one trying several ways of building each on the one
// before. A turning page changes nearly all of the canvas from one frame to
// the next, so building on the frame before saved nothing: at the same
// method, the file came out as large.
class WebPWriter : public AnimationWriter {
public:
    WebPWriter(int width, int height, int frameDelayMs)
        : width_(width), height_(height), delay_(frameDelayMs), mux_(WebPMuxNew())
    {
        if (!mux_)
            throw EncodeError("libwebp does not match its headers");
        const WebPMuxAnimParams forEver{0, 0};
        if (WebPMuxSetCanvasSize(mux_.get(), width, height) != WEBP_MUX_OK ||
            WebPMuxSetAnimationParams(mux_.get(), &forEver) != WEBP_MUX_OK)
            throw EncodeError("WebP: cannot start an animation of this size");
    }

    std::vector<std::uint8_t> prepare(std::vector<std::uint8_t> rgba) const override
    {
        WebPConfig config;
        WebPPicture picture;
        if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
            throw EncodeError("libwebp does not match its headers");
        config.quality = 80;
        // Quick: a turn's frames in 0.12 s less processor time than method 2,
        // in a file 11% larger; method 0 makes it 31% larger for no gain.
        config.method = 1;
        picture.width = width_;
        picture.height = height_;
        picture.use_argb = 1;
        WebPMemoryWriter written;
        WebPMemoryWriterInit(&written);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &written;
        // The frames are opaque: RGBX spares looking for transparency.
        const bool encoded = WebPPictureImportRGBX(&picture, rgba.data(), width_ * 4) && WebPEncode(&config, &picture);
        const int error = picture.error_code;
        WebPPictureFree(&picture);
        std::vector<std::uint8_t> bytes(written.mem, written.mem + written.size);
        WebPMemoryWriterClear(&written);
        if (!encoded)
            throw EncodeError("WebP: cannot encode a frame (error " + std::to_string(error) + ")");
        return bytes;
    }

    void add(std::vector<std::uint8_t> prepared) override
    {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {prepared.data(), prepared.size()};
        frame.duration = delay_;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        if (WebPMuxPushFrame(mux_.get(), &frame, 1) != WEBP_MUX_OK)
            throw EncodeError("WebP: out of memory");
    }

    std::vector<std::uint8_t> finish() override
    {
        WebPData data;
        WebPDataInit(&data);
        if (WebPMuxAssemble(mux_.get(), &data) != WEBP_MUX_OK)
            throw EncodeError("WebP: cannot assemble the animation");
        std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
        WebPDataClear(&data);
        return bytes;
    }

private:
    int width_;
    int height_;
    int delay_;
    std::unique_ptr<WebPMux, MuxDelete> mux_;
};

}  // namespace

std::unique_ptr<AnimationWriter> NewWebPWriter(int width, int height, int frameDelayMs)
{
    return std::make_unique<WebPWriter>(width, height, frameDelayMs);
}

}  // namespace recording
