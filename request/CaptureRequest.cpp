/*
 * Turns a client's JSON body or GET query into a CaptureRequest, or into the text of why it is
 * refused. Both readers start from the service's defaults and hand each key to SetKey. SetKey
 * keeps the request's own keys and passes every other key to SetPageOption, the setter a list
 * line's keys use. CheckPicture runs once every key is read, so checks that join two keys do not
 * depend on their order. Cookies come only from JSON and are read apart.
 */
#include "CaptureRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

#include "PageList.h"
#include "WebAddress.h"

namespace request {

namespace {

using Values = std::vector<std::string>;

std::string Quoted(const std::string& value)
{
    return "'" + value + "'";
}

// Accepts only the route's formats, matched exactly, so "PNG" is refused. For a snapshot the
// picture's format follows the text: "png" becomes "page.png" and so PictureFormat::Png. A
// recording's picture format stays as Started left it.
std::optional<std::string> SetFormat(CaptureRequest& request, const std::string& value, bool isRecord)
{
    const bool known = isRecord ? value == "webp" || value == "gif" || value == "mp4"
                                : value == "jpg" || value == "png" || value == "webp";
    if (!known)
        return "\"format\": " + Quoted(value) + " is not " +
               (isRecord ? "webp, gif or mp4 for a recording" : "jpg, png or webp for a snapshot");
    request.format = value;
    if (!isRecord)
        request.options.format = PictureFormatOf("page." + value);
    return {};
}

std::optional<std::string> SetTurns(CaptureRequest& request, const std::string& value)
{
    int turns = 0;
    // from_chars must use the whole text: "3x" stops early, and "+3" or " 3" fail at once. A
    // number past int's range is an error, and the range check refuses 0 and anything above
    // kMaxTurns.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), turns);
    if (error != std::errc() || end != value.data() + value.size() || turns < 1 || turns > kMaxTurns)
        return "\"turns\": " + Quoted(value) + " is not a whole number from 1 to " + std::to_string(kMaxTurns);
    request.turns = turns;
    return {};
}

// A page's address: one value, not empty.
std::optional<std::string> SetAddress(std::string& address, const std::string& key, const Values& values)
{
    if (values.front().empty())
        return "\"" + key + "\" is empty";
    address = values.front();
    return {};
}

// A key of the request's own, or a list line's capture key; one value
// unless the key takes many. Not cookies: a list's line names a file there,
// and a file on the service's machine is not a client's to name.
std::optional<std::string> SetKey(CaptureRequest& request, const std::string& key, const Values& values, Route route)
{
    // Each of the request's own keys takes one value, so url=a&url=b in a query is refused here.
    const bool isOwn = key == "url" || key == "before" || key == "after" || key == "format" || key == "timeout" ||
                       key == "turns";
    if (isOwn && values.size() != 1)
        return "\"" + key + "\" takes one value";
    const bool isCompare = route == Route::Compare;
    if (key == "url" && !isCompare)
        return SetAddress(request.url, key, values);
    // In a comparison, before fills url, so the first page taken is in the same field on every
    // route, and after fills afterUrl.
    if ((key == "before" || key == "after") && isCompare)
        return SetAddress(key == "before" ? request.url : request.afterUrl, key, values);
    if (key == "url" || key == "before" || key == "after")
        return "\"" + key + "\" goes with " + (isCompare ? "/snapshot and /record" : "/compare");
    if (key == "format") {
        if (isCompare)
            return std::string("\"format\" goes with /snapshot and /record: a comparison answers JSON");
        return SetFormat(request, values.front(), route == Route::Record);
    }
    if (key == "timeout") {
        request.timeout = ParseSeconds(values.front());
        if (!request.timeout)
            return "\"timeout\": " + Quoted(values.front()) + " is not a number of seconds above 0";
        return {};
    }
    if (key == "turns") {
        if (route != Route::Record)
            return std::string("\"turns\" goes with /record");
        return SetTurns(request, values.front());
    }
    // Every other key goes to the table of page options, which refuses unknown keys and those that
    // hold for a whole run.
    return SetPageOption(request.options, key, values);
}

// Why the page at address is not a client's to ask for, if it is not: only
// the web, never a file of the service's machine or a page's source, guard
// or no guard.
std::optional<std::string> RefusedAddress(const std::string& address, const char* key)
{
    // An empty address means the key was never given, since Started leaves both addresses empty.
    if (address.empty())
        return "\"" + std::string(key) + "\" is missing";
    const QUrl url = browser::WebAddressUrl(QString::fromStdString(address));
    if (url.isEmpty())
        return "cannot take " + address + ": not a web address";
    // Any scheme but http and https is refused, whether or not the network guard is on.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return "cannot take " + address + ": only http and https pages are taken";
    return {};
}

// What the picture takes, once every key is read.
std::optional<std::string> CheckPicture(const CaptureRequest& request, Route route, const RequestDefaults& defaults)
{
    // Runs after every key, since quality and format, or scale and format, may come in either
    // order.
    const bool isCompare = route == Route::Compare;
    if (auto refused = RefusedAddress(request.url, isCompare ? "before" : "url"))
        return refused;
    if (isCompare)
        if (auto refused = RefusedAddress(request.afterUrl, "after"))
            return refused;
    if (request.options.quality != 0 && request.format == "png")
        return std::string("\"quality\" goes with jpg and webp: a PNG is lossless");
    // The side limit is the lower of kMaxSide and the format's. A WebP at 1280x720 and scale 20
    // would be 25600 pixels wide, over 16383, and is refused. A recording keeps options.format at
    // Jpeg, so it gets JPEG's limit.
    const int limit = std::min(kMaxSide, MaxPictureSide(request.options.format));
    const double scale = request.options.scale;
    if (std::lround(defaults.size.width * scale) > limit || std::lround(defaults.size.height * scale) > limit)
        return "\"scale\": the picture would be more than " + std::to_string(limit) + " pixels a side";
    return {};
}

CaptureRequest Started(Route route, const RequestDefaults& defaults)
{
    // Starts from the service's options, then resets the picture's format to JPEG whatever the
    // defaults say, so only a format key changes it; a recording's format text starts as webp.
    CaptureRequest request;
    request.options = defaults.options;
    request.format = route == Route::Record ? "webp" : "jpg";
    request.options.format = PictureFormat::Jpeg;
    return request;
}

std::optional<std::string> TextOf(const QJsonObject& object, const char* key, std::string& text)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Refuses a missing key, a non-text value and an empty text alike, all with one message.
    if (!value.isString() || value.toString().isEmpty())
        return "\"cookies\": each needs \"" + std::string(key) + "\" as a text";
    text = value.toString().toStdString();
    return {};
}

// [{name, value, domain, path}]; path "/" unless given. The capture sends
// each only to the page's own site.
std::optional<std::string> SetCookies(CaptureRequest& request, const QJsonValue& value)
{
    if (!value.isArray())
        return std::string("\"cookies\" is not a list of {name, value, domain, path} objects");
    // A fresh list each time: the request's cookies replace the defaults' instead of adding to
    // them, and an empty array leaves none.
    auto cookies = std::make_shared<std::vector<FileCookie>>();
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::string("\"cookies\" is not a list of {name, value, domain, path} objects");
        const QJsonObject object = item.toObject();
        // Any key but the four is refused before the fields are read, so a misspelt key is not
        // silently dropped.
        for (auto field = object.begin(); field != object.end(); ++field)
            if (field.key() != QLatin1String("name") && field.key() != QLatin1String("value") &&
                field.key() != QLatin1String("domain") && field.key() != QLatin1String("path"))
                return "\"cookies\": unknown key '" + field.key().toStdString() + "'";
        FileCookie cookie;
        cookie.path = "/";
        if (auto refused = TextOf(object, "name", cookie.name))
            return refused;
        if (auto refused = TextOf(object, "domain", cookie.domain))
            return refused;
        const QJsonValue cookieValue = object.value(QLatin1String("value"));
        if (!cookieValue.isString())
            return std::string("\"cookies\": each needs \"value\" as a text");
        cookie.value = cookieValue.toString().toStdString();
        // path keeps "/" when it is absent; when present it must be a non-empty text.
        if (object.contains(QLatin1String("path")) && TextOf(object, "path", cookie.path))
            return std::string("\"cookies\": \"path\" is not a text");
        cookies->push_back(std::move(cookie));
    }
    request.options.cookies = std::move(cookies);
    return {};
}

}  // namespace

