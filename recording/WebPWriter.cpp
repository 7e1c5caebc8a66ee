#include <webp/encode.h>
#include <webp/mux.h>

#include "Writers.h"

namespace recording {

namespace {

class WebPWriter : public AnimationWriter {
public:
    WebPWriter(int width, int height, int frameDelayMs) : width_(width), height_(height), delay_(frameDelayMs)
    {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_) || !WebPPictureInit(&picture_))
            throw EncodeError("libwebp does not match its headers");
        options.anim_params.loop_count = 0;  // for ever
        options.kmax = 0;                    // each frame may build on the one before
        encoder_ = WebPAnimEncoderNew(width, height, &options);
        if (!encoder_)
            throw EncodeError("WebP: cannot start an animation of this size");
        config_.quality = 80;
        config_.method = 2;  // quick, and near the slow methods' size for these pictures
        config_.thread_level = 1;
        picture_.width = width;
        picture_.height = height;
        picture_.use_argb = 1;
    }
    ~WebPWriter() override
    {
        WebPPictureFree(&picture_);
        WebPAnimEncoderDelete(encoder_);
    }

    void add(const std::vector<std::uint8_t>& rgba) override
    {
        if (!WebPPictureImportRGBA(&picture_, rgba.data(), width_ * 4))
            throw EncodeError("WebP: out of memory");
        if (!WebPAnimEncoderAdd(encoder_, &picture_, timestamp_, &config_))
            throw EncodeError(std::string("WebP: ") + WebPAnimEncoderGetError(encoder_));
        timestamp_ += delay_;
    }

    std::vector<std::uint8_t> finish() override
    {
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAdd(encoder_, nullptr, timestamp_, nullptr) || !WebPAnimEncoderAssemble(encoder_, &data))
            throw EncodeError(std::string("WebP: ") + WebPAnimEncoderGetError(encoder_));
        std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
        WebPDataClear(&data);
        return bytes;
    }

private:
    int width_;
    int height_;
    int delay_;
    int timestamp_ = 0;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_;
    WebPPicture picture_;
};

}  // namespace

std::unique_ptr<AnimationWriter> NewWebPWriter(int width, int height, int frameDelayMs)
{
    return std::make_unique<WebPWriter>(width, height, frameDelayMs);
}

}  // namespace recording
