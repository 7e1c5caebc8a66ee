/*
 * Mounts a tmpfs of the given size in kilobytes on path when running as root, records success in
 * mounted_, and lazily detaches the mount on destruction.
 */
#include "SmallDisk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

SmallDisk::SmallDisk(const QString& path, int kilobytes) : path_(path)
{
    QDir().mkpath(path_);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    mounted_ = geteuid() == 0 &&
               ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}
