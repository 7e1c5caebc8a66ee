// kelvora --snapshot, run as a user runs it: the real program with no display
// set, against pages served from loopback here. The test adopts orphans, so
// that any process the program leaves behind turns up as its child.

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <GL/gl.h>
#include <gif_lib.h>
#include <webp/demux.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QScreen>
#include <algorithm>
#include <cstring>

#include "FormSurface.h"
#include "JpegDecoder.h"
#include "UnitMain.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/JpegForm.h"
#include "support/MessageBoxes.h"
#include "support/ProgramRun.h"
#include "support/SmallDisk.h"
#include "support/TestPages.h"
#include "support/WritableSwitch.h"

namespace {

// A frame's duration, named anew in FFmpeg 5.1's successors.
std::int64_t FrameDuration(const AVFrame& frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

QStringList DirectoryListing(const QString& path)
{
    QStringList names;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

// The program with no display and no terminal, in workDir.
class Kelvora : public ProgramRun {
public:
    Kelvora(const QStringList& arguments, const QString& workDir)
        : ProgramRun(QStringLiteral(KELVORA_PROGRAM), arguments, workDir)
    {
    }
};

QByteArray TextAndBlocksPage()
{
    return ColourBlocksPage().replace(
        "</body>", "<p style=\"position:absolute;left:20px;top:10px;font:24px 'Liberation Sans'\">Kelvora</p></body>");
}

// Paragraphs of text, a button, and what a later version of the page may
// have: a banner inserted near the top, a word changed.
QByteArray ArticlePage(const QByteArray& banner = {}, const QByteArray& word = "magna")
{
    const QByteArray paragraph = "<p>" + QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                                                    "eiusmod tempor incididunt ut labore et dolore magna aliqua. ")
                                             .repeated(4) + "</p>";
    QByteArray body = "<h1>Article</h1>" + banner;
    for (int i = 0; i < 8; ++i)
        body += i == 4 ? QByteArray(paragraph).replace("magna", word) : paragraph;
    return "<!doctype html><body style=\"margin:20px;font:16px 'Liberation Sans'\">" + body +
           "<button style='background:#2a6;border:0;padding:10px'>Buy</button></body>";
}

// Turns blue once its alert, confirm and prompt have been answered.
QByteArray DialogsPage()
{
    return "<!doctype html><body style='margin:0'><script>"
           "alert('a'); confirm('b'); prompt('c', 'd'); document.body.style.background = '#0000ff';"
           "</script></body>";
}

// A WebP animation decoded by libwebp's own demuxer: its frames (as shown,
// composed on the canvas), their end times, and its loop count.
struct Animation {
    QList<QImage> frames;
    QList<int> endTimesMs;
    int loopCount = -1;
    int pixelFormat = -1;  // of a video
    int samples = -1;      // frames a video's index lists
};

Animation DecodeWebP(const QByteArray& file)
{
    Animation animation;
    WebPData data{reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return animation;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return animation;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    animation.loopCount = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            break;
        animation.frames << QImage(pixels, int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888).copy();
        animation.endTimesMs << timestamp;
    }
    WebPAnimDecoderDelete(decoder);
    return animation;
}

// A GIF decoded by giflib: its frames (each covers the canvas here), their end
// times, and the loop count of its NETSCAPE2.0 extension.
Animation DecodeGif(const QByteArray& file)
{
    Animation animation;
    struct Source {
        const QByteArray& bytes;
        int at = 0;
    } source{file};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, [](GifFileType* g, GifByteType* out, int length) {
        auto* from = static_cast<Source*>(g->UserData);
        const int n = std::min(length, int(from->bytes.size()) - from->at);
        std::memcpy(out, from->bytes.constData() + from->at, std::size_t(n));
        from->at += n;
        return n;
    }, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK)
        return animation;
    int time = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        for (int e = 0; e + 1 < saved.ExtensionBlockCount; ++e)
            if (saved.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                QByteArray(reinterpret_cast<const char*>(saved.ExtensionBlocks[e].Bytes), 11) == "NETSCAPE2.0")
                animation.loopCount = saved.ExtensionBlocks[e + 1].Bytes[1] | (saved.ExtensionBlocks[e + 1].Bytes[2] << 8);
        GraphicsControlBlock control;
        DGifSavedExtensionToGCB(gif, i, &control);
        time += control.DelayTime * 10;
        const ColorMapObject* map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        QImage frame(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
        for (int y = 0; y < gif->SHeight; ++y)
            for (int x = 0; x < gif->SWidth; ++x) {
                const GifColorType c = map->Colors[saved.RasterBits[y * gif->SWidth + x]];
                frame.setPixel(x, y, qRgb(c.Red, c.Green, c.Blue));
            }
        animation.frames << frame;
        animation.endTimesMs << time;
    }
    DGifCloseFile(gif, &error);
    return animation;
}

// An MP4 decoded by FFmpeg: its frames and their end times (a video has no
// loop count of its own).
Animation DecodeMp4(const QString& path)
{
    Animation animation;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return animation;
    avformat_find_stream_info(format, nullptr);
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    animation.samples = int(stream->nb_frames);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    const auto takeFrames = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
            // swscale may write past a row's end: rows of its own alignment,
            // and a spare one, before the copy.
            const int stride = FFALIGN(frame->width * 4, 64);
            std::vector<std::uint8_t> rows(std::size_t(stride) * std::size_t(frame->height + 1));
            std::uint8_t* target[] = {rows.data()};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, target, &stride);
            animation.frames << QImage(rows.data(), frame->width, frame->height, stride, QImage::Format_RGB32).copy();
            const double end = double(frame->pts + FrameDuration(*frame)) * av_q2d(stream->time_base);
            animation.endTimesMs << int(std::lround(end * 1000));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        while (avcodec_send_packet(decoder, packet) == AVERROR(EAGAIN))
            takeFrames();
        av_packet_unref(packet);
        takeFrames();
    }
    avcodec_send_packet(decoder, nullptr);
    takeFrames();
    std::sort(animation.endTimesMs.begin(), animation.endTimesMs.end());
    animation.pixelFormat = stream->codecpar->format;
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return animation;
}

