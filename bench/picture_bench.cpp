// A page's picture written as PNG and WebP, beside libpng's own simplified
// writer at the same (zlib's default) level and Qt's PNG writer, on a
// screenshot-like 982x462 picture and one of twice the pixels each way.

#include <benchmark/benchmark.h>
#include <png.h>

#include <QBuffer>
#include <QImage>
#include <cstdlib>

#include "BenchImages.h"
#include "PictureFile.h"

namespace {

// The QImage wraps the static buffer without copying it, and convertToFormat returns a separate
// image. That lets the next call overwrite the buffer safely. With scale 2 the picture is
// 1964x924, four times the pixels.
QImage Screenshot(int scale)
{
    const int width = kShotWidth * scale;
    const int height = kShotHeight * scale;
    static Blob rgb;
    rgb = ScreenshotLikeRgb(width, height);
    return QImage(rgb.data(), width, height, width * 3, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
}

void KelvoraPng(benchmark::State& state)
{
    // The scale comes from the Arg values 1 and 2 registered below.
    const QImage picture = Screenshot(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(headless::PictureFile(picture, request::PictureFormat::Png, 0));
}

void LibpngSimplified(benchmark::State& state)
{
    // The picture is converted to packed RGB888 to match PNG_FORMAT_RGB. bytesPerLine is passed as
    // the row stride, which covers any padding Qt adds to a row.
    const QImage picture = Screenshot(int(state.range(0))).convertToFormat(QImage::Format_RGB888);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(picture.width());
        image.height = png_uint_32(picture.height());
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        // This size query is a libpng macro that runs the writer with no output buffer. Each timed
        // iteration therefore compresses twice: once to measure and once to write.
        png_image_write_get_memory_size(image, size, 0, picture.constBits(), picture.bytesPerLine(), nullptr);
        std::vector<std::uint8_t> bytes(size);
        png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.constBits(), picture.bytesPerLine(),
                                  nullptr);
        benchmark::DoNotOptimize(bytes);
    }
}

void QtPng(benchmark::State& state)
{
    const QImage picture = Screenshot(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes;
        // A fresh buffer and byte array are made in each iteration, so growing the output is part
        // of the time.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes);
    }
}

void KelvoraWebP(benchmark::State& state)
{
    // WebP is written only at scale 1. The Arg values 80 and 100 go in as PictureFile's third
    // argument.
    const QImage picture = Screenshot(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(headless::PictureFile(picture, request::PictureFormat::WebP, int(state.range(0))));
}

void KelvoraJpeg(benchmark::State& state)
{
    const QImage picture = Screenshot(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(headless::PictureFile(picture, request::PictureFormat::Jpeg, 0));
}

}  // namespace

BENCHMARK(KelvoraPng)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngSimplified)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(QtPng)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(KelvoraWebP)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(KelvoraJpeg)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // An overwrite flag of 0 leaves any module directory already set in the environment in place.
    setenv("KELVORA_MODULE_DIR", KELVORA_MODULE_DIR_OF_BUILD, 0);  // the writers' module of this build
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
