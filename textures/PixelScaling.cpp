#include "PixelScaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Textures {

namespace {

// The input pixels that each output pixel covers along one axis, and their
// weights, output pixel after output pixel.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
};

// GLU's box: an output pixel covers in/out input pixels around its centre
// when shrinking, and one input pixel's width when enlarging.
Taps BoxTaps(int in, int out)
{
    Taps taps;
    const double scale = double(in) / double(out);
    const double half = in > out ? scale / 2 : 0.5;
    for (int i = 0; i < out; ++i) {
        const double centre = scale * (i + 0.5);
        const double low = centre - half, high = centre + half;
        const int first = int(std::floor(low));
        const int count = int(std::ceil(high)) - first;
        taps.first.push_back(first);
        taps.count.push_back(count);
        for (int pixel = first; pixel < first + count; ++pixel)  // high - low is the whole area
            taps.weights.push_back(float((std::min(high, pixel + 1.0) - std::max(low, double(pixel))) / (high - low)));
    }
    return taps;
}

int Clamp(int index, int size)
{
    return std::clamp(index, 0, size - 1);
}

// The taps across a row, the same number for every output pixel (padded
// with taps of weight 0, which leave a sum exactly as it was), so that the
// loop over them runs alike for every pixel; offsets are in floats of a
// widened row, edges clamped.
struct RowTaps {
    std::size_t perPixel = 0;
    std::vector<std::size_t> offsets;
    std::vector<float> weights;
};

template <int Components>
RowTaps UniformTaps(const Taps& taps, int inWidth)
{
    RowTaps row;
    row.perPixel = std::size_t(*std::max_element(taps.count.begin(), taps.count.end()));
    std::size_t w = 0;
    for (std::size_t x = 0; x < taps.first.size(); ++x) {
        for (std::size_t t = 0; t < row.perPixel; ++t) {
            const bool real = t < std::size_t(taps.count[x]);
            const int pixel = taps.first[x] + int(real ? t : 0);
            row.offsets.push_back(std::size_t(Clamp(pixel, inWidth)) * Components);
            row.weights.push_back(real ? taps.weights[w + t] : 0.0f);
        }
        w += std::size_t(taps.count[x]);
    }
    return row;
}

// A pixel's components as floats, computed on together: four fill one SIMD
// register; three are held as four, the fourth unused.
using Pixel = float __attribute__((vector_size(16)));

template <int Components>
Pixel LoadPixel(const float* at)
{
    Pixel pixel{};
    std::memcpy(&pixel, at, Components * sizeof(float));
    return pixel;
}

// One input row resampled across, as floats: components values per pixel.
// The row is widened to floats first, in one pass that vectorises, so that
// each tap is whole pixels of floats.
// PerPixel, when not 0, is the taps' number known at compile time: 2 for
// every enlargement, whose loop then unrolls.
template <int Components, std::size_t PerPixel>
void ResampleRow(const std::uint8_t* in, std::vector<float>& wide, const RowTaps& across, std::size_t width,
                 float* out)
{
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = float(in[i]);
    const std::size_t taps = PerPixel ? PerPixel : across.perPixel;
    const std::size_t* offset = across.offsets.data();
    const float* weight = across.weights.data();
    for (std::size_t x = 0; x < width; ++x, out += Components) {
        Pixel sum{};
        for (std::size_t t = 0; t < taps; ++t, ++offset, ++weight)
            sum += LoadPixel<Components>(wide.data() + *offset) * *weight;
        std::memcpy(out, &sum, Components * sizeof(float));
    }
}

template <int Components>
void ResampleRow(const std::uint8_t* in, std::vector<float>& wide, const RowTaps& across, std::size_t width,
                 float* out)
{
    if (across.perPixel == 2)
        ResampleRow<Components, 2>(in, wide, across, width, out);
    else
        ResampleRow<Components, 0>(in, wide, across, width, out);
}

// The down pass's loops, also built for AVX2, which does twice the values
// per instruction where the processor has it.
#define KELVORA_WIDE_SIMD __attribute__((target_clones("avx2", "default")))

KELVORA_WIDE_SIMD void AddWeighted(float* sum, const float* row, float weight, std::size_t values)
{
    for (std::size_t i = 0; i < values; ++i)
        sum[i] += row[i] * weight;
}

KELVORA_WIDE_SIMD void RoundToBytes(std::uint8_t* out, const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t(std::min(values[i] + 0.5f, 255.0f));
}

