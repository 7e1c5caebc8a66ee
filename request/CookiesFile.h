#pragma once

// The cookies.txt format that curl, wget and browser extensions write: one
// cookie a line, seven fields apart by tabs (domain, whether its subdomains
// share it, path, secure, expiry in Unix seconds with 0 for the session,
// name, value); # starts a comment, except #HttpOnly_ before a domain.
// Pure: the file's text in, its cookies (or the first fault) out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace request {

struct FileCookie {
    std::string domain;  // with a leading dot when its subdomains share it
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // Unix seconds; 0: for the session
    std::string name;
    std::string value;
};

struct CookiesFileError {
    std::size_t line = 0;
    std::string message;
};

std::variant<std::vector<FileCookie>, CookiesFileError> ReadCookiesFile(std::string_view text);

}  // namespace request
