// The page snapshot: the browser draws itself into an image, which is written
// as a JPEG. Every failure is silent.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "PagePicture.h"
#include "UnitMain.h"

namespace {

// The file is created (or truncated) first and then written in one write.
class SnapshotFile {
public:
    explicit SnapshotFile(const QString& fileName)
        : fd_(::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }
    ~SnapshotFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool write(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

bool SaveBrowserSnapshot(browser::BrowserObject* browser, const QString& fileName, int sourceHeight,
                         int sourceWidth, int outputHeight, int outputWidth)
{
    try {
        const std::optional<QImage> picture = capture::DrawPagePicture(
            browser, QSize(sourceWidth, sourceHeight), QSize(outputWidth, outputHeight));
        if (!picture)
            return false;
        // The file is created before the picture is encoded; a picture of no
        // size leaves it empty.
        SnapshotFile file(fileName);
        if (!file.isOpen())
            return false;
        if (picture->isNull())
            return true;
        std::vector<std::uint8_t> jpeg;
        return capture::EncodePagePicture(*picture, jpeg) && file.write(jpeg);
    } catch (...) {
        return false;  // shown to nobody
    }
}
