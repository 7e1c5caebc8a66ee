#include "Terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <cstdint>
#include <cstdio>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace headless {

namespace {

FILE* gUserErrors = stderr;

void SetLibraryNotesAside()
{
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int userErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* stream = userErrors >= 0 ? fdopen(userErrors, "w") : nullptr;
    if (null >= 0 && stream && dup2(null, STDERR_FILENO) >= 0) {
        setvbuf(stream, nullptr, _IONBF, 0);
        gUserErrors = stream;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(userErrors)));
#endif
    }  // otherwise the notes stay mixed in, which is all that is lost
    if (null >= 0)
        close(null);
}

// Qt's notes about its own set-up go where the libraries' go; a fatal one is
// the user's, and would otherwise be lost with them.
void KeepOnlyFatalMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(gUserErrors, "kelvora: %s\n", qPrintable(message));
    });
}

}  // namespace

Terminal::Terminal()
{
    SetLibraryNotesAside();
    KeepOnlyFatalMessages();
    showsProgress_ = isatty(fileno(gUserErrors)) == 1;
}

void Terminal::progress(const std::string& text)
{
    if (!showsProgress_)
        return;
    std::fprintf(gUserErrors, "\r\033[Kkelvora: %s", text.c_str());
    lineOpen_ = true;
}

void Terminal::note(const std::string& text)
{
    if (showsProgress_)
        say(text);
}

void Terminal::failure(const std::string& text)
{
    say(text);
}

void Terminal::log(const std::string& line)
{
    std::fprintf(gUserErrors, "%s\n", line.c_str());
}

void Terminal::say(const std::string& text)
{
    if (lineOpen_)
        std::fputc('\n', gUserErrors);
    lineOpen_ = false;
    std::fprintf(gUserErrors, "kelvora: %s\n", text.c_str());
}

}  // namespace headless