template <int Components>
PixelBuffer Resample(const std::uint8_t* pixels, int inWidth, int inHeight, unsigned format, int width, int height)
{
    const std::size_t inStride = AlignedRowBytes(std::size_t(inWidth), Components);
    const std::size_t outStride = AlignedRowBytes(std::size_t(width), Components);
    const std::size_t rowValues = std::size_t(width) * Components;
    const Taps across = BoxTaps(inWidth, width);
    const Taps down = BoxTaps(inHeight, height);
    const RowTaps acrossTaps = UniformTaps<Components>(across, inWidth);
    std::vector<float> wide(std::size_t(inWidth) * Components);

    // Output rows need input rows in rising order, so each input row is
    // resampled across once, into a few rows of floats that stay in cache.
    struct Row {
        int index = -1;
        std::vector<float> values;
    };
    std::vector<Row> rows(std::size_t(*std::max_element(down.count.begin(), down.count.end())) + 1);
    for (Row& row : rows)
        row.values.resize(rowValues);
    const auto acrossRow = [&](int index) -> const float* {
        Row& slot = rows[std::size_t(index) % rows.size()];
        if (slot.index != index) {
            ResampleRow<Components>(pixels + std::size_t(index) * inStride, wide, acrossTaps, std::size_t(width),
                                    slot.values.data());
            slot.index = index;
        }
        return slot.values.data();
    };

    PixelBuffer result;
    result.width = width;
    result.height = height;
    result.format = format;
    result.pixels.resize(outStride * std::size_t(height));
    std::vector<float> sum(rowValues);
    std::size_t w = 0;
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = 0; t < down.count[std::size_t(y)]; ++t, ++w)
            AddWeighted(sum.data(), acrossRow(Clamp(down.first[std::size_t(y)] + t, inHeight)), down.weights[w],
                        rowValues);
        std::uint8_t* out = result.pixels.data() + std::size_t(y) * outStride;
        RoundToBytes(out, sum.data(), rowValues);
        std::fill(out + rowValues, out + outStride, std::uint8_t(0));  // row filler
    }
    return result;
}

}  // namespace

int NearestPowerOfTwo(int size)
{
    if (size <= 0)
        return 0;
    int power = 1;
    for (unsigned value = unsigned(size);; value >>= 1, power *= 2) {
        if (value == 1)
            return power;
        if (value == 3)
            return power * 4;
    }
}

PixelBuffer ResampleBox(const std::uint8_t* pixels, int inWidth, int inHeight, unsigned format, int width,
                        int height)
{
    return format == kFormatRgba ? Resample<4>(pixels, inWidth, inHeight, format, width, height)
                                 : Resample<3>(pixels, inWidth, inHeight, format, width, height);
}

namespace {

template <int Components>
void HalveRows(const std::uint8_t* pixels, int width, int height, PixelBuffer& half)
{
    const std::size_t inStride = AlignedRowBytes(std::size_t(width), Components);
    const std::size_t outStride = AlignedRowBytes(std::size_t(half.width), Components);
    const std::size_t across = width > 1 ? Components : 0;  // the second pixel of a pair
    const std::size_t down = height > 1 ? inStride : 0;
    const std::size_t values = std::size_t(half.width) * Components;
    for (int y = 0; y < half.height; ++y) {
        const std::uint8_t* in = pixels + std::size_t(y) * (down ? 2 : 1) * inStride;
        std::uint8_t* out = half.pixels.data() + std::size_t(y) * outStride;
        if (across && down) {
            for (std::size_t i = 0; i < values; ++i) {
                const std::size_t at = (i / Components) * 2 * Components + i % Components;
                out[i] = std::uint8_t((in[at] + in[at + across] + in[at + down] + in[at + across + down] + 2) / 4);
            }
        } else {
            const std::size_t step = across ? across : down;
            for (std::size_t i = 0; i < values; ++i) {
                const std::size_t at = across ? (i / Components) * 2 * Components + i % Components : i;
                out[i] = std::uint8_t((in[at] + in[at + step]) / 2);
            }
        }
        std::fill(out + values, out + outStride, std::uint8_t(0));
    }
}

}  // namespace

PixelBuffer HalveImage(const std::uint8_t* pixels, int width, int height, unsigned format)
{
    PixelBuffer half;
    half.width = std::max(1, width / 2);
    half.height = std::max(1, height / 2);
    half.format = format;
    const std::size_t components = format == kFormatRgba ? 4 : 3;
    half.pixels.resize(AlignedRowBytes(std::size_t(half.width), components) * std::size_t(half.height));
    if (components == 4)
        HalveRows<4>(pixels, width, height, half);
    else
        HalveRows<3>(pixels, width, height, half);
    return half;
}

}  // namespace Textures
