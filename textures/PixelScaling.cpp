#include "PixelScaling.h"

#include <algorithm>
#include <cmath>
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
    const int components = format == kFormatRgba ? 4 : 3;
    const std::size_t inStride = AlignedRowBytes(std::size_t(inWidth), std::size_t(components));
    const std::size_t outStride = AlignedRowBytes(std::size_t(width), std::size_t(components));
    const Taps across = BoxTaps(inWidth, width);
    const Taps down = BoxTaps(inHeight, height);

    // Across each input row into floats, then down the columns: every inner
    // loop runs along contiguous memory.
    const std::size_t rowValues = std::size_t(width) * std::size_t(components);
    std::vector<float> rows(rowValues * std::size_t(inHeight));
    for (int y = 0; y < inHeight; ++y) {
        const std::uint8_t* in = pixels + std::size_t(y) * inStride;
        float* out = rows.data() + std::size_t(y) * rowValues;
        std::size_t w = 0;
        for (int x = 0; x < width; ++x) {
            float sum[4] = {};
            for (int t = 0; t < across.count[std::size_t(x)]; ++t, ++w) {
                const std::uint8_t* pixel = in + std::size_t(Clamp(across.first[std::size_t(x)] + t, inWidth)) * std::size_t(components);
                for (int k = 0; k < components; ++k)
                    sum[k] += float(pixel[k]) * across.weights[w];
            }
            for (int k = 0; k < components; ++k)
                out[std::size_t(x) * std::size_t(components) + std::size_t(k)] = sum[k];
        }
    }

    PixelBuffer result;
    result.width = width;
    result.height = height;
    result.format = format;
    result.pixels.resize(outStride * std::size_t(height));
    std::vector<float> sum(rowValues);
    std::size_t w = 0;
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = 0; t < down.count[std::size_t(y)]; ++t, ++w) {
            const float* row = rows.data() + std::size_t(Clamp(down.first[std::size_t(y)] + t, inHeight)) * rowValues;
            const float weight = down.weights[w];
            for (std::size_t i = 0; i < rowValues; ++i)
                sum[i] += row[i] * weight;
        }
        std::uint8_t* out = result.pixels.data() + std::size_t(y) * outStride;
        for (std::size_t i = 0; i < rowValues; ++i)
            out[i] = std::uint8_t(std::min(sum[i] + 0.5f, 255.0f));
        std::fill(out + rowValues, out + outStride, std::uint8_t(0));  // row filler
    }
    return result;
}

}  // namespace Textures
