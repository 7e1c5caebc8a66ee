#include "GalleryPage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "LookAlike.h"

namespace gallery {

extern const std::string_view kGalleryTemplate;

namespace {

constexpr std::string_view kDataStart = R"(<script type="application/json" id="data">)";

QString Text(const QJsonObject& line, const char* key)
{
    return line.value(QLatin1String(key)).toString();
}

// A file of the folder, as the report names it: a path below the folder, or
// nothing. A report from elsewhere must not point the gallery out of it.
QString FileInFolder(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains('\\'))
        return {};
    for (const QString& part : path.split('/'))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return path;
}

// A JSON value as a list line has it, a text without its quotes.
QString ValueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Qt writes documents only: the value is written as a list's one item.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// The page's own options, as "key: value" pairs.
QString OptionsText(const QJsonObject& options)
{
    QStringList pairs;
    for (auto option = options.begin(); option != options.end(); ++option)
        pairs << option.key() + QLatin1String(": ") + ValueText(option.value());
    return pairs.join(QLatin1String(", "));
}

// A page's time as the gallery shows it: any report may say any number.
constexpr double kLongestMs = 1e12;
// The boxes of a change the viewer draws; a comparison gives a few.
constexpr qsizetype kMostBoxes = 64;
constexpr int kLargestPicture = 1 << 20;

// A change's boxes, [x, y, w, h] each, as whole numbers within a picture's
// reach; any box that is not one is left out.
QJsonArray ChangeBoxes(const QJsonObject& change)
{
    QJsonArray boxes;
    for (const QJsonValue& value : change.value(QLatin1String("boxes")).toArray()) {
        const QJsonArray box = value.toArray();
        const bool whole = box.size() == 4 && std::all_of(box.begin(), box.end(), [](const QJsonValue& edge) {
            return edge.isDouble() && edge.toDouble() >= 0 && edge.toDouble() <= kLargestPicture &&
                   edge.toDouble() == std::floor(edge.toDouble());
        });
        if (whole && boxes.size() < kMostBoxes)
            boxes.append(box);
    }
    return boxes;
}

struct Card {
    QJsonObject keys;  // the short keys the page's script reads
    std::optional<std::uint64_t> hash;  // of a page taken
    qint64 line = 0;  // of the list; 0 when not known
};

// The page's card; nothing for a line that is not a page's.
std::optional<Card> CardOf(std::string_view line)
{
    const QJsonObject page = QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(line.size()))).object();
    const QString url = Text(page, "url");
    const QString status = Text(page, "status");
    if (url.isEmpty() || (status != QLatin1String("ok") && status != QLatin1String("error")))
        return std::nullopt;
    const bool ok = status == QLatin1String("ok");
    QJsonObject card{{"u", url}, {"t", Text(page, "title")}, {"ok", ok}};
    if (const int httpStatus = page.value(QLatin1String("http_status")).toInt(); httpStatus > 0)
        card.insert("h", httpStatus);
    if (const double ms = page.value(QLatin1String("ms")).toDouble(); ms > 0)
        card.insert("ms", qint64(std::min(ms, kLongestMs)));
    if (!ok)
        card.insert("e", Text(page, "error"));
    if (const QString file = FileInFolder(Text(page, "file")); ok && !file.isEmpty())
        card.insert("f", file);
    if (const QString thumb = FileInFolder(Text(page, "thumb")); !thumb.isEmpty())
        card.insert("th", thumb);
    if (page.value(QLatin1String("recording")).toBool())
        card.insert("rec", true);
    if (const QJsonObject options = page.value(QLatin1String("options")).toObject(); !options.isEmpty())
        card.insert("o", OptionsText(options));
    const QJsonObject change = page.value(QLatin1String("change")).toObject();
    if (const QString state = Text(change, "state");
        state == QLatin1String("same") || state == QLatin1String("changed") || state == QLatin1String("new"))
        card.insert("c", state);
    if (const QString diff = FileInFolder(Text(change, "diff")); !diff.isEmpty())
        card.insert("d", diff);
    if (const QString before = FileInFolder(Text(change, "before")); !before.isEmpty())
        card.insert("b", before);
    if (const QJsonArray boxes = ChangeBoxes(change); !boxes.isEmpty())
        card.insert("x", boxes);
    const auto hash = HashFromText(Text(page, "phash").toStdString());
    return Card{card, ok ? hash : std::nullopt, std::max<qint64>(0, page.value(QLatin1String("line")).toInteger())};
}

