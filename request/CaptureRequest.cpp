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
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), turns);
    if (error != std::errc() || end != value.data() + value.size() || turns < 1 || turns > kMaxTurns)
        return "\"turns\": " + Quoted(value) + " is not a whole number from 1 to " + std::to_string(kMaxTurns);
    request.turns = turns;
    return {};
}

// A key of the request's own, or a list line's capture key; one value
// unless the key takes many. Not cookies: a list's line names a file there,
// and a file on the service's machine is not a client's to name.
std::optional<std::string> SetKey(CaptureRequest& request, const std::string& key, const Values& values,
                                  bool isRecord)
{
    const bool isOwn = key == "url" || key == "format" || key == "timeout" || key == "turns";
    if (isOwn && values.size() != 1)
        return "\"" + key + "\" takes one value";
    if (key == "url") {
        if (values.front().empty())
            return std::string("\"url\" is empty");
        request.url = values.front();
        return {};
    }
    if (key == "format")
        return SetFormat(request, values.front(), isRecord);
    if (key == "timeout") {
        request.timeout = ParseSeconds(values.front());
        if (!request.timeout)
            return "\"timeout\": " + Quoted(values.front()) + " is not a number of seconds above 0";
        return {};
    }
    if (key == "turns") {
        if (!isRecord)
            return std::string("\"turns\" goes with /record");
        return SetTurns(request, values.front());
    }
    return SetPageOption(request.options, key, values);
}

// What the picture takes, once every key is read.
std::optional<std::string> CheckPicture(const CaptureRequest& request, const RequestDefaults& defaults)
{
    if (request.url.empty())
        return std::string("\"url\" is missing");
    // Only the web: a file of the service's machine, or a page's source, is
    // not a client's to ask for, guard or no guard.
    const QUrl url = browser::WebAddressUrl(QString::fromStdString(request.url));
    if (url.isEmpty())
        return "cannot take " + request.url + ": not a web address";
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return "cannot take " + request.url + ": only http and https pages are taken";
    if (request.options.quality != 0 && request.format == "png")
        return std::string("\"quality\" goes with jpg and webp: a PNG is lossless");
    const int limit = std::min(kMaxSide, MaxPictureSide(request.options.format));
    const double scale = request.options.scale;
    if (std::lround(defaults.size.width * scale) > limit || std::lround(defaults.size.height * scale) > limit)
        return "\"scale\": the picture would be more than " + std::to_string(limit) + " pixels a side";
    return {};
}

CaptureRequest Started(bool isRecord, const RequestDefaults& defaults)
{
    CaptureRequest request;
    request.options = defaults.options;
    request.format = isRecord ? "webp" : "jpg";
    request.options.format = PictureFormat::Jpeg;
    return request;
}

std::optional<std::string> TextOf(const QJsonObject& object, const char* key, std::string& text)
{
    const QJsonValue value = object.value(QLatin1String(key));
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
    auto cookies = std::make_shared<std::vector<FileCookie>>();
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::string("\"cookies\" is not a list of {name, value, domain, path} objects");
        const QJsonObject object = item.toObject();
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
        if (object.contains(QLatin1String("path")) && TextOf(object, "path", cookie.path))
            return std::string("\"cookies\": \"path\" is not a text");
        cookies->push_back(std::move(cookie));
    }
    request.options.cookies = std::move(cookies);
    return {};
}

}  // namespace

CaptureRequestOrError ReadJsonRequest(std::string_view body, bool isRecord, const RequestDefaults& defaults)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())), &parseError);
    if (!document.isObject())
        return "not a JSON object: " + (document.isNull() ? parseError.errorString().toStdString()
                                                           : std::string("another kind of value"));
    CaptureRequest request = Started(isRecord, defaults);
    const QJsonObject object = document.object();
    for (auto item = object.begin(); item != object.end(); ++item) {
        const std::string key = item.key().toStdString();
        if (key == "cookies") {
            if (auto refused = SetCookies(request, item.value()))
                return *refused;
            continue;
        }
        if (key == "url" && !item.value().isString())
            return std::string("\"url\" is missing or not a text");
        const auto values = OptionValues(item.value());
        if (!values)
            return "\"" + key + "\" has a value of the wrong kind";
        if (auto refused = SetKey(request, key, *values, isRecord))
            return *refused;
    }
    if (auto refused = CheckPicture(request, defaults))
        return *refused;
    return request;
}

CaptureRequestOrError ReadQueryRequest(std::string_view query, bool isRecord, const RequestDefaults& defaults)
{
    std::map<std::string, Values> keys;  // a key given many times holds all its values
    const QUrlQuery pairs(QString::fromUtf8(query.data(), qsizetype(query.size())));
    for (const auto& [key, value] : pairs.queryItems(QUrl::FullyDecoded))
        keys[key.toStdString()].push_back(value.toStdString());
    CaptureRequest request = Started(isRecord, defaults);
    for (const auto& [key, values] : keys) {
        if (key == "cookies")
            return std::string("\"cookies\" goes in a JSON body");
        if (auto refused = SetKey(request, key, values, isRecord))
            return *refused;
    }
    if (auto refused = CheckPicture(request, defaults))
        return *refused;
    return request;
}

}  // namespace request
