#pragma once

// Pictures as the comparison takes them, read from files or from a page's
// picture, and the diff picture as a file's bytes: what --compare, a run
// compared with an earlier one and the service's comparisons share.

#include <QImage>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "CaptureOptions.h"
#include "Comparison.h"
#include "Picture.h"

namespace headless {

// The picture in the file, or why it cannot be read (the system's error, or
// the decoder's).
std::variant<compare::Picture, std::string> ReadPicture(const std::string& path);

// A page's picture as the comparison takes it.
compare::Picture PictureWords(const QImage& image);

// Regions of a page's picture as the comparison takes them.
std::vector<compare::Box> BoxesOf(const std::vector<QRect>& regions);

// The diff picture of after (see compare::DiffPicture) encoded as format.
// Throws std::runtime_error with the reason.
std::vector<std::uint8_t> DiffFile(const compare::Picture& after, const compare::Comparison& comparison,
                                   request::PictureFormat format);

}  // namespace headless
