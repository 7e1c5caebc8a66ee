/*
 * Writes one page's outcome as a line of compact JSON for a list's report, and reads a report back
 * into the pages it records as taken. ReportLine always writes the base keys and adds the others
 * only when they are set. ReadTakenPages keeps only lines with status ok, a url and a file, and
 * takes from them the keys ReportLine writes.
 */
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace request {

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// http_status becomes null when it is 0. The options and change texts are parsed back into objects
// so they nest in the line rather than appear as quoted strings, and a text that is not an object
// becomes {}. Exactly one of file and error is written, chosen by ok, and the trailing newline
// makes each call one line.
std::string ReportLine(const PageReport& page)
{
    QJsonObject line{
        {"url", Text(page.url)},
        {"line", qint64(page.line)},
        {"status", page.ok ? "ok" : "error"},
        {"http_status", page.httpStatus ? QJsonValue(page.httpStatus) : QJsonValue()},
        {"final_url", Text(page.finalUrl)},
        {"title", Text(page.title)},
        {"bytes", qint64(page.bytes)},
        {"ms", qint64(page.ms)},
        {"attempts", page.attempts},
        {"steps_ms", QJsonObject{{"load", qint64(page.loadMs)},
                                 {"paint", qint64(page.paintMs)},
                                 {"grab", qint64(page.grabMs)},
                                 {"encode", qint64(page.encodeMs)},
                                 {"write", qint64(page.writeMs)}}},
    };
    if (page.refused) {
        line.insert("refused", page.refused);
        line.insert("first_refused", Text(page.firstRefused));
    }
    if (!page.options.empty())
        line.insert("options", QJsonDocument::fromJson(QByteArray::fromStdString(page.options)).object());
    if (page.ok)
        line.insert("file", Text(page.file));
    else
        line.insert("error", Text(page.error));
    if (page.recording)
        line.insert("recording", true);
    if (!page.thumb.empty())
        line.insert("thumb", Text(page.thumb));
    if (!page.phash.empty()) {
        line.insert("phash", Text(page.phash));
        line.insert("group", page.group);
    }
    if (!page.masked.empty()) {
        QJsonArray boxes;
        for (const auto& box : page.masked)
            boxes.append(QJsonArray{box[0], box[1], box[2], box[3]});
        line.insert("masked", boxes);
    }
    if (!page.change.empty())
        line.insert("change", QJsonDocument::fromJson(QByteArray::fromStdString(page.change)).object());
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::vector<TakenPage> ReadTakenPages(std::string_view report)
{
    std::vector<TakenPage> taken;
    // Only lines that end in a newline are read, so a last line cut short without its newline is
    // ignored. Each line is kept, newline included, as the entry's last field.
    for (std::size_t end; (end = report.find('\n')) != std::string_view::npos; report.remove_prefix(end + 1)) {
        const std::string_view line = report.substr(0, end + 1);
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(line.size()))).object();
        const QString url = object.value("url").toString();
        const QString file = object.value("file").toString();
        const QJsonObject options = object.value("options").toObject();
        // A line that is not valid JSON parses to an empty object and is skipped here.
        if (object.value("status").toString() != QLatin1String("ok") || url.isEmpty() || file.isEmpty())
            continue;
        std::vector<std::array<int, 4>> masked;
        for (const QJsonValue box : object.value("masked").toArray()) {
            const QJsonArray edges = box.toArray();
            masked.push_back({edges[0].toInt(), edges[1].toInt(), edges[2].toInt(), edges[3].toInt()});
        }
        taken.push_back({url.toStdString(), file.toStdString(), object.value("phash").toString().toStdString(),
                         options.isEmpty() ? std::string()
                                           : QJsonDocument(options).toJson(QJsonDocument::Compact).toStdString(),
                         std::move(masked), std::string(line)});
    }
    return taken;
}

}  // namespace request
