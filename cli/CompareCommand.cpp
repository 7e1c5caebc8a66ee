#include "CompareCommand.h"

#include <QImage>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "Comparison.h"
#include "DiffPicture.h"
#include "OutputFile.h"
#include "PictureDecoding.h"
#include "PictureFile.h"
#include "Terminal.h"

namespace cli {

namespace {

constexpr int kExitSame = 0, kExitChanged = 1, kExitTrouble = 2;

std::variant<compare::Picture, std::string> ReadPicture(const std::string& path)
{
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.is_open() || file.bad())
        return std::string(std::strerror(errno ? errno : EIO));
    return compare::DecodePicture(bytes);
}

std::string WriteDiff(const request::Command& command, const compare::Picture& after,
                      const compare::Comparison& comparison)
{
    compare::Picture diff = compare::DiffPicture(after, comparison);
    const QImage picture(reinterpret_cast<const uchar*>(diff.pixels.data()), diff.width, diff.height,
                         qsizetype(diff.width) * 4, QImage::Format_RGB32);
    try {
        return headless::WriteOutput(command.output, headless::PictureFile(picture, command.capture.format, 0));
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

int RunCompare(const request::Command& command)
{
    headless::Terminal terminal;
    // Read side by side: decoding is most of the time.
    auto later = std::async(std::launch::async, ReadPicture, command.pictures[1]);
    std::variant<compare::Picture, std::string> read[2] = {ReadPicture(command.pictures[0]), later.get()};
    compare::Picture pictures[2];
    for (int i = 0; i < 2; ++i) {
        if (const std::string* why = std::get_if<std::string>(&read[i])) {
            terminal.failure(command.pictures[std::size_t(i)] + ": " + *why);
            return kExitTrouble;
        }
        pictures[i] = std::move(std::get<compare::Picture>(read[i]));
    }
    const compare::Comparison comparison = compare::Compare(pictures[0], pictures[1]);
    if (!command.output.empty())
        if (const std::string reason = WriteDiff(command, pictures[1], comparison); !reason.empty()) {
            terminal.failure(reason);
            return kExitTrouble;
        }
    std::printf("%s\n", compare::ComparisonJson(comparison).c_str());
    return comparison.changed ? kExitChanged : kExitSame;
}

}  // namespace cli
