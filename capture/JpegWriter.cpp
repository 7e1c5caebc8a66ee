#include "JpegWriter.h"

#include "JpegErrors.h"

#include <bit>
#include <jerror.h>

namespace {

// Compressed bytes go to a buffer owned here. libjpeg's memory destination
// frees the buffer it first handed out when it grows and reports the new one
// only at the end, so after an error in between its caller would hold a freed
// pointer and leak the live one.
struct GrowingDestination {
    static constexpr std::size_t kFirstCapacity = 64 * 1024;

    jpeg_destination_mgr pub;
    JpegBufferRealloc realloc;
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;

    void attachTo(jpeg_compress_struct& cinfo)
    {
        pub.init_destination = [](j_compress_ptr c) { Of(c)->grow(c, kFirstCapacity); };
        pub.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            GrowingDestination* self = Of(c);
            self->grow(c, self->capacity * 2);
            return TRUE;
        };
        pub.term_destination = [](j_compress_ptr c) {
            GrowingDestination* self = Of(c);
            self->size = self->capacity - self->pub.free_in_buffer;
        };
        cinfo.dest = &pub;
    }

    static GrowingDestination* Of(j_compress_ptr cinfo) { return reinterpret_cast<GrowingDestination*>(cinfo->dest); }

    // Called with the buffer full (or not yet there); errors out through libjpeg.
    void grow(j_compress_ptr cinfo, std::size_t newCapacity)
    {
        auto* grown = static_cast<unsigned char*>(realloc(data, newCapacity));
        if (!grown)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        data = grown;
        pub.next_output_byte = data + capacity;
        pub.free_in_buffer = newCapacity - capacity;
        capacity = newCapacity;
    }
};

J_COLOR_SPACE ColorSpaceOf(JpegPixels layout)
{
    if (layout == JpegPixels::Rgb24)
        return JCS_RGB;
    // A word 0xXXRRGGBB lies in memory as B, G, R, X on a little-endian machine.
    return std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
}

// All locals are trivially destructible; the compressed bytes land in the
// destination. Returns false after a libjpeg error.
bool Compress(jpeg_compress_struct* cinfo, Textures::JpegErrorManager* errors, const std::uint8_t* pixels, int width,
              int height, std::size_t stride, JpegPixels layout, int quality)
{
    if (setjmp(errors->jump))
        return false;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = layout == JpegPixels::Rgb24 ? 3 : 4;
    cinfo->in_color_space = ColorSpaceOf(layout);
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool EncodeJpeg(const std::uint8_t* pixels, int width, int height, std::size_t stride, std::vector<std::uint8_t>& out,
                JpegBufferRealloc realloc, JpegPixels layout, int quality)
{
    jpeg_compress_struct cinfo{};
    Textures::JpegErrorManager errors{};
    errors.attachTo(cinfo);
    jpeg_create_compress(&cinfo);
    GrowingDestination destination{};
    destination.realloc = realloc;
    destination.attachTo(cinfo);
    const bool ok = Compress(&cinfo, &errors, pixels, width, height, stride, layout, quality);
    jpeg_destroy_compress(&cinfo);
    out.clear();
    if (ok)
        out.assign(destination.data, destination.data + destination.size);
    std::free(destination.data);
    return ok;
}
