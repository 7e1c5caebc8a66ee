/*
 * Splits a multipart/form-data body into named parts, each a view into the body, so the body must
 * outlive the returned map. ReadFormParts takes the boundary from the Content-Type through
 * Parameter and finds the first delimiter. For each part it reads the header block, takes the name
 * through PartName, and ends the content at the next CRLF followed by the delimiter. It returns at
 * a delimiter followed by "--". It refuses a part without a name, a name given twice, and a body
 * that ends first.
 */
#include "FormParts.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace request {

namespace {

// A boundary has at most 70 characters.
constexpr std::size_t kMostBoundary = 70;

// Compares ASCII letters without case, and only strings of equal length. It is used for header
// names, the media type and parameter keys.
bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are trimmed; CR and LF stay.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of a header's parameter (name="before", boundary=x), quoted or
// not, from text after its first ';'.
std::optional<std::string> Parameter(std::string_view text, std::string_view wanted)
{
    // Each pass removes at least one character or returns, so the loop always ends.
    while (!text.empty()) {
        text = Trimmed(text);
        if (!text.empty() && text.front() == ';') {
            text.remove_prefix(1);
            continue;
        }
        // Whichever of '=' and ';' comes first decides: a ';' first means a parameter without a
        // value, which is skipped up to that ';'.
        const std::size_t equals = text.find_first_of("=;");
        if (equals == std::string_view::npos || text[equals] == ';') {  // a bare word
            text.remove_prefix(equals == std::string_view::npos ? text.size() : equals);
            continue;
        }
        const std::string_view key = Trimmed(text.substr(0, equals));
        text.remove_prefix(equals + 1);
        text = Trimmed(text);
        std::string value;
        if (!text.empty() && text.front() == '"') {
            std::size_t at = 1;
            for (; at < text.size() && text[at] != '"'; ++at) {
                // Inside quotes a backslash takes the next character as it stands: "a\"b" gives
                // a"b.
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                value += text[at];
            }
            // An unclosed quote ends the search with nothing, even if the wanted key would come
            // after it.
            if (at == text.size())
                return std::nullopt;  // never closed
            text.remove_prefix(at + 1);
        } else {
            const std::size_t end = std::min(text.find(';'), text.size());
            value = std::string(Trimmed(text.substr(0, end)));
            text.remove_prefix(end);
        }
        // The first key that matches wins; later parameters with the same name are never read.
        if (SameLetters(key, wanted))
            return value;
    }
    return std::nullopt;
}

// A part's name, from its headers (CRLF between them).
std::optional<std::string> PartName(std::string_view headers)
{
    // Only the first Content-Disposition header is read, because a match returns from the loop
    // whether or not it yields a name.
    while (!headers.empty()) {
        const std::size_t end = std::min(headers.find("\r\n"), headers.size());
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + 2, headers.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !SameLetters(Trimmed(line.substr(0, colon)), "content-disposition"))
            continue;
        const std::string_view value = line.substr(colon + 1);
        const std::size_t semicolon = value.find(';');
        // The disposition must be form-data and must have parameters: "attachment; name=x" and a
        // bare "form-data" both give no name.
        if (!SameLetters(Trimmed(value.substr(0, semicolon)), "form-data") || semicolon == std::string_view::npos)
            return std::nullopt;
        return Parameter(value.substr(semicolon), "name");
    }
    return std::nullopt;
}

}  // namespace

FormPartsOrError ReadFormParts(std::string_view body, std::string_view contentType)
{
    // With no ';', substr(npos) takes the whole Content-Type as the media type.
    const std::size_t semicolon = contentType.find(';');
    if (!SameLetters(Trimmed(contentType.substr(0, semicolon)), "multipart/form-data"))
        return std::string("the body is not multipart/form-data");
    const std::optional<std::string> boundary =
        semicolon == std::string_view::npos ? std::nullopt : Parameter(contentType.substr(semicolon), "boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMostBoundary)
        return std::string("multipart/form-data needs a boundary of 1 to 70 characters");
    const std::string delimiter = "--" + *boundary;
    // Every delimiter after the first must start a line, so the CRLF before it belongs to the
    // delimiter and not to the previous part's content.
    const std::string between = "\r\n" + delimiter;

    // The first delimiter opens the body, or a line of its own after a preamble.
    std::size_t at = 0;
    // With the preamble "pre\r\n" and boundary "b", between is found at 3, at becomes 5 at "--b",
    // and the addition below moves it to 8, just after the delimiter.
    if (body.substr(0, delimiter.size()) != delimiter) {
        at = body.find(between);
        if (at == std::string_view::npos)
            return std::string("the body has no part");
        at += 2;
    }
    at += delimiter.size();
    FormParts parts;
    for (;;) {
        // Any epilogue after the closing "--" is ignored.
        if (body.substr(at, 2) == "--")
            return parts;  // the closing delimiter
        const std::size_t lineEnd = body.find("\r\n", at);
        // Otherwise the rest of the delimiter's line may hold only spaces or tabs before its CRLF.
        if (lineEnd == std::string_view::npos || !Trimmed(body.substr(at, lineEnd - at)).empty())
            return std::string("the body ends before its closing boundary");
        const std::size_t headersStart = lineEnd + 2;
        // The search starts at the delimiter line's own CRLF, so a part with no headers is found;
        // headersEnd then lies before headersStart and the headers are empty.
        const std::size_t headersEnd = body.find("\r\n\r\n", headersStart - 2);
        if (headersEnd == std::string_view::npos)
            return std::string("the body ends before its closing boundary");
        const std::optional<std::string> name =
            PartName(body.substr(headersStart, headersEnd >= headersStart ? headersEnd - headersStart : 0));
        if (!name || name->empty())
            return std::string("a part has no Content-Disposition: form-data; name=\"...\"");
        const std::size_t contentStart = headersEnd + 4;
        // The search starts two bytes back so that the case the next comment describes is found.
        const std::size_t contentEnd = body.find(between, contentStart - 2);
        if (contentEnd == std::string_view::npos)
            return std::string("the body ends before its closing boundary");
        // Empty when the blank line after the headers is the delimiter's own.
        const std::string_view content =
            body.substr(contentStart, contentEnd >= contentStart ? contentEnd - contentStart : 0);
        // emplace does not replace an existing entry, so a second part with the same name is
        // detected here.
        if (!parts.emplace(*name, content).second)
            return "the part '" + *name + "' is given twice";
        // at lands just after "--boundary", where the next pass checks for "--" or the end of the
        // line.
        at = contentEnd + between.size();
    }
}

}  // namespace request
