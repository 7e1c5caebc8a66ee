// Timed harness for the parts that need the window, the engine and GL:
//   app_bench startup    process start to the window shown (one figure; run it several times)
//   app_bench view       upload, snapshot split, spin frames, tick rate, memory over spins
//   app_bench screenshots FOLDER   a screenshot sequence of loading, readiness and spinning
//   app_bench soak       100,000 frames and 50 spins with loads between: memory of the whole
//                        process tree, descriptors, textures and engine processes along the way
// Figures are medians of repeated runs, printed one per line.

#include <GL/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>
#include <QOpenGLContext>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "BareScene.h"
#include "BenchImages.h"
#include "FormSurface.h"
#include "JpegDecoder.h"
#include "JpegWriter.h"
#include "TextureSeam.h"
#include "Textures.h"
#include "UnitMain.h"
#include "support/GuiTestMain.h"
#include "support/MessageBoxes.h"

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MillisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(MillisecondsOf(work));
    return Median(times);
}

// Seconds since this process started, from /proc.
double SecondsSinceProcessStart()
{
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 overall
    QFile uptime("/proc/uptime");
    uptime.open(QIODevice::ReadOnly);
    const double up = uptime.readAll().split(' ').first().toDouble();
    return up - startTicks / double(sysconf(_SC_CLK_TCK));
}

long ResidentKb(const char* field)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Presses OK on every message box, as a patient user would.
void AnswerMessageBoxes(QObject* owner)
{
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->button(QMessageBox::Ok)->click();
    });
    timer->start(10);
}

// Calls back when a message box is shown.
class MessageShownFilter : public QObject {
public:
    explicit MessageShownFilter(std::function<void()> shown) : shown_(std::move(shown))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            shown_();
        return false;
    }

private:
    std::function<void()> shown_;
};

// Serves one page of the screenshot-like kind from 127.0.0.1.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    const QByteArray body = R"(<!doctype html><html><body style="margin:0;font:14px sans-serif">
<div style="background:#28467a;color:white;height:40px">Header</div>
<div style="display:flex"><div style="width:180px;background:#ececec;height:420px"></div>
<div style="padding:20px">)" + QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(60) +
                                            R"(</div></div></body></html>)";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
};

int Startup()
{
    TForm1 form;
    Form1 = &form;
    form.show();
    WaitUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); });
    std::printf("startup_ms %.1f\n", SecondsSinceProcessStart() * 1000.0);
    return 0;
}

