/*
 * Makes path a directory whose writing can be switched off and on. As root it becomes its own 8 MB
 * tmpfs, switched by remounting read-only; otherwise setWritable() flips the mode bits of the
 * directory and its plain files. The destructor turns writing back on before detaching any mount.
 */
#include "WritableSwitch.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

WritableSwitch::WritableSwitch(const QString& path) : path_(path)
{
    QDir().mkpath(path_);
    const QByteArray native = QFile::encodeName(path_);
    if (geteuid() == 0) {
        mounted_ = ::mount("tmpfs", native.constData(), "tmpfs", 0, "size=8m") == 0;
        valid_ = mounted_;
    } else {
        valid_ = true;
    }
}

WritableSwitch::~WritableSwitch()
{
    setWritable(true);
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

bool WritableSwitch::setWritable(bool writable)
{
    const QByteArray native = QFile::encodeName(path_);
    if (mounted_) {
        const unsigned long flags = MS_REMOUNT | (writable ? 0 : MS_RDONLY);
        return ::mount(nullptr, native.constData(), nullptr, flags, "size=8m") == 0;
    }
    bool ok = ::chmod(native.constData(), writable ? 0755 : 0555) == 0;
    for (const QFileInfo& file : QDir(path_).entryInfoList(QDir::Files))
        ok = ::chmod(QFile::encodeName(file.filePath()).constData(), writable ? 0644 : 0444) == 0 && ok;
    return ok;
}
