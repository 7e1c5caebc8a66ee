#include "CookiesFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// Far more than the cookies a browser keeps (a few thousand, of 4 KB at most).
constexpr off_t kMaxCookiesFileBytes = 16 << 20;

std::string TooLarge()
{
    return "larger than " + std::to_string(kMaxCookiesFileBytes >> 20) + " MiB";
}

// Reads the file into text; returns why it cannot, or empty.
std::string ReadRegularFile(const std::string& path, std::string& text)
{
    // Not blocking: a pipe is refused below rather than waited for.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    std::string reason;
    struct stat status = {};
    if (fstat(fd, &status) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    else if (status.st_size > kMaxCookiesFileBytes)
        reason = TooLarge();
    char chunk[65536];
    while (reason.empty()) {  // the bound again: the file may grow meanwhile
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            reason = std::strerror(errno);
        else if (n == 0)
            break;
        else if (text.size() + std::size_t(n) > std::size_t(kMaxCookiesFileBytes))
            reason = TooLarge();
        else
            text.append(chunk, std::size_t(n));
    }
    close(fd);
    return reason;
}

}  // namespace

std::optional<std::string> CookiesFiles::load(request::CaptureOptions& options)
{
    const std::string& path = options.cookiesFile;
    if (path.empty())
        return std::nullopt;
    auto& cookies = read_[path];
    if (!cookies) {
        std::string text;
        if (const std::string reason = ReadRegularFile(path, text); !reason.empty())
            return path + ": " + reason;
        auto read = request::ReadCookiesFile(text);
        if (const auto* fault = std::get_if<request::CookiesFileError>(&read))
            return path + ":" + std::to_string(fault->line) + ": " + fault->message;
        cookies = std::make_shared<const std::vector<request::FileCookie>>(
            std::move(std::get<std::vector<request::FileCookie>>(read)));
    }
    options.cookies = cookies;
    return std::nullopt;
}

}  // namespace cli