// JSON that no HTML parser ends early: inside a script element, "</script"
// and "<!--" would, and U+2028 and U+2029 end a line in older scripts. Each
// can only stand in a string, where its escape means the same.
std::string ScriptSafe(const QByteArray& json)
{
    std::string safe;
    safe.reserve(std::size_t(json.size()) + std::size_t(json.size()) / 16);
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            safe += "\\u003c";
        else if (c == '>')
            safe += "\\u003e";
        else if (c == '&')
            safe += "\\u0026";
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            safe += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            safe += c;
    }
    return safe;
}

// The text between the first open and close that follow it.
std::string_view Between(std::string_view text, std::string_view open, std::string_view close)
{
    const std::size_t start = text.find(open) + open.size();
    return text.substr(start, text.find(close, start) - start);
}

std::string Sha256Source(std::string_view inlineText)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(inlineText.data(), qsizetype(inlineText.size())),
                                                       QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// No network at all: the page's own style and script, by their digests, and
// pictures and recordings of its own folder.
std::string ContentSecurityPolicy()
{
    return "default-src 'none'; script-src " + Sha256Source(Between(kGalleryTemplate, "<script>", "</script>")) +
           "; style-src " + Sha256Source(Between(kGalleryTemplate, "<style>", "</style>")) +
           "; img-src 'self'; media-src 'self'; base-uri 'none'; form-action 'none'";
}

void Replace(std::string& text, std::string_view marker, const std::string& with)
{
    text.replace(text.find(marker), marker.size(), with);
}

}  // namespace

struct GalleryCards::Cards {
    std::vector<Card> all;  // as they came
};

GalleryCards::GalleryCards() : cards_(std::make_unique<Cards>()) {}
GalleryCards::~GalleryCards() = default;
GalleryCards::GalleryCards(GalleryCards&&) noexcept = default;
GalleryCards& GalleryCards::operator=(GalleryCards&&) noexcept = default;

void GalleryCards::addReport(std::string_view report)
{
    for (std::size_t end; (end = report.find('\n')) != std::string_view::npos; report.remove_prefix(end + 1))
        addLine(report.substr(0, end));
}

void GalleryCards::addLine(std::string_view line)
{
    if (auto card = CardOf(line))
        cards_->all.push_back(std::move(*card));
}

std::size_t GalleryCards::size() const
{
    return cards_->all.size();
}

std::string GalleryCards::page() const
{
    // In the list's order, whatever order the pages ended in.
    std::vector<const Card*> ordered;
    ordered.reserve(cards_->all.size());
    for (const Card& card : cards_->all)
        ordered.push_back(&card);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Card* a, const Card* b) { return a->line < b->line; });
    LookAlikeGroups groups;
    QJsonArray shown;
    for (const Card* card : ordered) {
        QJsonObject keys = card->keys;
        if (card->hash)
            keys.insert("g", groups.groupOf(*card->hash));
        shown.append(keys);
    }
    static const std::string policy = ContentSecurityPolicy();
    std::string page(kGalleryTemplate);
    Replace(page, "{{policy}}", policy);
    Replace(page, "{{data}}", ScriptSafe(QJsonDocument(QJsonObject{{"pages", shown}}).toJson(QJsonDocument::Compact)));
    return page;
}

std::string GalleryPage(const std::vector<std::string_view>& reports)
{
    GalleryCards cards;
    for (std::string_view report : reports)
        cards.addReport(report);
    return cards.page();
}

std::string_view GalleryData(std::string_view page)
{
    const std::size_t start = page.find(kDataStart);
    if (start == std::string_view::npos)
        return {};
    page.remove_prefix(start + kDataStart.size());
    return page.substr(0, page.find("</script>"));
}

}  // namespace gallery