int View()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    TForm1 form;
    Form1 = &form;
    form.show();
    AnswerMessageBoxes(&form);
    PageServer server;

    // From the engine's top-level load finishing to the readiness message on screen.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> loadLatencies;
    qint64 loadFinishedAt = -1;
    // Progress -1 comes right before the top-level completion.
    QObject::connect(form.WebBrowser1, &browser::WebBrowser::ProgressChange, &form, [&](int progress, int) {
        if (progress == -1)
            loadFinishedAt = clock.nsecsElapsed();
    });
    MessageShownFilter shown([&] {
        if (loadFinishedAt >= 0)
            loadLatencies.push_back(double(clock.nsecsElapsed() - loadFinishedAt) / 1e6);
        loadFinishedAt = -1;
    });
    for (int load = 0; load < 7; ++load) {
        form.WebBrowser1->Navigate(server.address() + QString::number(load));
        WaitUntil([&] { return loadLatencies.size() == std::size_t(load + 1); });
    }
    std::printf("load_finished_to_message_ms %.2f\n", Median(loadLatencies));
    WaitUntil([&] { return form.BtnRotate->isEnabled(); });

    const auto idleCpuPercent = [&] {
        const double before = CpuSeconds();
        QElapsedTimer idle;
        idle.start();
        WaitUntil([&] { return idle.elapsed() >= 5000; }, 6000);
        return 100.0 * (CpuSeconds() - before) / (double(idle.nsecsElapsed()) / 1e9);
    };
    std::printf("idle_cpu_percent_page_shown %.1f\n", idleCpuPercent());
    form.Timer2->stop();
    std::printf("idle_cpu_percent_page_shown_ticker_paused %.1f\n", idleCpuPercent());
    form.Timer2->start();

    // Snapshot, split into its steps, and the engine's own grab for comparison.
    const int w = form.WebBrowser1->width(), h = form.WebBrowser1->height();
    browser::ViewObject* view = form.WebBrowser1->DefaultInterface()->QueryViewObject();
    QImage capture(w, h, QImage::Format_RGB32), output;
    std::vector<std::uint8_t> jpeg;
    const double draw = MedianMs(15, [&] {
        capture.fill(Qt::white);
        QPainter painter(&capture);
        view->Draw(browser::DrawAspect::Content, 1, painter, QRect(0, 0, w, h));
    });
    const double grab = MedianMs(15, [&] { form.WebBrowser1->engineView()->grab(); });
    const double copy = MedianMs(15, [&] { output = capture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation); });
    const QImage rgb = output.convertToFormat(QImage::Format_RGB888);
    const double convert = MedianMs(15, [&] { (void)output.convertToFormat(QImage::Format_RGB888); });
    const double encode = MedianMs(15, [&] {
        EncodeJpeg(rgb.constBits(), rgb.width(), rgb.height(), std::size_t(rgb.bytesPerLine()), jpeg);
    });
    const double write = MedianMs(15, [&] {
        QFile file("bench.jpg");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size()));
    });
    const double whole = MedianMs(15, [&] {
        SaveBrowserSnapshot(form.WebBrowser1->DefaultInterface(), "1.jpg", h, w, h, w);
    });
    // The same call with a view that only fills: what the snapshot adds around the engine.
    struct FillView : browser::BrowserObject, browser::ViewObject {
        browser::ViewObject* QueryViewObject() override { return this; }
        bool Draw(browser::DrawAspect, int, QPainter& target, const QRect& bounds) override
        {
            target.fillRect(bounds, Qt::darkCyan);
            return true;
        }
    } fill;
    const double withoutEngine = MedianMs(15, [&] { SaveBrowserSnapshot(&fill, "1.jpg", h, w, h, w); });
    std::printf("snapshot_without_engine_ms %.2f\n", withoutEngine);
    std::printf("snapshot_size %dx%d jpeg_bytes %zu\n", w, h, jpeg.size());
    std::printf("snapshot_draw_ms %.2f (engine grab alone %.2f)\n", draw, grab);
    std::printf("snapshot_copy_ms %.2f\nsnapshot_convert_ms %.2f\nsnapshot_encode_ms %.2f\nsnapshot_write_ms %.2f\n",
                copy, convert, encode, write);
    std::printf("snapshot_whole_ms %.2f\n", whole);
    // Click to the first spun frame: the set-up plus one frame.
    form.Timer1->stop();
    const double firstFrame = MillisecondsOf([&] {
        form.BtnRotateClick(form.BtnRotate);
        form.Timer1->stop();
        form.DrawSpinFrame();
    });
    std::printf("click_to_first_frame_ms %.1f\n", firstFrame);

    // Upload of the decoded snapshot.
    QFile snapshot("1.jpg");
    snapshot.open(QIODevice::ReadOnly);
    const QByteArray bytes = snapshot.readAll();
    const auto decoded = Textures::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())});
    GLContext->makeCurrent(FormDC);
    std::vector<GLuint> names;
    const double upload = MedianMs(15, [&] {
        names.push_back(Textures::UploadTexture(std::uint16_t(decoded.image.width), std::uint16_t(decoded.image.height),
                                                GL_RGBA, decoded.image.pixels.data()));
        glFinish();
    });
    glDeleteTextures(GLsizei(names.size()), names.data());
    // The same with the driver's storage freed after each, so that the next
    // upload finds its memory already touched: what remains without the
    // first-touch faults (some 11 us per 4 KiB page in a virtual machine).
    const double uploadReused = MedianMs(15, [&] {
        const GLuint name = Textures::UploadTexture(std::uint16_t(decoded.image.width),
                                                    std::uint16_t(decoded.image.height), GL_RGBA,
                                                    decoded.image.pixels.data());
        glFinish();
        glDeleteTextures(1, &name);
    });
    glBindTexture(GL_TEXTURE_2D, PageTexture);
    std::printf("upload_ms %.2f (driver's storage fresh)\nupload_reused_storage_ms %.2f\n", upload, uploadReused);

    // Per-frame cost at the design size, on the shown surface.
    WaitUntil([] { return FormDC->isExposed(); }, 5000);
    // Side by side with the same drawing done bare on the same surface,
    // alternating so that both see the same machine.
    const auto bareFrame = [&] {
        DrawBareSpinFrame();
        GLContext->swapBuffers(FormDC);
    };
    std::vector<double> ours, bare;
    for (int i = 0; i < 300; ++i) {
        ours.push_back(MillisecondsOf([&] { form.DrawSpinFrame(); }));
        bare.push_back(MillisecondsOf(bareFrame));
    }
    std::printf("frame_ms %.3f (bare %.3f, ratio %.2f)\n", Median(ours), Median(bare), Median(ours) / Median(bare));

    // What the window costs with the view set up but paused, for comparison.
    std::printf("idle_cpu_percent_view_paused %.1f\n", idleCpuPercent());

    // The real tick rate of Timer1 over 10 seconds, and the CPU it costs.
    FrameCount = 0;
    const double cpuBefore = CpuSeconds();
    clock.restart();
    form.Timer1->start();
    WaitUntil([&] { return clock.elapsed() >= 10000; }, 11000);
    form.Timer1->stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("ticks_per_second %.1f (asked for 100)\ncpu_percent_of_one_core %.1f\n", FrameCount / seconds,
                100.0 * (CpuSeconds() - cpuBefore) / seconds);

    // Memory over repeated spins: it must not grow with each one.
    const auto spin = [&](int times) {
        for (int i = 0; i < times; ++i) {
            form.WebBrowser1->show();
            form.BtnRotateClick(form.BtnRotate);
            form.Timer1->stop();
            form.DrawSpinFrame();
            QApplication::processEvents();
        }
        return ResidentKb("VmRSS:");
    };
    const long afterOne = ResidentKb("VmRSS:");
    const long after20 = spin(20);
    const long after40 = spin(20);
    const long after60 = spin(20);
    std::printf("rss_kb after 1 spin %ld, 21 spins %ld, 41 spins %ld, 61 spins %ld; peak %ld\n", afterOne, after20,
                after40, after60, ResidentKb("VmHWM:"));
    form.close();
    return 0;
}

