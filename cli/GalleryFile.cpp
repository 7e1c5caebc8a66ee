#include "GalleryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "GalleryPage.h"
#include "OutputFile.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitFailure = 1;

// A report as it stands, or why it cannot be read: only a regular file is
// (a FIFO would block, a device never end).
std::string ReadReport(const std::string& path, std::string& text)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::strerror(errno);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.bad() ? std::strerror(errno) : std::string();
}

}  // namespace

std::vector<std::string> GalleryReports(const std::string& folder, const std::string& report)
{
    if (!report.empty())
        return {report};
    std::vector<std::string> reports;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".jsonl" && entry.is_regular_file(error))
            reports.push_back(entry.path().string());
    std::sort(reports.begin(), reports.end());
    return reports;
}

std::string WriteGallery(const std::string& folder, const std::vector<std::string>& reports)
{
    std::vector<std::string> texts(reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        if (const std::string reason = ReadReport(reports[i], texts[i]); !reason.empty())
            return "cannot read the report " + reports[i] + ": " + reason;
    const std::string page = gallery::GalleryPage({texts.begin(), texts.end()});
    const std::string path = folder + "/index.html";
    const std::string reason = WriteOutput(path, {page.begin(), page.end()});
    return reason.empty() ? std::string() : "cannot write " + path + ": " + reason;
}

int RunGallery(const Command& command)
{
    Terminal terminal;
    std::error_code error;
    if (!std::filesystem::is_directory(command.output, error)) {
        terminal.failure(command.output + ": not a folder");
        return kExitFailure;
    }
    const std::vector<std::string> reports = GalleryReports(command.output, command.report);
    if (reports.empty()) {
        terminal.failure(command.output + ": no report (*.jsonl) to make a gallery of");
        return kExitFailure;
    }
    if (const std::string reason = WriteGallery(command.output, reports); !reason.empty()) {
        terminal.failure(reason);
        return kExitFailure;
    }
    return 0;
}

}  // namespace cli
