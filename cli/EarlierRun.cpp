/*
 * Loads the reports in an earlier run's folder into a map from each page's address and own options
 * to its picture file and masked boxes. It then compares a newly taken picture with that earlier
 * one. ChangeSince returns the comparison as a compact JSON object, or {"state": "new"} when there
 * is nothing readable to compare with. For a changed page it writes a PNG diff and copies the
 * earlier picture into the run's diffs folder, naming each in the object only when that step
 * succeeded.
 */
#include "EarlierRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ComparedPictures.h"
#include "PictureDecoding.h"
#include "GalleryFile.h"
#include "OutputFile.h"
#include "Report.h"

namespace cli {

namespace {

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The diff picture, written; empty, or why not.
std::string WriteDiff(const compare::Picture& after, const compare::Comparison& comparison, const std::string& path)
{
    try {
        return headless::WriteUninterrupted(path, headless::DiffFile(after, comparison, request::PictureFormat::Png));
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::vector<compare::Box> Boxes(const std::vector<std::array<int, 4>>& boxes)
{
    std::vector<compare::Box> found;
    for (const auto& box : boxes)
        found.push_back({box[0], box[1], box[2], box[3]});
    return found;
}

}  // namespace

std::variant<EarlierRun, std::string> EarlierRun::Read(const std::string& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return "--compare-to: " + folder + " is not a folder";
    const std::vector<std::string> reports = GalleryReports(folder, "");
    if (reports.empty())
        return "--compare-to: " + folder + " has no report (*.jsonl) of a run";
    EarlierRun run;
    run.folder_ = folder;
    for (const std::string& report : reports)
        for (const request::TakenPage& page : request::ReadTakenPages(ReadFile(report)))
            run.files_[{page.url, page.options}] = {page.file, page.masked};
    return run;
}

std::optional<Masked> EarlierRun::pictureOf(const request::PageEntry& page) const
{
    const auto found = files_.find({page.url, page.ownOptions});
    // Only a bare file name in the earlier folder is used; a recorded path holding '/' counts as
    // no earlier picture.
    if (found == files_.end() || found->second.file.find('/') != std::string::npos)
        return std::nullopt;  // a file of the folder's own only
    return Masked{folder_ + "/" + found->second.file, found->second.boxes};
}

std::string ChangeSince(const std::optional<Masked>& earlier, const MaskedPicture& now, const std::string& folder,
                        const std::string& name)
{
    // With no earlier entry the variant holds an empty string, and an earlier file that no longer
    // decodes holds its reason, so both end as "new".
    auto read = earlier ? headless::ReadPicture(earlier->file) : std::string();
    const auto* before = std::get_if<compare::Picture>(&read);
    if (!before)
        return Json({{"state", "new"}});  // no good picture of it then, or none left
    // As its file holds it, as the earlier one is read: a JPEG compared with
    // the picture it was made from differs, now and then, in a pixel.
    auto stored = compare::DecodePicture(now.file);
    if (const std::string* why = std::get_if<std::string>(&stored))
        return Json({{"state", "new"}, {"error", QString::fromStdString(*why)}});
    const compare::Picture& after = std::get<compare::Picture>(stored);
    const compare::Comparison comparison = compare::Compare(*before, after, {Boxes(earlier->boxes), Boxes(now.boxes)});
    QJsonObject change =
        QJsonDocument::fromJson(QByteArray::fromStdString(compare::ComparisonJson(comparison))).object();
    if (comparison.changed) {
        // For the name "page.jpg", the stem is "diffs/page", the diff is "diffs/page.png", and the
        // copy is "diffs/page-before" plus the earlier file's extension; these paths are relative
        // to the folder.
        const std::string stem = std::string(kDiffs) + "/" + std::filesystem::path(name).replace_extension().string();
        const std::string diff = stem + ".png";
        std::error_code error;
        std::filesystem::create_directories(folder + "/" + kDiffs, error);
        // If creating the folder, writing the diff or copying fails, only "diff" or "before" is
        // left out; the change itself is still reported.
        if (WriteDiff(after, comparison, folder + "/" + diff).empty())
            change.insert("diff", QString::fromStdString(diff));
        // The picture it is compared with, kept in this folder, so that the
        // gallery shows both without reaching out of it.
        const std::string kept = stem + "-before" + std::filesystem::path(earlier->file).extension().string();
        if (std::filesystem::copy_file(earlier->file, folder + "/" + kept,
                                       std::filesystem::copy_options::overwrite_existing, error))
            change.insert("before", QString::fromStdString(kept));
    }
    return Json(change);
}

}  // namespace cli
