#pragma once

// A directory that is a file system of a few kilobytes: writes beyond that
// fail with "No space left on device", as on a full disk. Needs root (it is
// a tmpfs mount); not valid otherwise.

#include <QString>

class SmallDisk {
public:
    SmallDisk(const QString& path, int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isValid() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};
