/*
 * Turns a page's picture into file bytes: JPEG through the page-picture encoder, PNG or WebP
 * through the still encoder from RGB32 rows. It also words the one-line warnings about a page cut
 * short and connections the guard refused.
 */
#include "PictureFile.h"

#include <stdexcept>

#include "PagePicture.h"
#include "StillPicture.h"

namespace headless {

namespace {

constexpr int kWebPQuality = 80;

}  // namespace

std::vector<std::uint8_t> PictureFile(const QImage& picture, request::PictureFormat format, int quality)
{
    std::vector<std::uint8_t> bytes;
    if (format == request::PictureFormat::Jpeg) {
        // The quality goes through as given, with 0 left to the encoder.
        if (!capture::EncodePagePicture(picture, bytes, quality))
            throw std::runtime_error("the picture cannot be encoded");
        return bytes;
    }
    // The still encoder reads rows of 32-bit words, bytesPerLine apart, in whatever format the
    // picture came.
    const QImage words = picture.convertToFormat(QImage::Format_RGB32);
    return recording::EncodeStill(
        format == request::PictureFormat::Png ? recording::StillFormat::Png : recording::StillFormat::WebP,
        words.constBits(), words.width(), words.height(), std::size_t(words.bytesPerLine()),
        quality > 0 ? quality : kWebPQuality);
}

void WarnOfCut(const capture::PageFacts& facts, const std::string& address, Terminal& terminal)
{
    // A positive cutFromHeight is what marks a cut page.
    if (facts.cutFromHeight > 0)
        terminal.warning(address + " is " + std::to_string(facts.cutFromHeight) + " pixels tall: its picture ends at " +
                         std::to_string(facts.cutToHeight));
}

void WarnOfRefusals(const capture::PageFacts& facts, const std::string& address, Terminal& terminal)
{
    if (facts.refused > 0)
        terminal.warning(address + ": the guard refused " + std::to_string(facts.refused) +
                         (facts.refused == 1 ? " connection: " : " connections, the first ") + facts.firstRefused);
}

}  // namespace headless