// This process and every process it has started, running.
QList<int> ProcessTree()
{
    QHash<int, int> parents;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (entry.toInt() > 0 && stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[0] != "Z")
                parents.insert(entry.toInt(), fields[1].toInt());
        }
    }
    QList<int> tree{int(getpid())};
    for (auto it = parents.begin(); it != parents.end(); ++it)
        for (int ancestor = it.value(); ancestor > 1; ancestor = parents.value(ancestor, 0))
            if (ancestor == getpid()) {
                tree << it.key();
                break;
            }
    return tree;
}

// Proportional set size of one process in kB, of all its pages or of its
// anonymous and shared-memory ones only. Those exclude the libraries' pages,
// whose share moves whenever any other program on the machine maps them.
long PssKb(int pid, bool anonymousOnly = false)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    long total = 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const bool counted = anonymousOnly ? line.startsWith("Pss_Anon:") || line.startsWith("Pss_Shmem:")
                                           : line.startsWith("Pss:");
        if (counted)
            total += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLong();
    }
    return total;
}

// The whole tree's, shared pages counted once.
long TreePssKb(bool anonymousOnly = false)
{
    long total = 0;
    for (int pid : ProcessTree())
        total += PssKb(pid, anonymousOnly);
    return total;
}

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

int LiveTextures()
{
    GLContext->makeCurrent(FormDC);
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name)
        live += glIsTexture(name) == GL_TRUE;
    return live;
}

