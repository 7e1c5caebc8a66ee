#pragma once

// A directory whose writing can be switched off and on again while the files
// in it stay readable. Root writes through permission bits, so as root the
// directory is a small file system of its own, remounted read-only.

#include <QString>

class WritableSwitch {
public:
    explicit WritableSwitch(const QString& path);
    ~WritableSwitch();
    WritableSwitch(const WritableSwitch&) = delete;
    WritableSwitch& operator=(const WritableSwitch&) = delete;

    bool isValid() const { return valid_; }
    bool setWritable(bool writable);

private:
    QString path_;
    bool mounted_ = false;
    bool valid_ = false;
};
