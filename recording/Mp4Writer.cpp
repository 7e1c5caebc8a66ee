extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "Writers.h"

namespace recording {

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// H.264 in MP4 through FFmpeg: yuv420p, which every player and browser plays,
// and the index at the front (faststart), so that playback starts before the
// whole file has arrived. Moving the index reads the file back, so FFmpeg
// writes a temporary file of its own, which finish() reads and removes.
class Mp4Writer : public AnimationWriter {
public:
    Mp4Writer(int width, int height, int frameDelayMs) : width_(width), height_(height)
    {
        av_log_set_level(AV_LOG_QUIET);  // failures come back as errors; the notes are not the user's
        const char* directory = std::getenv("TMPDIR");
        path_ = (directory && directory[0] ? std::string(directory) : std::string("/tmp")) + "/kelvora-recording-XXXXXX.mp4";
        std::vector<char> name(path_.begin(), path_.end());
        name.push_back('\0');
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0)
            throw EncodeError("MP4: no temporary file");
        close(fd);
        path_ = name.data();

        check(avformat_alloc_output_context2(&format_, nullptr, "mp4", path_.c_str()), "no MP4 muxer");
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            throw EncodeError("MP4: no H.264 encoder");
        codec_ = avcodec_alloc_context3(codec);
        // 4:2:0 halves the picture in both directions: the sides must be even.
        codec_->width = (width + 1) & ~1;
        codec_->height = (height + 1) & ~1;
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->time_base = AVRational{frameDelayMs, 1000};
        codec_->framerate = AVRational{1000, frameDelayMs};
        codec_->gop_size = 50;
        codec_->max_b_frames = 0;  // every frame in order: no edit list, which some players mishandle
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
        av_opt_set(codec_->priv_data, "crf", "23", 0);
        check(avcodec_open2(codec_, codec, nullptr), "cannot open the encoder");
        stream_ = avformat_new_stream(format_, nullptr);
        stream_->time_base = codec_->time_base;
        check(avcodec_parameters_from_context(stream_->codecpar, codec_), "no stream");
        check(avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE), "cannot write the temporary file");
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(format_, &options);
        av_dict_free(&options);
        check(header, "cannot write the header");

        frame_ = av_frame_alloc();
        frame_->format = codec_->pix_fmt;
        frame_->width = codec_->width;
        frame_->height = codec_->height;
        check(av_frame_get_buffer(frame_, 0), "out of memory");
        scale_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, codec_->width, codec_->height, codec_->pix_fmt,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
        packet_ = av_packet_alloc();
        if (!scale_ || !packet_)
            throw EncodeError("MP4: out of memory");
    }

    ~Mp4Writer() override
    {
        sws_freeContext(scale_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_) {
            avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
        std::remove(path_.c_str());
    }

    void add(std::vector<std::uint8_t> rgba) override
    {
        check(av_frame_make_writable(frame_), "out of memory");
        const std::uint8_t* source[] = {rgba.data()};
        const int stride[] = {width_ * 4};
        sws_scale(scale_, source, stride, 0, height_, frame_->data, frame_->linesize);
        frame_->pts = next_++;
        send(frame_);
    }

    std::vector<std::uint8_t> finish() override
    {
        send(nullptr);
        check(av_write_trailer(format_), "cannot finish the file");
        avio_closep(&format_->pb);
        std::ifstream file(path_, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof())
            throw EncodeError("MP4: cannot read the temporary file back");
        return bytes;
    }

private:
    static void check(int status, const char* what)
    {
        if (status < 0)
            throw EncodeError(std::string("MP4: ") + what + " (" + AvError(status) + ")");
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    void send(AVFrame* frame)
    {
        check(avcodec_send_frame(codec_, frame), "cannot encode a frame");
        for (;;) {
            const int received = avcodec_receive_packet(codec_, packet_);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received, "cannot encode a frame");
            packet_->duration = 1;  // one frame delay: the last frame's too, which the length counts
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            check(av_interleaved_write_frame(format_, packet_), "cannot write a frame");
        }
    }

    int width_;
    int height_;
    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scale_ = nullptr;
    std::int64_t next_ = 0;
};

}  // namespace

std::unique_ptr<AnimationWriter> NewMp4Writer(int width, int height, int frameDelayMs)
{
    return std::make_unique<Mp4Writer>(width, height, frameDelayMs);
}

}  // namespace recording