int Soak()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    PageServer server;
    TForm1 form;
    Form1 = &form;
    form.show();
    AnswerMessageBoxes(&form);
    int completed = 0;
    QObject::connect(form.WebBrowser1, &browser::WebBrowser::DocumentComplete, [&] { ++completed; });
    const auto load = [&](const QString& address) {
        const int before = completed;
        form.WebBrowser1->show();
        form.WebBrowser1->Navigate(address);
        WaitUntil([&] { return completed > before && form.WebBrowser1->isPageShown(); });
    };
    const auto spin = [&] {
        form.BtnRotate->click();
        form.Timer1->stop();
    };
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            form.Timer1Timer(form.Timer1);
            if (i % 50 == 0)
                QApplication::processEvents();
        }
    };
    const QString pages[] = {server.address() + "a", server.address() + "b"};
    // Read at rest, 10 s after the last step with the events handled, as a
    // person leaves the window: what a step holds only while it runs (the
    // snapshot's buffers, the engine's frames in flight) is not kept, and the
    // heap has been trimmed.
    const auto report = [&](const char* stage) {
        WaitUntil([] { return false; }, 10000);
        std::printf("%-16s tree_pss_kb %7ld  anonymous %7ld (this process %7ld)  fds %3d  textures %2d  processes %d\n",
                    stage, TreePssKb(), TreePssKb(true), PssKb(getpid(), true), OpenDescriptors(), LiveTextures(),
                    int(ProcessTree().size()));
        std::fflush(stdout);
    };
    // Warm-up: the engine's caches, the first spins and frames.
    for (int i = 0; i < 10; ++i) {
        load(pages[i % 2]);
        spin();
        frames(2000);
    }
    report("after warm-up");
    for (int chunk = 1; chunk <= 10; ++chunk) {
        frames(10000);
        report(qPrintable(QStringLiteral("frames %1").arg(chunk * 10000)));
    }
    for (int i = 1; i <= 50; ++i) {
        load(pages[i % 2]);
        spin();
        frames(100);
        if (i % 10 == 0)
            report(qPrintable(QStringLiteral("spins %1").arg(i)));
    }
    form.close();
    return 0;
}

// A screenshot sequence of a whole session: loading, the readiness message,
// the spin button enabled, spinning, paused.
int Screenshots(const QString& folder)
{
    QDir().mkpath(folder);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    TForm1 form;
    Form1 = &form;
    form.show();
    PageServer server;
    int shot = 0;
    const auto save = [&](const char* what) {
        QApplication::processEvents();
        const QString path = QStringLiteral("%1/%2-%3.png").arg(folder).arg(++shot).arg(what);
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        std::printf("%s\n", qPrintable(path));
    };
    WaitUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); });
    save("started");
    form.EdAddress->setText(server.address());
    QTimer::singleShot(0, [&] { form.SBtnClick(form.SBtn); });
    WaitUntil([&] { return form.Gauge->Percent() > 0; }, 5000);
    save("loading");
    // The message runs its own event loop: answer it from a timer.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            WaitUntil([] { return false; }, 200);
            save("page-loaded-message");
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    WaitUntil([&] { return form.BtnRotate->isEnabled(); });
    save("spin-enabled");
    form.BtnRotate->click();
    WaitUntil([] { return false; }, 1200);
    save("spinning");
    form.BtnStop->click();
    WaitUntil([] { return false; }, 300);
    save("paused");
    form.close();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    PrepareGuiTestProcess();
    QApplication app(argc, argv);
    InstallTextureSeam();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "startup")
        return Startup();
    if (mode == "view")
        return View();
    if (mode == "soak")
        return Soak();
    if (mode == "screenshots" && argc > 2)
        return Screenshots(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: app_bench startup|view|soak|screenshots FOLDER\n");
    return 2;
}
