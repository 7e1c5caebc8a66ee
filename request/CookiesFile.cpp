/*
 * Reads a cookies.txt text into FileCookie values and stops at the first line that is not a
 * cookie. ReadCookiesFile splits the text on newlines, drops a trailing CR, skips blank and
 * comment lines, and passes each remaining line to ReadLine. ReadLine strips an #HttpOnly_ prefix,
 * splits on tabs and checks all seven fields. Line numbers count from 1 and include the skipped
 * lines, so an error names the line where an editor shows it.
 */
#include "CookiesFile.h"

#include <algorithm>
#include <charconv>

namespace request {

namespace {

// A line with this prefix is a cookie marked HttpOnly, so it has to be told apart from a comment
// before the # test skips the line.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Every tab splits and empty fields are kept: "a\t\tb" gives three fields with an empty middle
// one, and a line without tabs gives one field.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
        fields.push_back(line.substr(0, tab));
    fields.push_back(line);
    return fields;
}

bool HasControlCharacters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A cookie of the line, or why the line is none.
std::variant<FileCookie, std::string> ReadLine(std::string_view line)
{
    FileCookie cookie;
    if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 7)
        return std::string("not seven fields apart by tabs");
    // Only TRUE and FALSE, in exactly that case, are accepted; anything else maps to -1 so that
    // both flags are refused by one check.
    const auto flag = [](std::string_view field) { return field == "TRUE" ? 1 : field == "FALSE" ? 0 : -1; };
    const int subdomains = flag(fields[1]);
    const int secure = flag(fields[3]);
    if (subdomains < 0 || secure < 0)
        return std::string("the second and fourth fields are not TRUE or FALSE");
    const std::string_view expiry = fields[4];
    // The whole expiry must parse as an integer of 0 or more: "12x" and "-1" are refused, and 0
    // keeps its session meaning.
    const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), cookie.expires);
    if (error != std::errc() || end != expiry.data() + expiry.size() || cookie.expires < 0)
        return std::string("the expiry is not a number of seconds");
    std::string_view domain = fields[0];
    if (domain.empty() || domain == "." || fields[5].empty() ||
        std::any_of(fields.begin(), fields.end(), HasControlCharacters) ||
        fields[5].find_first_of("=;") != std::string_view::npos || fields[6].find(';') != std::string_view::npos)
        return std::string("no domain or name, or a character a cookie cannot hold");
    // Its subdomains share a cookie whose domain starts with a dot.
    if (domain.front() == '.')
        domain.remove_prefix(1);
    // The leading dot comes from the subdomains flag, not from the file: ".a.b" with FALSE becomes
    // "a.b", and "a.b" with TRUE becomes ".a.b".
    cookie.domain = (subdomains ? "." : "") + std::string(domain);
    cookie.path = fields[2].empty() ? "/" : std::string(fields[2]);
    cookie.secure = secure;
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

}  // namespace

std::variant<std::vector<FileCookie>, CookiesFileError> ReadCookiesFile(std::string_view text)
{
    std::vector<FileCookie> cookies;
    for (std::size_t number = 1; !text.empty(); ++number) {
        // Without a newline, find returns npos and min clamps it, so the last line runs to the end
        // of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // When there is no final newline, end + 1 would pass the end; the clamp empties the text,
        // and that ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool comment = line.substr(0, 1) == "#" && line.substr(0, kHttpOnlyPrefix.size()) != kHttpOnlyPrefix;
        if (line.find_first_not_of(" \t") == std::string_view::npos || comment)
            continue;
        auto read = ReadLine(line);
        if (auto* reason = std::get_if<std::string>(&read))
            return CookiesFileError{number, *reason};
        cookies.push_back(std::move(std::get<FileCookie>(read)));
    }
    return cookies;
}

}  // namespace request
