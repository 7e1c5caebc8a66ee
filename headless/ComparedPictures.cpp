/*
 * Connects files and Qt images to the compare module's pixel and box types, so comparisons can be
 * read from disk, taken from rendered images, and written back as encoded difference pictures.
 */
#include "ComparedPictures.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DiffPicture.h"
#include "PictureDecoding.h"
#include "PictureFile.h"

namespace headless {

std::variant<compare::Picture, std::string> ReadPicture(const std::string& path)
{
    // Cleared first so a failure reports what opening set, or EIO if nothing did.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.is_open() || file.bad())
        return std::string(std::strerror(errno ? errno : EIO));
    return compare::DecodePicture(bytes);
}

compare::Picture PictureWords(const QImage& image)
{
    // Converting gives one 32-bit word per pixel; rows are copied one at a time because scan lines
    // may be padded past the width.
    const QImage words = image.convertToFormat(QImage::Format_RGB32);
    compare::Picture picture{words.width(), words.height(), {}};
    picture.pixels.resize(std::size_t(words.width()) * std::size_t(words.height()));
    for (int y = 0; y < words.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(words.constScanLine(y));
        std::copy(row, row + words.width(), picture.row(y));
    }
    return picture;
}

std::vector<compare::Box> BoxesOf(const std::vector<QRect>& regions)
{
    std::vector<compare::Box> boxes;
    for (const QRect& region : regions)
        boxes.push_back({region.x(), region.y(), region.width(), region.height()});
    return boxes;
}

std::vector<std::uint8_t> DiffFile(const compare::Picture& after, const compare::Comparison& comparison,
                                   request::PictureFormat format)
{
    const compare::Picture diff = compare::DiffPicture(after, comparison);
    // The QImage wraps diff's pixels without copying, so diff must outlive it, as it does within
    // this function.
    const QImage image(reinterpret_cast<const uchar*>(diff.pixels.data()), diff.width, diff.height,
                       qsizetype(diff.width) * 4, QImage::Format_RGB32);
    return PictureFile(image, format, 0);
}

}  // namespace headless
