#pragma once

// What a capture waits for, how the page is asked for and shown, and how its
// picture is written: the same for one page and for each page of a list.
// Plain data, so that the command line's grammar fills it without the engine.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CookiesFile.h"

namespace request {

enum class PictureFormat { Jpeg, Png, WebP };

// The longest side a picture of the format may have: JPEG's limit (PNG's
// is higher, but a picture that tall takes seconds and gigabytes already),
// and WebP's.
constexpr int MaxPictureSide(PictureFormat format)
{
    return format == PictureFormat::WebP ? 16383 : 65500;
}

// The most pixels a picture may have in all (64 megapixels, 256 MB in
// memory): a --size, and a whole page at its scale.
constexpr long long kMaxPicturePixels = 8192LL * 8192;

// How tall a picture width pixels wide may be in the format.
constexpr int TallestPicture(PictureFormat format, int width)
{
    const long long byPixels = kMaxPicturePixels / (width > 0 ? width : 1);
    return byPixels < MaxPictureSide(format) ? int(byPixels) : MaxPictureSide(format);
}

struct CaptureOptions {
    std::string waitFor;                 // a CSS selector: the element is there and visible
    std::string waitJs;                  // an expression, asked until it is true
    std::chrono::milliseconds delay{0};  // after the waits above
    double scale = 1;                    // device pixels per CSS pixel
    bool fullPage = false;               // the whole scroll height, not the first screen
    int quality = 0;                     // of JPEG and WebP, 1 to 100; 0: the format's default
    std::vector<std::string> headers;    // "Name: value", sent to the page's own site only
    std::string cookiesFile;             // a cookies.txt file, read into cookies before any page
    // For the page's own site only; shared by the pages that name one file.
    std::shared_ptr<const std::vector<FileCookie>> cookies;
    std::string userAgent;
    std::vector<std::string> hide;  // CSS selectors of elements hidden before the picture
    // CSS selectors of elements left out of comparisons (a clock, an advert):
    // measured in the page, not hidden.
    std::vector<std::string> mask;
    PictureFormat format = PictureFormat::Jpeg;  // what the picture is written as: how tall it may be
    // How pages look, which the engine takes for its whole life.
    bool darkScheme = false;  // prefers-color-scheme: dark
    bool reducedMotion = false;

    bool operator==(const CaptureOptions&) const = default;
};

}  // namespace request
