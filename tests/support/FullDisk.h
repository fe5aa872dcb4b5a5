#pragma once

// A folder on a file system with no room left, for a test that runs as root: a small tmpfs
// mounted over the folder in the private mount namespace the test programs enter at their start
// (see ReadOnlyFolder.h), filled once the test has put there what it needs. Anyone else cannot
// mount one: active() is false, and FileSizeLimit stands in for a full disk. Header-only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vorlix::test {

class FullDisk {
  public:
    explicit FullDisk(const QString& folder) : folder_(QFile::encodeName(folder)) {
        mounted_ = ::geteuid() == 0 &&
                   ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    }
    ~FullDisk() {
        if (mounted_) {
            ::umount2(folder_.constData(), MNT_DETACH);
        }
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool active() const { return mounted_; }

    // Takes the room that is left with a file named `name`; true once a write found none.
    bool fill(const char* name = "filler") const {
        const QByteArray path = folder_ + '/' + name;
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return false;
        }
        const QByteArray block(4096, 'f');
        bool full = false;
        while (true) {
            if (::write(descriptor, block.constData(), static_cast<size_t>(block.size())) < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        ::close(descriptor);
        return full;
    }

  private:
    QByteArray folder_;
    bool mounted_ = false;
};

} // namespace vorlix::test
