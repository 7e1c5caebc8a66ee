/*
 * Runs a program through QProcess and watches it through /proc. The constructor builds the
 * environment, can switch the child to the owner of workDir, and records the test's live children
 * before starting. finish waits for the program and then for any extra children to go, naming
 * those that remain. With AdoptOrphans in effect, orphaned descendants are reparented to the test.
 * descendantPids finds the program's processes by following parent links, and stderr is kept in
 * error_ across reads.
 */
#include "ProgramRun.h"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "MessageBoxes.h"

namespace {

// Empty when the process is gone or the entry cannot be read.
QByteArray ReadProc(pid_t pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every running process (not a zombie) with its parent.
QHash<pid_t, pid_t> RunningProcesses()
{
    QHash<pid_t, pid_t> parents;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = ReadProc(pid, "stat");
        // The command name in stat is in parentheses and may contain spaces or ')', so fields are
        // taken after the last ')'. For "123 (a b) S 1 …", that gives "S" (the state) then "1"
        // (the parent pid).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z")
            parents.insert(pid, fields[1].toInt());
    }
    return parents;
}

QSet<pid_t> LiveChildren()
{
    QSet<pid_t> children;
    const QHash<pid_t, pid_t> parents = RunningProcesses();
    // Only direct children count, so left-behind processes show up here only after they are
    // reparented to the test.
    for (auto it = parents.begin(); it != parents.end(); ++it)
        if (it.value() == getpid())
            children.insert(it.key());
    return children;
}

QString CommandOf(pid_t pid)
{
    // cmdline separates arguments with NUL bytes. These become spaces, and trimmed() drops the
    // trailing one.
    return QString::fromLocal8Bit(ReadProc(pid, "cmdline").replace('\0', ' ')).trimmed();
}

}  // namespace

bool AdoptOrphans()
{
    // Linux reparents orphaned descendants to this process instead of init.
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

ProgramRun::ProgramRun(const QString& program, const QStringList& arguments, const QString& workDir,
                       Display display, User user, const QProcessEnvironment& more)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display == Display::None) {
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
    }
    if (user == User::OwnerOfWorkDir) {
        environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
        environment.insert("HOME", workDir);
        // If stat fails, owner stays zeroed, and the child switches to uid and gid 0.
        struct stat owner = {};
        ::stat(QFile::encodeName(workDir).constData(), &owner);
        // Runs in the child between fork and exec. Groups and gid are changed before uid, while
        // the process still has the right to change them. Any failure ends the child with 126,
        // which exitCode then reports.
        process_.setChildProcessModifier([uid = owner.st_uid, gid = owner.st_gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    // Variables in more override those set above.
    environment.insert(more);
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(workDir);
    // Taken before start, so only processes started during the run can count as left behind.
    before_ = LiveChildren();
    process_.start(program, arguments);
}

void ProgramRun::input(const QByteArray& bytes)
{
    process_.write(bytes);
    // Closing the channel gives the program end of input, so input can be given only once.
    process_.closeWriteChannel();
}

bool ProgramRun::finish(int timeoutMs)
{
    const bool ended = WaitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    QSet<pid_t> left;
    // Waits up to 5 s for the extra children to end. left keeps the last set seen, even after a
    // timeout.
    WaitUntil([&] { return (left = LiveChildren() - before_).isEmpty(); }, 5000);
    leftBehind_.clear();
    for (pid_t pid : left)
        leftBehind_ << CommandOf(pid);
    // Reports only whether the program itself ended. Leftover processes are reported through
    // leftBehind.
    return ended;
}

int ProgramRun::exitCode() const
{
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QList<QByteArray> ProgramRun::errorLines()
{
    // readAllStandardError drains the pipe, so everything is kept in error_ and each call returns
    // all output so far. For example, "a\nb\n" gives ["a", "b"], with no empty last line.
    error_ += process_.readAllStandardError();
    QByteArray err = error_;
    if (err.endsWith('\n'))
        err.chop(1);
    return err.isEmpty() ? QList<QByteArray>() : err.split('\n');
}

QList<pid_t> ProgramRun::descendantPids() const
{
    const QHash<pid_t, pid_t> parents = RunningProcesses();
    QList<pid_t> descendants;
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        // Walks up parent links until pid 1 or an unknown pid (value 0). A process reparented to
        // the test is no longer found under pid().
        for (pid_t ancestor = it.value(); ancestor > 1; ancestor = parents.value(ancestor, 0)) {
            if (ancestor == pid()) {
                descendants << it.key();
                break;
            }
        }
    }
    return descendants;
}

QStringList ProgramRun::descendants() const
{
    QStringList commands;
    for (pid_t pid : descendantPids())
        commands << CommandOf(pid);
    return commands;
}

QByteArray ProgramRun::procEntry(pid_t pid, const char* entry)
{
    return ReadProc(pid, entry);
}
