#pragma once

// A list of pages to take: one address per line, or one JSON object per line.
// Pure: the list's text in, its pages (or the first fault) out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CommandLine.h"

class QJsonValue;

namespace request {

struct PageEntry {
    std::string url;
    std::string output;  // the file's name in the list's folder
    std::size_t line = 0;
    CaptureOptions options;  // the command line's, and the line's own
    std::string ownOptions;  // the line's own options as a JSON object; empty when it has none
};

struct ListError {
    std::size_t line = 0;
    std::string message;
};

// Blank lines and lines starting with # are skipped; a line starting with {
// is an object with "url" and, if wished, "output" and capture options of its
// own over the defaults (see SetPageOption). Files are given the extension
// (without its dot) unless they end in it. An address listed again is taken
// once.
std::variant<std::vector<PageEntry>, ListError> ReadPageList(std::string_view text, const std::string& extension,
                                                             const CaptureOptions& defaults = {});

// A capture option's values as the command line would give them: a text or
// a number; a list of texts, or an object of headers, for an option given
// many times. Nothing for any other JSON.
std::optional<std::vector<std::string>> OptionValues(const QJsonValue& value);

// The address's host and path made safe for a file's name, then a short hash
// of the whole address: stable from run to run, and never the same for two
// addresses.
std::string OutputNameOf(const std::string& url, const std::string& extension);

// Whether the address falls in the shard, by its hash: an address stays in
// its part however the list grows.
bool InShard(const std::string& url, Shard shard);

}  // namespace request