QHash<Hue, int> HueCounts(const QImage& image)
{
    QHash<Hue, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[HueOf(image.pixel(x, y))];
    return counts;
}

// The share of pixels whose hue the two pictures agree on.
double HueAgreement(const QImage& a, const QImage& b)
{
    int same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            same += HueOf(a.pixel(x, y)) == HueOf(b.pixel(x, y));
    return double(same) / (a.width() * a.height());
}

constexpr int kTolerance = 12;  // a JPEG's loss

}  // namespace

class HeadlessCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(AdoptOrphans());
        // The graphics library then writes notes of its own straight to
        // stderr, as libraries do unasked on some machines; the command
        // line's stderr must still carry only its own lines. (Not under
        // LeakSanitizer, whose stop of the threads at exit the verbose
        // library sometimes crashes.)
#if !defined(__SANITIZE_ADDRESS__)
        qputenv("LIBGL_DEBUG", "verbose");
#endif
        server.setPage("/blocks.html", ColourBlocksPage());
        server.setPage("/text.html", TextAndBlocksPage());
        server.holdPage("/never.html");
        server.setPage("/dialogs.html", DialogsPage());
        server.setPage("/article.html", ArticlePage());
        server.setPage("/article-banner.html", ArticlePage("<div style='height:120px;background:#fc3'>News</div>"));
        server.setPage("/article-word.html", ArticlePage({}, "magnus"));
    }

    void init() { work.emplace(); QVERIFY(work->isValid()); }

    void photographsThePage_data()
    {
        QTest::addColumn<QStringList>("sizeArguments");
        QTest::addColumn<QSize>("size");
        QTest::newRow("the window's browser area by default") << QStringList() << QSize(982, 462);
        QTest::newRow("300x200") << QStringList{"--size", "300x200"} << QSize(300, 200);
    }

    // The exact JPEG form and the page's colours; standard output gets the
    // same bytes as the file, and a quiet stderr when it is no terminal.
    void photographsThePage()
    {
        QFETCH(QStringList, sizeArguments);
        QFETCH(QSize, size);
        const QString url = server.url("/blocks.html").toString();
        Kelvora toFile(QStringList{"--snapshot", url} + sizeArguments, work->path());
        QVERIFY(toFile.finish());
        QCOMPARE(toFile.exitCode(), 0);
        QCOMPARE(toFile.errorLines(), QList<QByteArray>());
        QCOMPARE(toFile.leftBehind(), QStringList());
        const QByteArray jpeg = ReadAll(work->filePath("1.jpg"));
        VerifySnapshotForm(jpeg, size.width(), size.height());
        if (QTest::currentTestFailed())
            return;
        const QImage picture = DecodeJpegPicture(jpeg);
        QCOMPARE(picture.size(), size);
        const int w = size.width(), h = size.height();
        QVERIFY(Near(picture.pixel(w / 4, h / 4), qRgb(255, 0, 0), kTolerance));
        QVERIFY(Near(picture.pixel(3 * w / 4, h / 4), qRgb(0, 255, 0), kTolerance));
        QVERIFY(Near(picture.pixel(w / 4, 3 * h / 4), qRgb(0, 0, 255), kTolerance));
        QVERIFY(Near(picture.pixel(3 * w / 4, 3 * h / 4), qRgb(255, 255, 0), kTolerance));

        Kelvora toStandardOutput(QStringList{"--snapshot", url, "--output", "-"} + sizeArguments, work->path());
        QVERIFY(toStandardOutput.finish());
        QCOMPARE(toStandardOutput.exitCode(), 0);
        QVERIFY(toStandardOutput.out() == jpeg);
    }

    // The same page in the window, photographed by its spin button's snapshot.
    void writesTheSameBytesAsTheWindow()
    {
        const QString url = server.url("/text.html").toString();
        Kelvora headless({"--snapshot", url}, work->path());
        QVERIFY(headless.finish());
        QCOMPARE(headless.exitCode(), 0);

        TForm1 form;
        Form1 = &form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MessageBoxAnswerer answerer;
        form.WebBrowser1->Navigate(url);
        QVERIFY(WaitUntil([&] { return form.BtnRotate->isEnabled(); }));
        const QString windowShot = work->filePath("window.jpg");
        QVERIFY(SaveBrowserSnapshot(form.WebBrowser1->DefaultInterface(), windowShot, 462, 982, 462, 982));
        Form1 = nullptr;
        const QByteArray expected = ReadAll(windowShot);
        QVERIFY(expected.size() > 1000);
        QVERIFY(ReadAll(work->filePath("1.jpg")) == expected);
    }

    void failuresSayWhyAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("HTTP 404") << server.url("/missing.html").toString() << QStringList()
                                  << QByteArray("HTTP status 404");
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())
                                            << QStringList() << QByteArray("ERR_CONNECTION_REFUSED");
        QTest::newRow("time-out") << server.url("/never.html").toString() << QStringList{"--timeout", "1"}
                                  << QByteArray("timed out after 1 s");
        QTest::newRow("no such directory") << server.url("/blocks.html").toString()
                                           << QStringList{"-o", "no/such/dir/shot.jpg"}
                                           << QByteArray("cannot write no/such/dir/shot.jpg: No such file");
        QTest::newRow("target is a directory") << server.url("/blocks.html").toString()
                                               << QStringList{"-o", "folder"}
                                               << QByteArray("cannot write folder: Is a directory");
        QTest::newRow("not an address") << QStringLiteral("http://[::1") << QStringList()
                                        << QByteArray("not a web address");
        // Addresses the engine would drop without a word, and wait for ever.
        QTest::newRow("no host") << QStringLiteral("http://") << QStringList{"--timeout", "10"}
                                 << QByteArray("not a web address");
        QTest::newRow("IPv6 zone") << QStringLiteral("http://[fe80::1%25lo]/") << QStringList{"--timeout", "10"}
                                   << QByteArray("not a web address");
        QTest::newRow("escaped NUL in the path") << server.url("/blocks%00.html").toString()
                                                 << QStringList{"--timeout", "10"} << QByteArray("not a web address");
        QTest::newRow("script address") << QStringLiteral("JavaScript:void(0)") << QStringList{"--timeout", "10"}
                                        << QByteArray("a javascript: address shows no page");
    }

    // One line on stderr, status 1, and the directory as it was: an existing
    // picture intact, no temporary file.
    void failuresSayWhyAndLeaveNothing()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reason);
        WriteFile(work->filePath("1.jpg"), "an earlier picture");
        QVERIFY(QDir(work->path()).mkdir("folder"));
        const QStringList listing = DirectoryListing(work->path());

        Kelvora run(QStringList{"--snapshot", address} + options, work->path());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QVERIFY2(lines.size() == 1, lines.join('\n').constData());
        QVERIFY2(lines[0].startsWith("kelvora: ") && lines[0].contains(reason), lines[0].constData());
        QCOMPARE(run.out(), QByteArray());
        QCOMPARE(DirectoryListing(work->path()), listing);
        QCOMPARE(ReadAll(work->filePath("1.jpg")), QByteArray("an earlier picture"));
        QCOMPARE(run.leftBehind(), QStringList());
    }

    void aReadOnlyDirectoryKeepsItsPicture()
    {
        WritableSwitch directory(work->filePath("shots"));
        QVERIFY(directory.isValid());
        WriteFile(work->filePath("shots/1.jpg"), "an earlier picture");
        QVERIFY(directory.setWritable(false));
        Kelvora run({"--snapshot", server.url("/blocks.html").toString()}, work->filePath("shots"));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("kelvora: cannot write 1.jpg: "), lines[0].constData());
        QCOMPARE(ReadAll(work->filePath("shots/1.jpg")), QByteArray("an earlier picture"));
        QVERIFY(directory.setWritable(true));
    }

    // The disk fills up half-way through the picture.
    void aWriteThatFailsHalfWayKeepsTheEarlierPicture()
    {
        SmallDisk disk(work->filePath("small"), 64);
        if (!disk.isValid())
            QSKIP("mounting a small file system needs root");
        WriteFile(work->filePath("small/1.jpg"), "an earlier picture");
        Kelvora run({"--snapshot", server.url("/text.html").toString(), "--size", "3000x3000"},
                    work->filePath("small"));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0] == "kelvora: cannot write 1.jpg: No space left on device", lines[0].constData());
        QCOMPARE(ReadAll(work->filePath("small/1.jpg")), QByteArray("an earlier picture"));
        QCOMPARE(DirectoryListing(work->filePath("small")), QStringList{work->filePath("small/1.jpg")});
    }

    // Nobody is there to answer a page's dialogs: they do not wait.
    void pageDialogsDoNotHoldThePicture()
    {
        Kelvora run({"--snapshot", server.url("/dialogs.html").toString(), "--timeout", "10"}, work->path());
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, run.errorLines().join('\n').constData());
        QVERIFY(Near(DecodeJpegPicture(ReadAll(work->filePath("1.jpg"))).pixel(10, 10), qRgb(0, 0, 255), kTolerance));
    }

    void recordsTheSpin_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("turns");
        for (const char* format : {"webp", "gif", "mp4"}) {
            QTest::addRow("%s, one turn", format) << QStringLiteral("spin.%1").arg(format) << 1;
            QTest::addRow("%s, two turns", format) << QStringLiteral("spin.%1").arg(format) << 2;
        }
    }

    // 10° per 20 ms frame (the live 500° a second), looping for ever: the page
    // on the rectangle over black, edge-on at 90°, every frame a new angle.
    // Each format is decoded back by its own library.
    void recordsTheSpin()
    {
        QFETCH(QString, output);
        QFETCH(int, turns);
        Kelvora run({"--record", server.url("/blocks.html").toString(), "--turns", QString::number(turns), "--size",
                     "490x230", "-o", output},
                    work->path());
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, run.errorLines().join('\n').constData());
        QCOMPARE(run.errorLines(), QList<QByteArray>());
        QCOMPARE(run.leftBehind(), QStringList());
        const QString path = work->filePath(output);
        const Animation animation = output.endsWith("webp") ? DecodeWebP(ReadAll(path))
                                    : output.endsWith("gif") ? DecodeGif(ReadAll(path))
                                                             : DecodeMp4(path);
        if (output.endsWith("mp4")) {
            QCOMPARE(animation.pixelFormat, int(AV_PIX_FMT_YUV420P));  // what every player plays
            QCOMPARE(animation.samples, 36 * turns);
            const QByteArray file = ReadAll(path);
            QVERIFY(file.indexOf("moov") < file.indexOf("mdat"));  // the index first
        } else {
            QCOMPARE(animation.loopCount, 0);  // for ever
        }
        QCOMPARE(animation.frames.size(), 36 * turns);
        QCOMPARE(animation.endTimesMs.back(), 720 * turns);
        QCOMPARE(animation.frames[0].size(), QSize(490, 230));

        const QHash<Hue, int> first = HueCounts(animation.frames[0]);
        for (Hue hue : {Hue::Red, Hue::Green, Hue::Blue, Hue::Yellow})
            QVERIFY2(first.value(hue) > 200, qPrintable(QStringLiteral("hue %1").arg(int(hue))));
        QCOMPARE(HueOf(animation.frames[0].pixel(2, 2)), Hue::Black);
        const QHash<Hue, int> edgeOn = HueCounts(animation.frames[8]);  // 90°
        QVERIFY(edgeOn.value(Hue::Black) > 0.97 * (490 / 2) * (230 / 2));
        for (int i = 1; i < 36; ++i)
            QVERIFY2(animation.frames[i] != animation.frames[i - 1], qPrintable(QString::number(i)));
        QVERIFY(animation.frames[35] != animation.frames[0]);  // the loop does not show one angle twice
    }

    // The window's view at 10°, read back from its surface, shows what the
    // recording's first frame shows.
    void recordingLooksLikeTheWindow()
    {
        Kelvora run({"--record", server.url("/blocks.html").toString()}, work->path());
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, run.errorLines().join('\n').constData());
        const QImage recorded = DecodeWebP(ReadAll(work->filePath("spin.webp"))).frames.value(0);
        QCOMPARE(recorded.size(), QSize(982, 462));

        // The window takes its view's proportions from its outer size, frame
        // included, which the window manager decides; the recording is the
        // window at its design size, frame and all, so the window here has none.
        TForm1 form;
        Form1 = &form;
        form.setWindowFlag(Qt::FramelessWindowHint);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MessageBoxAnswerer answerer;
        form.WebBrowser1->Navigate(server.url("/blocks.html").toString());
        QVERIFY(WaitUntil([&] { return form.BtnRotate->isEnabled() && form.WebBrowser1->isPageShown(); }));
        QCOMPARE(form.frameGeometry().size(), TForm1::kDesignSize);
        QTest::mouseClick(form.BtnRotate, Qt::LeftButton);
        form.Timer1->stop();
        QVERIFY(QTest::qWaitForWindowExposed(FormDC));
        // The first tick may have turned it already: the view stands at 10°
        // after two turns from the start.
        form.FormResize(&form);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        form.DrawSpinFrame();
        form.DrawSpinFrame();
        // The frames and the grab travel the same X connection, in order.
        const QImage window = QGuiApplication::primaryScreen()->grabWindow(FormDC->winId(), 0, 0, 982, 462).toImage();
        form.close();
        Form1 = nullptr;
        const double agreement = HueAgreement(recorded, window.convertToFormat(QImage::Format_RGB32));
        QVERIFY2(agreement > 0.99, qPrintable(QString::number(agreement)));
    }

    void recordingFailuresSayWhyAndLeaveNothing()
    {
        WriteFile(work->filePath("spin.webp"), "an earlier recording");
        Kelvora run({"--record", server.url("/missing.html").toString()}, work->path());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("HTTP status 404"), lines[0].constData());
        QCOMPARE(ReadAll(work->filePath("spin.webp")), QByteArray("an earlier recording"));
        QCOMPARE(DirectoryListing(work->path()), QStringList{work->filePath("spin.webp")});
    }

    // A program copied without its modules says what is missing.
    void aProgramWithoutItsEngineSaysSo()
    {
        const QString lone = work->filePath("kelvora");
        QVERIFY(QFile::copy(QStringLiteral(KELVORA_PROGRAM), lone));
        const QByteArray modules = qgetenv("KELVORA_MODULE_DIR");
        qunsetenv("KELVORA_MODULE_DIR");
        ProgramRun run(lone, {"--snapshot", server.url("/blocks.html").toString()}, work->path());
        qputenv("KELVORA_MODULE_DIR", modules);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith("the browser engine cannot be loaded: kelvora-browser.so is not installed"),
                 lines[0].constData());
        QCOMPARE(DirectoryListing(work->path()), QStringList{lone});
    }

    // As root the engine's sandbox cannot start; only the user may switch it off.
    void rootWithTheSandboxOnIsToldWhy()
    {
        if (geteuid() != 0)
            QSKIP("only root is refused");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        Kelvora run({"--snapshot", server.url("/blocks.html").toString()}, work->path());
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("kelvora: the engine's sandbox cannot run as root"), lines[0].constData());
    }

    void badUsageIsRefusedWithTheUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("unknown option") << QStringList{"--spin"} << QByteArray("kelvora: unknown option '--spin'");
        QTest::newRow("no address") << QStringList{"--snapshot"} << QByteArray("kelvora: --snapshot needs an address");
        QTest::newRow("size 0") << QStringList{"--snapshot", "u", "--size", "0x462"}
                                << QByteArray("kelvora: --size: '0x462' is not WIDTHxHEIGHT");
        QTest::newRow("unknown recording format") << QStringList{"--record", "u", "-o", "spin.avi"}
                                                  << QByteArray("kelvora: --output: 'spin.avi' does not end in");
    }

    void badUsageIsRefusedWithTheUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reason);
        Kelvora run(arguments, work->path());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 2);
        const QList<QByteArray> lines = run.errorLines();
        QVERIFY(lines.size() > 1);
        QVERIFY2(lines[0].startsWith(reason), lines[0].constData());
        QVERIFY(lines[1].startsWith("Usage: kelvora"));
        QCOMPARE(DirectoryListing(work->path()), QStringList());
    }

    void helpAndVersionGoToStandardOutput()
    {
        Kelvora help({"--help"}, work->path());
        QVERIFY(help.finish());
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.out().contains("--snapshot URL"));
        Kelvora version({"--version"}, work->path());
        QVERIFY(version.finish());
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(QRegularExpression("^kelvora \\d+\\.\\d+\\.\\d+\n$").match(QString(version.out())).hasMatch());
    }

    void progressOnlyOnATerminal()
    {
        // script(1) gives the program a terminal for its output.
        const QString command = QStringLiteral("%1 --snapshot %2").arg(KELVORA_PROGRAM, server.url("/blocks.html").toString());
        ProgramRun run("script", {"-qfec", command, "/dev/null"}, work->path());
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, run.errorLines().join('\n').constData());
        const QByteArray shown = run.out();
        QVERIFY2(shown.contains("kelvora: loading 100%"), shown.constData());
        QVERIFY2(QRegularExpression("kelvora: wrote 1\\.jpg \\(\\d+ bytes\\)").match(QString(shown)).hasMatch(),
                 shown.constData());
    }

    // Pictures of a page taken again: its JPEG is the same, a banner is one
    // band with nothing below it changed, a word one box; the exit status
    // says which, and 2 when a picture cannot be read.
    void comparesTwoPicturesOfAPage()
    {
        for (const auto& [page, file] : {std::pair("/article.html", "a.png"), {"/article.html", "a.jpg"},
                                         {"/article-banner.html", "banner.png"}, {"/article-word.html", "word.png"}}) {
            Kelvora snapshot({"--snapshot", server.url(page).toString(), "-o", file, "--full-page"}, work->path());
            QVERIFY(snapshot.finish());
            QCOMPARE(snapshot.exitCode(), 0);
        }
        const auto compared = [&](const QStringList& arguments, int status) {
            Kelvora run(QStringList{"--compare"} + arguments, work->path());
            const bool finished = run.finish();
            return finished && run.exitCode() == status ? QJsonDocument::fromJson(run.out()).object() : QJsonObject();
        };
        QCOMPARE(compared({"a.png", "a.jpg"}, 0).value("state"), "same");

        const QJsonObject banner = compared({"a.png", "banner.png"}, 1);
        QCOMPARE(banner.value("boxes").toArray(), QJsonArray());
        const QJsonArray bands = banner.value("bands").toArray();
        QCOMPARE(bands.size(), 1);
        QCOMPARE(bands[0]["kind"], "inserted");
        QVERIFY(bands[0]["height"].toInt() >= 120 && bands[0]["height"].toInt() < 160);

        const QJsonObject word = compared({"a.png", "word.png", "-o", "diff.png"}, 1);
        QCOMPARE(word.value("boxes").toArray().size(), 1);
        const QImage diff(work->filePath("diff.png"));
        QCOMPARE(diff.size(), QImage(work->filePath("word.png")).size());
        const QJsonArray box = word.value("boxes")[0].toArray();
        QCOMPARE(diff.pixel(box[0].toInt() - 1, box[1].toInt() + 5), qRgb(0xc0, 0x10, 0x1c));  // its outline

        Kelvora missing({"--compare", "a.png", "gone.png"}, work->path());
        QVERIFY(missing.finish());
        QCOMPARE(missing.exitCode(), 2);
        QCOMPARE(missing.errorLines(), QList<QByteArray>{"kelvora: gone.png: No such file or directory"});
    }

    // A command starts no session bus of its own for its private display:
    // one forked from its threads was seen to hang it.
    void startsNoSessionBus()
    {
        const QString tools = work->filePath("tools");
        QVERIFY(QDir().mkpath(tools));
        WriteFile(tools + "/dbus-launch", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexit 1\n");
        QVERIFY(QFile::setPermissions(tools + "/dbus-launch", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment;
        environment.insert("PATH", tools + ":" + qEnvironmentVariable("PATH"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "");  // as where there is no session
        ProgramRun withTools(QStringLiteral(KELVORA_PROGRAM), {"--snapshot", server.url("/blocks.html").toString()},
                             work->path(), ProgramRun::Display::None, ProgramRun::User::Test, environment);
        QVERIFY(withTools.finish());
        QCOMPARE(withTools.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(tools + "/started"));
    }

    void signalsEndEverything_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGKILL") << SIGKILL;
    }

    // Stopped while the page is loading: no picture, and neither the virtual
    // display nor any engine process outlives the program.
    void signalsEndEverything()
    {
        QFETCH(int, signalNumber);
        const int heldBefore = server.heldRequests();
        Kelvora run({"--snapshot", server.url("/never.html").toString()}, work->path());
        // The start of a display and an engine, under the load of the other tests.
        QVERIFY(WaitUntil([&] { return server.heldRequests() > heldBefore; }, 60000));
        QCOMPARE(::kill(run.pid(), signalNumber), 0);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), -1);  // ended by the signal, as a shell expects
        QCOMPARE(run.leftBehind(), QStringList());
        QCOMPARE(DirectoryListing(work->path()), QStringList());
    }

private:
    PageServer server;
    std::optional<QTemporaryDir> work;
};

KELVORA_GUI_TEST_MAIN(HeadlessCommandsTest)
#include "headless_commands_test.moc"
