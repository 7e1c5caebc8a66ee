/*
 * The GIF animation writer. The constructor opens a giflib encoder that appends to an in-memory
 * vector, then writes the screen descriptor and the looping extension. prepare quantizes one frame
 * into a self-contained block of palette and indices, on any thread, touching no member but the
 * sizes. add turns a block into a graphics control extension, an image descriptor and rows of
 * indices. finish closes the file and hands back the bytes.
 */
#include <gif_lib.h>
#include <libimagequant.h>

#include <cstring>
#include <memory>
#include <utility>

#include "Writers.h"

namespace recording {

namespace {

// Owners of libimagequant's objects.
struct LiqDelete {
    void operator()(liq_attr* attributes) const { liq_attr_destroy(attributes); }
    void operator()(liq_image* image) const { liq_image_destroy(image); }
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
template <typename T>
using LiqOwner = std::unique_ptr<T, LiqDelete>;

// A prepared block is two bytes of palette entry count, high byte first, then room for 256 RGB
// colours, then one index byte per pixel.
constexpr std::size_t kPaletteSizeBytes = 2;
constexpr std::size_t kPaletteBytes = 256 * 3;

// A palette of up to 256 colours for each frame, chosen by libimagequant and
// dithered; giflib writes the file.
class GifWriter : public AnimationWriter {
public:
    GifWriter(int width, int height, int frameDelayMs)
        : width_(width), height_(height), delayCs_(frameDelayMs / 10)
    {
        int error = 0;
        // The address of bytes_ becomes the UserData that Append reads, so every byte giflib
        // writes lands in bytes_.
        gif_ = EGifOpen(&bytes_, Append, &error);
        if (!gif_)
            throw EncodeError(std::string("GIF: ") + GifErrorString(error));
        EGifSetGifVersion(gif_, true);
        // There is no global colour map: each frame carries its own map in its image descriptor.
        check(EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr));
        // The loop for ever: the application extension browsers read.
        static const GifByteType kLoop[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif_, 3, kLoop));
        check(EGifPutExtensionTrailer(gif_));
    }
    ~GifWriter() override
    {
        // finish leaves gif_ null, so only a file never finished is closed here.
        if (gif_)
            EGifCloseFile(gif_, nullptr);
    }

    // The frame's palette and its pixels mapped to it, in one block: the
    // palette's size (a power of two), its colours as RGB, then the indices.
    std::vector<std::uint8_t> prepare(std::vector<std::uint8_t> rgba) const override
    {
        // Frames quantize side by side, each with settings of its own.
        LiqOwner<liq_attr> attributes(liq_attr_create());
        // If liq_attr_create fails, attributes and image both stay null, and the check below
        // throws instead of quantizing.
        if (attributes)
            liq_set_speed(attributes.get(), 8);  // frames come quickly; quality stays good for pages
        LiqOwner<liq_image> image(
            attributes ? liq_image_create_rgba(attributes.get(), rgba.data(), width_, height_, 0) : nullptr);
        liq_result* quantized = nullptr;
        if (!image || liq_image_quantize(image.get(), attributes.get(), &quantized) != LIQ_OK)
            throw EncodeError("GIF: no palette for a frame");
        // The result is owned from here, so it is destroyed if remapping throws below.
        LiqOwner<liq_result> result(quantized);
        liq_set_dithering_level(result.get(), 1.0f);
        const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
        // The block starts zero-filled, so palette slots past the chosen colours stay black.
        std::vector<std::uint8_t> block(kPaletteSizeBytes + kPaletteBytes + pixels, 0);
        if (liq_write_remapped_image(result.get(), image.get(), block.data() + kPaletteSizeBytes + kPaletteBytes,
                                     pixels) != LIQ_OK)
            throw EncodeError("GIF: a frame could not be mapped to its palette");
        const liq_palette* palette = liq_get_palette(result.get());
        // GIF palettes have a power of two entries.
        unsigned entries = 2;
        // Example: 100 colours give 2, 4, 8 … 128 entries; a single colour still gives 2.
        while (entries < palette->count)
            entries *= 2;
        // The count can reach 256, which does not fit one byte, so it is split over two.
        block[0] = std::uint8_t(entries >> 8);
        block[1] = std::uint8_t(entries & 0xFF);
        for (unsigned i = 0; i < palette->count; ++i) {
            std::uint8_t* colour = block.data() + kPaletteSizeBytes + 3 * i;
            colour[0] = palette->entries[i].r;
            colour[1] = palette->entries[i].g;
            colour[2] = palette->entries[i].b;
        }
        return block;
    }

    void add(std::vector<std::uint8_t> prepared) override
    {
        // Entries past the palette's real count read the zero bytes prepare left there.
        const int entries = prepared[0] << 8 | prepared[1];
        std::vector<GifColorType> colours(std::size_t(entries), GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const std::uint8_t* colour = prepared.data() + kPaletteSizeBytes + 3 * i;
            colours[i] = {colour[0], colour[1], colour[2]};
        }
        ColorMapObject* map = GifMakeMapObject(entries, colours.data());
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, delayCs_, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // The && stops at the first step that fails, and giflib's error code is then read from
        // gif_.
        const bool written = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
                             EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map) == GIF_OK &&
                             putRows(prepared.data() + kPaletteSizeBytes + kPaletteBytes);
        // The map is freed before any throw, whether or not the writes succeeded.
        GifFreeMapObject(map);
        if (!written)
            throw EncodeError(std::string("GIF: ") + GifErrorString(gif_->Error));
    }

    std::vector<std::uint8_t> finish() override
    {
        int error = 0;
        // exchange leaves gif_ null even if closing fails, so the destructor never closes it a
        // second time.
        const int closed = EGifCloseFile(std::exchange(gif_, nullptr), &error);
        if (closed != GIF_OK)
            throw EncodeError(std::string("GIF: ") + GifErrorString(error));
        return std::move(bytes_);
    }

private:
    static int Append(GifFileType* gif, const GifByteType* data, int length)
    {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
        bytes->insert(bytes->end(), data, data + length);
        // Returning the full length tells giflib that every byte was taken.
        return length;
    }

    void check(int status)
    {
        if (status != GIF_OK)
            throw EncodeError(std::string("GIF: ") + GifErrorString(gif_->Error));
    }

    bool putRows(GifPixelType* indices)
    {
        for (int y = 0; y < height_; ++y)
            if (EGifPutLine(gif_, indices + std::size_t(y) * std::size_t(width_), width_) != GIF_OK)
                return false;
        return true;
    }

    int width_;
    int height_;
    int delayCs_;
    std::vector<std::uint8_t> bytes_;
    GifFileType* gif_ = nullptr;
};

}  // namespace

std::unique_ptr<AnimationWriter> NewGifWriter(int width, int height, int frameDelayMs)
{
    return std::make_unique<GifWriter>(width, height, frameDelayMs);
}

}  // namespace recording
