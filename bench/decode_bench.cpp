// Decoding and encoding at the snapshot's size, side by side with the bare
// libraries on the same bytes and with memcpy as the physical limit.

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

// clang-format off
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
// clang-format on

#include "BenchImages.h"
#include "BmpDecoder.h"
#include "JpegDecoder.h"
#include "JpegWriter.h"
#include "PixelScaling.h"
#include "support/JpegFixtures.h"
#include "TgaDecoder.h"

namespace {

// The RGB snapshot is built on the first call and kept in a function-local static, so every
// benchmark reuses the same pixels and only the first caller pays to make them.
const Blob& Screenshot()
{
    static const Blob rgb = ScreenshotLikeRgb();
    return rgb;
}

const Blob& ScreenshotJpeg()
{
    // The lambda runs once, when the static is first initialised. It encodes the shared snapshot
    // with a stride of width times 3, meaning tightly packed RGB rows, so every JPEG benchmark
    // decodes the same bytes.
    static const Blob jpeg = [] {
        Blob out;
        EncodeJpeg(Screenshot().data(), kShotWidth, kShotHeight, std::size_t(kShotWidth) * 3, out);
        return out;
    }();
    return jpeg;
}

void SetBytes(benchmark::State& state, std::size_t bytes)
{
    // Iterations times bytes per iteration gives the library what it needs to print a throughput.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// ---------------------------------------------------------------- JPEG decode

void BM_JpegDecodeToRgba(benchmark::State& state)
{
    for (auto _ : state) {
        auto result = Textures::DecodeJpeg(ScreenshotJpeg());
        benchmark::DoNotOptimize(result.image.pixels.data());
    }
    // Throughput is counted on the RGBA output, at 4 bytes per pixel.
    SetBytes(state, std::size_t(kShotWidth) * kShotHeight * 4);
}

// Plain libjpeg with the same settings into its own RGB scanlines.
void BM_JpegBareLibjpegRgb(benchmark::State& state)
{
    // The output rows are allocated once, outside the timed loop. Each iteration overwrites them.
    Blob rgb(std::size_t(kShotWidth) * kShotHeight * 3);
    for (auto _ : state) {
        // Creating, configuring and destroying the decompressor all happen inside the timed loop,
        // so per-image setup is part of the figure.
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr errors{};
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, ScreenshotJpeg().data(), ScreenshotJpeg().size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_fancy_upsampling = TRUE;
        cinfo.do_block_smoothing = TRUE;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Each row is written straight into the buffer at scanline times width times 3. For
            // example, scanline 10 lands at byte 10 * kShotWidth * 3.
            JSAMPROW row = &rgb[std::size_t(cinfo.output_scanline) * kShotWidth * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(rgb.data());
    }
    // The count uses 4 bytes per pixel although the output is RGB. This keeps the rate comparable,
    // pixel for pixel, with BM_JpegDecodeToRgba.
    SetBytes(state, std::size_t(kShotWidth) * kShotHeight * 4);
}

// ---------------------------------------------------------------- JPEG encode

void BM_JpegEncodeSnapshot(benchmark::State& state)
{
    // The output blob is declared outside the loop, so each iteration hands the same object to
    // EncodeJpeg.
    Blob out;
    for (auto _ : state) {
        EncodeJpeg(Screenshot().data(), kShotWidth, kShotHeight, std::size_t(kShotWidth) * 3, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Encode throughput is counted on the raw RGB input.
    SetBytes(state, Screenshot().size());
}

// Plain libjpeg with the same settings, as the tests' reference encode.
void BM_JpegEncodeBareLibjpeg(benchmark::State& state)
{
    for (auto _ : state) {
        auto jpeg = ReferenceSnapshotJpeg(Screenshot().data(), kShotWidth, kShotHeight, std::size_t(kShotWidth) * 3);
        benchmark::DoNotOptimize(jpeg.data());
    }
    SetBytes(state, Screenshot().size());
}

// ---------------------------------------------------------------- BMP and TGA

const Blob& Bmp()
{
    // Each container is built once from the shared snapshot, so the BMP and TGA decoders all read
    // the same picture.
    static const Blob b = AsBmp(Screenshot(), kShotWidth, kShotHeight);
    return b;
}
const Blob& Tga24()
{
    static const Blob b = AsTga24(Screenshot(), kShotWidth, kShotHeight);
    return b;
}
const Blob& Tga32Rle()
{
    static const Blob b = AsTga32Rle(Screenshot(), kShotWidth, kShotHeight);
    return b;
}

template <const Blob& (*File)()>
void BM_Ours(benchmark::State& state)
{
    const Blob& file = File();
    // The first byte picks the decoder. 'B' is taken from BMP's "BM" signature, and any other byte
    // sends the file to the TGA decoder.
    const bool isBmp = file[0] == 'B';
    // This holds the pixel byte count of the last iteration. It stays 0 if the loop never runs.
    std::size_t out = 0;
    for (auto _ : state) {
        if (isBmp) {
            auto result = Textures::DecodeBmp(file);
            out = result.image.pixels.size();
            benchmark::DoNotOptimize(result.image.pixels.data());
        } else {
            auto result = Textures::DecodeTga(file);
            out = result.image.pixels.size();
            benchmark::DoNotOptimize(result.image.pixels.data());
        }
    }
    SetBytes(state, out);
}

template <const Blob& (*File)()>
void BM_StbImage(benchmark::State& state)
{
    const Blob& file = File();
    int w = 0, h = 0, n = 0;
    for (auto _ : state) {
        // A requested channel count of 0 keeps the file's own channels. The width, height and
        // channels from the last iteration then give the throughput below.
        unsigned char* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    SetBytes(state, std::size_t(w) * std::size_t(h) * std::size_t(n));
}

template <const Blob& (*File)()>
void BM_Memcpy(benchmark::State& state)
{
    const Blob& file = File();
    // The copy target is allocated outside the loop, so only the copy of the encoded file's bytes
    // is timed.
    Blob copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    SetBytes(state, file.size());
}

}  // namespace

// The upload's own work before GL: the snapshot resampled to the power-of-two
// size GLU would choose, then halved level by level down to 1x1.
const Textures::PixelBuffer& DecodedSnapshot()
{
    // The snapshot JPEG is decoded once. The braces pass its data pointer and size to DecodeJpeg.
    static const Textures::PixelBuffer image = Textures::DecodeJpeg({ScreenshotJpeg().data(), ScreenshotJpeg().size()}).image;
    return image;
}

void BM_UploadResample(benchmark::State& state)
{
    const Textures::PixelBuffer& image = DecodedSnapshot();
    // No byte count is set, so only the time per resample is reported.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Textures::ResampleBox(image.pixels.data(), image.width, image.height, image.format, 1024, 512));
}

void BM_UploadMipmapHalving(benchmark::State& state)
{
    const Textures::PixelBuffer& image = DecodedSnapshot();
    // The 1024x512 top level is resampled outside the loop, so only the halving chain is timed.
    const Textures::PixelBuffer top = Textures::ResampleBox(image.pixels.data(), image.width, image.height, image.format, 1024, 512);
    for (auto _ : state) {
        Textures::PixelBuffer level = Textures::HalveImage(top.pixels.data(), top.width, top.height, top.format);
        // The loop stops once both sides are 1 or less, and each pass feeds the previous level
        // back in.
        while (level.width > 1 || level.height > 1)
            level = Textures::HalveImage(level.pixels.data(), level.width, level.height, level.format);
        benchmark::DoNotOptimize(level);
    }
}

// Benchmarks run in registration order. The whole-snapshot jobs report in milliseconds and the
// file decodes in microseconds.
BENCHMARK(BM_UploadResample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadMipmapHalving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareLibjpegRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeBareLibjpeg)->Unit(benchmark::kMillisecond);
// Name replaces the template's generated name, so results read as format/implementation.
BENCHMARK_TEMPLATE(BM_Ours, Bmp)->Name("BMP24/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StbImage, Bmp)->Name("BMP24/stb_image")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Memcpy, Bmp)->Name("BMP24/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Ours, Tga24)->Name("TGA24/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StbImage, Tga24)->Name("TGA24/stb_image")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Memcpy, Tga24)->Name("TGA24/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Ours, Tga32Rle)->Name("TGA32RLE/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StbImage, Tga32Rle)->Name("TGA32RLE/stb_image")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Memcpy, Tga32Rle)->Name("TGA32RLE/memcpy")->Unit(benchmark::kMicrosecond);

// This macro supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
