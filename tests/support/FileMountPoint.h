#pragma once

// A file nothing can be renamed over, for a test of a replacement that fails at its last step:
// the file bind-mounted over itself (the rename then fails with "Device or resource busy"), in the
// private mount namespace the test programs enter at their start (see ReadOnlyFolder.h). Only
// root may mount; for anyone else active() is false. Header-only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace vorlix::test {

// The file bind-mounted over itself, so that nothing can be renamed over it; root only.
class FileMountPoint {
  public:
    explicit FileMountPoint(const QString& path) : path_(QFile::encodeName(path)) {
        mounted_ =
            ::geteuid() == 0 && ::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~FileMountPoint() {
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    FileMountPoint(const FileMountPoint&) = delete;
    FileMountPoint& operator=(const FileMountPoint&) = delete;
    bool active() const { return mounted_; }

  private:
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace vorlix::test
