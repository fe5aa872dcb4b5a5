#pragma once

// A folder (or a single file) that cannot be written, also for a test that runs as root, for
// whom permissions do not apply: root gets a read-only bind mount of it over itself, in the
// private mount namespace the test programs enter at their start (so that no mount outlives the
// program); anyone else gets its write permissions taken away. Header-only, so that the
// system-services library's tests, which link nothing of the application, use it too.

#include <QFile>
#include <QFileDevice>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vorlix::test {

// For a program running as root: its mounts become its own, seen by it and its children alone.
// Called first thing in main(), while the process has one thread (a later call would move only
// the calling thread). False when the system refuses; read-only folders are then unavailable.
inline bool enterPrivateMountNamespace() {
    if (::geteuid() != 0) {
        return false;
    }
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path)) {
        if (::geteuid() == 0) {
            mounted_ = ::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                    nullptr) != 0) {
                ::umount2(path_.constData(), MNT_DETACH);
                mounted_ = false;
            }
            active_ = mounted_;
        } else {
            previous_ = QFile::permissions(path);
            active_ =
                QFile::setPermissions(path, previous_ & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                          QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
    }
    ~ReadOnlyFolder() { restore(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could not be made read-only (a test then skips).
    bool active() const { return active_; }
    // Writable again, before the end of the scope.
    void restore() {
        if (!active_) {
            return;
        }
        active_ = false;
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
            mounted_ = false;
        } else {
            QFile::setPermissions(QFile::decodeName(path_), previous_);
        }
    }

  private:
    QByteArray path_;
    bool active_ = false;
    bool mounted_ = false;
    QFileDevice::Permissions previous_;
};

} // namespace vorlix::test