CaptureRequestOrError ReadJsonRequest(std::string_view body, Route route, const RequestDefaults& defaults)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())), &parseError);
    // A null document means the text did not parse, and parseError says why; a parsed array or
    // other non-object gets the second message.
    if (!document.isObject())
        return "not a JSON object: " + (document.isNull() ? parseError.errorString().toStdString()
                                                           : std::string("another kind of value"));
    CaptureRequest request = Started(route, defaults);
    const QJsonObject object = document.object();
    for (auto item = object.begin(); item != object.end(); ++item) {
        const std::string key = item.key().toStdString();
        // cookies needs the JSON structure itself, so it bypasses OptionValues and SetKey.
        if (key == "cookies") {
            if (auto refused = SetCookies(request, item.value()))
                return *refused;
            continue;
        }
        // Checked here so that a number or a list given as an address gets this message before
        // OptionValues sees it.
        if ((key == "url" || key == "before" || key == "after") && !item.value().isString())
            return "\"" + key + "\" is missing or not a text";
        const auto values = OptionValues(item.value());
        if (!values)
            return "\"" + key + "\" has a value of the wrong kind";
        if (auto refused = SetKey(request, key, *values, route))
            return *refused;
    }
    if (auto refused = CheckPicture(request, route, defaults))
        return *refused;
    return request;
}

CaptureRequestOrError ReadQueryRequest(std::string_view query, Route route, const RequestDefaults& defaults)
{
    // std::map also orders the keys, so when several are wrong the alphabetically first one is
    // reported.
    std::map<std::string, Values> keys;  // a key given many times holds all its values
    const QUrlQuery pairs(QString::fromUtf8(query.data(), qsizetype(query.size())));
    for (const auto& [key, value] : pairs.queryItems(QUrl::FullyDecoded))
        keys[key.toStdString()].push_back(value.toStdString());
    CaptureRequest request = Started(route, defaults);
    for (const auto& [key, values] : keys) {
        if (key == "cookies")
            return std::string("\"cookies\" goes in a JSON body");
        if (auto refused = SetKey(request, key, values, route))
            return *refused;
    }
    if (auto refused = CheckPicture(request, route, defaults))
        return *refused;
    return request;
}

}  // namespace request
