#pragma once

// The parts of a multipart/form-data body, as a browser's form or
// curl -F sends them: each part's name and bytes. Pure, and strict where a
// lenient reader would guess: a body that does not end with its closing
// boundary, a part without a name or a name given twice is refused.

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace request {

// Each part's bytes by its name; views into the body read.
using FormParts = std::map<std::string, std::string_view, std::less<>>;
using FormPartsOrError = std::variant<FormParts, std::string>;

// contentType: the request's Content-Type, which names the boundary.
FormPartsOrError ReadFormParts(std::string_view body, std::string_view contentType);

}  // namespace request
