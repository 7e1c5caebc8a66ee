/*
 * Turns a list's text into page entries. Lines are split and trimmed, and empty lines and # lines
 * are skipped. A bare line is an address; a line starting with { is a JSON object whose url and
 * output keys are taken out and whose other keys are applied as capture options over the defaults.
 * ReadPageList then drops repeated addresses, names each file and adds the extension, stopping at
 * the first fault with its line number. OutputNameOf and InShard both rest on the SHA-256 of the
 * exact address, so an address keeps its file name and its shard from run to run.
 */
#include "PageList.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <optional>

namespace request {

namespace {

QByteArray AddressHash(const std::string& url)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256);
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EndsWithExtension(const std::string& name, const std::string& extension)
{
    const std::string ending = "." + extension;
    // The name's end is lowered before comparing, but the extension is not, so a lowercase "jpg"
    // matches "SHOT.JPG". The name must be longer than the ending: ".jpg" alone does not match and
    // gets the extension added.
    return name.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), name.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A name in the folder itself, that no temporary file of ours can have.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.front() != '-' &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

struct LineOutcome {
    std::string url;
    std::string output;  // empty: named after the address
    CaptureOptions options;
    std::string error;
    std::string ownOptions;
};

}  // namespace

// Numbers are written with 17 significant digits in g form, so 2 gives "2" and 0.5 gives "0.5",
// and booleans give "true" or "false". An array must hold only texts, and an empty array gives an
// empty list rather than nothing. Each key of an object becomes "Key: value", the form --header
// takes. Null, nested values and non-text items give nothing.
std::optional<std::vector<std::string>> OptionValues(const QJsonValue& value)
{
    if (value.isString())
        return std::vector{value.toString().toStdString()};
    if (value.isDouble())
        return std::vector{QString::number(value.toDouble(), 'g', 17).toStdString()};
    if (value.isBool())
        return std::vector{std::string(value.toBool() ? "true" : "false")};
    std::vector<std::string> values;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            values.push_back(item.toString().toStdString());
        }
        return values;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto item = object.begin(); item != object.end(); ++item) {
            if (!item.value().isString())
                return std::nullopt;
            values.push_back((item.key() + QLatin1String(": ") + item.value().toString()).toStdString());
        }
        return values;
    }
    return std::nullopt;
}

namespace {

LineOutcome ReadObjectLine(std::string_view line, const CaptureOptions& defaults)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(line.size())), &parseError);
    LineOutcome outcome{{}, {}, defaults, {}, {}};
    if (!document.isObject()) {
        outcome.error = "not a JSON object: " + parseError.errorString().toStdString();
        return outcome;
    }
    QJsonObject object = document.object();
    const QJsonValue url = object.take(QLatin1String("url"));
    const QJsonValue output = object.take(QLatin1String("output"));
    for (auto key = object.begin(); key != object.end(); ++key) {
        const std::string name = key.key().toStdString();
        const auto values = OptionValues(key.value());
        // Options are applied one at a time onto the copy of the defaults, and the first one
        // refused ends the line with its message.
        const auto refused = values ? SetPageOption(outcome.options, name, *values)
                                    : std::optional<std::string>("\"" + name + "\" has a value of the wrong kind");
        if (refused) {
            outcome.error = *refused;
            return outcome;
        }
    }
    if (!object.isEmpty())
        outcome.ownOptions = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    // The url is checked only after the options, so a bad option is reported first. An output
    // given as "" fails IsPlainName and is refused, while an absent one leaves the name to
    // OutputNameOf.
    if (!url.isString() || url.toString().isEmpty())
        outcome.error = "\"url\" is missing or not a text";
    else if (!output.isUndefined() && (!output.isString() || !IsPlainName(output.toString().toStdString())))
        outcome.error = "\"output\" is not a file name in the folder";
    outcome.url = url.toString().toStdString();
    outcome.output = output.toString().toStdString();
    return outcome;
}

}  // namespace

std::variant<std::vector<PageEntry>, ListError> ReadPageList(std::string_view text, const std::string& extension,
                                                             const CaptureOptions& defaults)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<PageEntry> entries;
    std::map<std::string, std::size_t> lineOfUrl;
    std::map<std::string, std::size_t> lineOfOutput;
    // number counts every line, blank and comment ones included, so a ListError points at the line
    // as it stands in the file.
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#')
            continue;
        // Addresses as the report will write them back: invalid UTF-8 replaced.
        LineOutcome outcome = line.front() == '{'
                                  ? ReadObjectLine(line, defaults)
                                  : LineOutcome{QString::fromUtf8(line.data(), qsizetype(line.size())).toStdString(),
                                                {}, defaults, {}, {}};
        if (!outcome.error.empty())
            return ListError{number, outcome.error};
        if (outcome.url.empty())
            continue;  // nothing but a byte order mark, which the decoder drops
        // A repeated address is dropped silently, whatever its options or output: the first line
        // that lists it wins.
        if (!lineOfUrl.emplace(outcome.url, number).second)
            continue;
        std::string output = outcome.output.empty() ? OutputNameOf(outcome.url, extension) : outcome.output;
        if (!EndsWithExtension(output, extension))
            output += "." + extension;
        if (output.size() > kMaxFileNameLength)
            return ListError{number, "\"output\" is longer than " + std::to_string(kMaxFileNameLength) +
                                         " bytes with its extension"};
        // Two kept lines that end with the same file name are an error, for example one with
        // "output": "a" and one with "output": "a.jpg" when the extension is jpg.
        const auto [earlier, isNew] = lineOfOutput.emplace(output, number);
        if (!isNew)
            return ListError{number, "the file '" + output + "' is already that of line " +
                                         std::to_string(earlier->second)};
        entries.push_back({std::move(outcome.url), std::move(output), number, std::move(outcome.options),
                           std::move(outcome.ownOptions)});
    }
    return entries;
}

std::string OutputNameOf(const std::string& url, const std::string& extension)
{
    constexpr std::size_t kReadableLength = 80;
    std::string_view rest = url;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string readable;
    for (const char c : rest) {
        const bool safe = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
        if (safe)
            readable += c;
        else if (!readable.empty() && readable.back() != '_')
            readable += '_';
        if (readable.size() >= kReadableLength)
            break;
    }
    while (!readable.empty() && (readable.back() == '_' || readable.back() == '.'))
        readable.pop_back();
    while (!readable.empty() && (readable.front() == '.' || readable.front() == '-'))
        readable.erase(0, 1);
    if (readable.empty())
        readable = "page";
    return readable + "-" + AddressHash(url).toHex().left(12).toStdString() + "." + extension;
}

bool InShard(const std::string& url, Shard shard)
{
    const QByteArray hash = AddressHash(url);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | static_cast<unsigned char>(hash[i]);
    // The first eight hash bytes are read big-endian into a 64-bit number, and K is counted from
    // 1. With --shard 2/3, an address is in when that number modulo 3 is 1. The count must be
    // above 0.
    return value % std::uint64_t(shard.count) == std::uint64_t(shard.index - 1);
}

}  // namespace request
