#pragma once

// A program run as a user runs it, watched from outside: its status, its
// output, and the processes it leaves behind. Call AdoptOrphans() first, so
// that any process left behind turns up as the test's own child.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <sys/types.h>

// Makes the test the parent of every orphan of its descendants.
bool AdoptOrphans();

class ProgramRun {
public:
    enum class Display { None, Inherited };
    // As the user who owns workDir, with it as home, and with the engine's
    // sandbox left to its default (needs root to switch users).
    enum class User { Test, OwnerOfWorkDir };

    // More variables, set after the display's have gone, come in environment.
    ProgramRun(const QString& program, const QStringList& arguments, const QString& workDir,
               Display display = Display::None, User user = User::Test,
               const QProcessEnvironment& environment = {});

    pid_t pid() const { return pid_t(process_.processId()); }
    // Gives the program bytes on its standard input, then its end.
    void input(const QByteArray& bytes);
    // Runs the event loop (the test's servers keep serving) until the program
    // ends; then waits a moment for what it started to end too.
    bool finish(int timeoutMs = 60000);

    // The exit status, or -1 when a signal ended the program.
    int exitCode() const;
    QByteArray out() { return process_.readAllStandardOutput(); }
    // Everything the program has written to stderr so far, line by line.
    QList<QByteArray> errorLines();
    // Processes started during the run that still ran after finish().
    const QStringList& leftBehind() const { return leftBehind_; }
    // The running processes that the program has started, by command line.
    QStringList descendants() const;
    QList<pid_t> descendantPids() const;
    // A file of /proc/PID, such as "status" or "cmdline".
    static QByteArray procEntry(pid_t pid, const char* entry);

private:
    QProcess process_;
    QSet<pid_t> before_;
    QStringList leftBehind_;
    QByteArray error_;
};
