/*
 * Parses the text of single options into fields of a Command. Each setter returns nothing when it
 * accepts the value and a message quoting the value when it refuses it; a refused value leaves the
 * command unchanged. Numbers go through from_chars, so the whole text must be the number, with no
 * spaces or '+'. ParseIntFrom adds inclusive bounds, and ParsePair reads two integers around a
 * separator for sizes and shards. Every setter writes one field, except AddHeader, which appends.
 */
#include "OptionSetters.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

namespace request {

namespace {

std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    // A value outside int's range makes from_chars fail, so it is refused rather than wrapped.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Two whole numbers around a separator.
template <typename Pair>
std::optional<Pair> ParsePair(std::string_view text, char separator)
{
    // The text splits at the first separator: "1x2x3" gives "1" and "2x3", and the second of these
    // is refused.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> first = ParseInt(text.substr(0, at));
    const std::optional<int> second = ParseInt(text.substr(at + 1));
    if (!first || !second)
        return std::nullopt;
    return Pair{*first, *second};
}

bool HasControlCharacters(const std::string& text)
{
    // Any byte below 0x20 counts, tab included, so a tab in a header value or a user agent is
    // refused.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::optional<int> ParseIntFrom(std::string_view text, int lowest, int highest)
{
    const std::optional<int> value = ParseInt(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return value;
}

std::string Quoted(const std::string& value)
{
    // The value is put between quotes as it stands, with nothing escaped.
    return "'" + value + "'";
}

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400)
        return std::nullopt;
    // "1.5" gives 1500 ms, and "0.0004" rounds to 0 ms and is raised to 1 ms so that an accepted
    // value is never zero; the isfinite test refuses "inf" and "nan", which from_chars reads.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

std::optional<std::string> SetListenAddress(Command& command, const std::string& value)
{
    // The last colon splits, so the colons of an IPv6 host stay in it: "[::1]:8080" gives host
    // "[::1]", which loses its brackets below, and port "8080". A value without a colon is a port
    // alone, and the host stays as it was.
    const std::size_t colon = value.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : value.substr(0, colon);
    const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto number = ParseIntFrom(port, 0, 65535);
    const auto address = guard::ParseAddress(host);
    // A host must print back from ParseAddress as the same text, so text that parses but reads
    // back differently is refused.
    if (!number || (!host.empty() && (!address || address->text() != host)))
        return Quoted(value) + " is not [HOST:]PORT, with HOST an IP address and PORT from 0 to 65535";
    if (!host.empty())
        command.listenHost = host;
    command.listenPort = *number;
    return {};
}

std::optional<std::string> SetSize(Command& command, const std::string& value)
{
    const auto size = ParsePair<Size>(value, 'x');
    if (!size || size->width < 1 || size->height < 1 || size->width > kMaxSide || size->height > kMaxSide)
        return Quoted(value) + " is not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxSide);
    // Sides that are each in range can still exceed the area limit, which is checked on their
    // product.
    if (static_cast<long long>(size->width) * size->height > kMaxPixels)
        return Quoted(value) + " has more than " + std::to_string(kMaxPixels) + " pixels";
    command.size = *size;
    return {};
}

std::optional<std::string> SetShard(Command& command, const std::string& value)
{
    const auto shard = ParsePair<Shard>(value, '/');
    // "0/3" and "4/3" are refused; "3/3" is the last of three.
    if (!shard || shard->count < 1 || shard->index < 1 || shard->index > shard->count)
        return Quoted(value) + " is not K/N with K from 1 to N";
    command.shard = *shard;
    return {};
}

std::optional<std::string> SetDelay(Command& command, const std::string& value)
{
    const std::optional<int> delay = ParseIntFrom(value, 0, kMaxDelayMs);
    if (!delay)
        return Quoted(value) + " is not a whole number of milliseconds from 0 to " + std::to_string(kMaxDelayMs);
    command.capture.delay = std::chrono::milliseconds(*delay);
    return {};
}

std::optional<std::string> SetScale(Command& command, const std::string& value)
{
    double scale = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
    // The negated test also refuses NaN, which fails every comparison.
    if (error != std::errc() || end != value.data() + value.size() || !(scale >= 1 && scale <= kMaxScale))
        return Quoted(value) + " is not a number from 1 to 4";
    command.capture.scale = scale;
    return {};
}

std::optional<std::string> SetQuality(Command& command, const std::string& value)
{
    const std::optional<int> quality = ParseIntFrom(value, 1, 100);
    if (!quality)
        return Quoted(value) + " is not a whole number from 1 to 100";
    command.capture.quality = *quality;
    return {};
}

std::optional<std::string> AddHeader(Command& command, const std::string& value)
{
    const std::size_t colon = value.find(':');
    const auto isTokenCharacter = [](char c) {
        // The name must consist of HTTP token characters, so "Name : v", with a space before the
        // colon, is refused.
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    if (colon == std::string::npos || colon == 0 ||
        !std::all_of(value.begin(), value.begin() + std::ptrdiff_t(colon), isTokenCharacter) ||
        HasControlCharacters(value.substr(colon + 1)))
        return Quoted(value) + " is not 'Name: value' on one line";
    // The whole text is kept, including any space after the colon.
    command.capture.headers.push_back(value);
    return {};
}

std::optional<std::string> SetUserAgent(Command& command, const std::string& value)
{
    if (value.empty() || HasControlCharacters(value))
        return "the user agent is empty or not one line";
    command.capture.userAgent = value;
    return {};
}

std::optional<std::string> SetFullPage(Command& command, const std::string& value)
{
    if (!value.empty() && value != "true" && value != "false" && value != "1" && value != "0")
        return Quoted(value) + " is not true or false";
    // An empty value counts as true, like a flag given without a value.
    command.capture.fullPage = value != "false" && value != "0";
    return {};
}

std::optional<std::string> SetColorScheme(Command& command, const std::string& value)
{
    if (value != "light" && value != "dark")
        return Quoted(value) + " is not light or dark";
    command.capture.darkScheme = value == "dark";
    return {};
}

}  // namespace request
