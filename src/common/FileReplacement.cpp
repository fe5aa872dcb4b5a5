#include "common/FileReplacement.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vorlix {

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

mode_t modeOf(QFileDevice::Permissions permissions) {
    mode_t mode = 0;
    // Qt names the owner's bits twice ("Owner" and "User"); on this system they are the same.
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteUser, S_IWUSR},  {QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},  {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},   {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto& [permission, bit] : bits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode;
}

// The process's file mode mask, read without changing it (umask() would, for every thread).
mode_t fileModeMask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return static_cast<mode_t>(mask);
                }
            }
        }
    }
    return S_IWGRP | S_IWOTH;
}

// The folder's entry for the rename reaches the disk too; a failure here loses nothing that
// was asked, so it is not reported.
void syncFolder(const QByteArray& filePath) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(filePath)).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void letWritePastTheLimitFail(int) {}

// A temporary file is ".<name>.replacing~" and six letters or digits (mkostemp's), in the folder
// of the file it replaces.
constexpr char temporaryTag[] = ".replacing~";
constexpr int temporaryUniqueLength = 6;

QByteArray temporaryPrefix(const QString& path) {
    const QFileInfo file(path);
    return QFile::encodeName(file.path()) + "/." + QFile::encodeName(file.fileName()) + temporaryTag;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether someone holds the lock of the regular file `name` in the folder; false when there is
// no such file. A file whose lock cannot be tried counts as held: it is never removed.
bool heldByItsWriter(int folder, const char* name) {
    const int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno != ENOENT;
    }
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return held;
}

// Removes the regular file `name` unless someone holds its lock, or that of the file `owner` it
// belongs to; a file whose lock cannot be tried counts as held. errno says why a removal failed.
FileReplacement::Removal removeNamedUnlessHeld(int folder, const char* name, const char* owner) {
    using Removal = FileReplacement::Removal;
    const int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno == ENOENT || errno == ELOOP ? Removal::none : Removal::held;
    }
    Removal removal = Removal::held;
    struct stat opened {};
    struct stat named {};
    // The lock is kept until the name is gone, so that no writer takes the file meanwhile.
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        removal = Removal::none;
    } else if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
               (owner == nullptr || !heldByItsWriter(folder, owner))) {
        if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named)) {
            removal = Removal::none;
        } else {
            removal = ::unlinkat(folder, name, 0) == 0 ? Removal::removed : Removal::failed;
        }
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return removal;
}

qint64 millisecondsOf(const timespec& time) {
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// Gives the new file a modification time at least a millisecond past the replaced file's, so
// that a reader comparing size and time to the millisecond does not take it for the old one.
bool newerThanReplaced(int descriptor, const QByteArray& target) {
    struct stat replaced {};
    if (::stat(target.constData(), &replaced) != 0) {
        return true;
    }
    struct stat written {};
    if (::fstat(descriptor, &written) != 0) {
        return false;
    }
    if (millisecondsOf(written.st_mtim) > millisecondsOf(replaced.st_mtim)) {
        return true;
    }
    const qint64 later = millisecondsOf(replaced.st_mtim) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(later / 1000), long(later % 1000) * 1'000'000}};
    return ::futimens(descriptor, times) == 0;
}

} // namespace

FileReplacement::FileReplacement(QString path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() {
    discard();
}

bool FileReplacement::fail(const QString& reason) {
    discard();
    error_ = reason;
    return false;
}

void FileReplacement::takePermissions(std::optional<QFileDevice::Permissions> permissions) {
    if (permissions) {
        mode_ = modeOf(*permissions);
    } else if (struct stat existing{}; ::stat(QFile::encodeName(path_).constData(), &existing) == 0) {
        mode_ = existing.st_mode & 07777;
    } else {
        mode_ = 0666 & ~fileModeMask();
    }
}

bool FileReplacement::open(std::optional<QFileDevice::Permissions> permissions) {
    discard();
    error_.clear();
    takePermissions(permissions);
    removeLeftovers(path_);
    // A sweep of another writer may take the new file between its making and its lock; the
    // next name is then tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        temporaryPath_ = temporaryPrefix(path_) + QByteArray(temporaryUniqueLength, 'X');
        descriptor_ = ::mkostemp(temporaryPath_.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            const int error = errno;
            temporaryPath_.clear();
            return fail(systemReason(error));
        }
        lockDescriptor_ = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
        if (lockDescriptor_ < 0) {
            return fail(systemReason(errno));
        }
        if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) == 0) {
            struct stat opened {};
            struct stat named {};
            if (::fstat(descriptor_, &opened) == 0 && ::stat(temporaryPath_.constData(), &named) == 0 &&
                sameFile(opened, named)) {
                return true;
            }
        } else if (errno != EWOULDBLOCK) {
            // A file system without locks: no sweep can take the file either.
            return true;
        }
        ::close(std::exchange(descriptor_, -1));
        ::close(std::exchange(lockDescriptor_, -1));
        temporaryPath_.clear();
    }
    return fail(QStringLiteral("No temporary file could be kept beside the file."));
}

QStringList FileReplacement::removeLeftovers(const QString& path) {
    const QByteArray prefix = temporaryPrefix(path);
    const qsizetype slash = prefix.lastIndexOf('/');
    const QByteArray stem = prefix.mid(slash + 1);
    const int folder = ::open(prefix.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return {};
    }
    QList<QByteArray> names;
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith(stem)) {
                names << name;
            }
        }
        ::closedir(listing);
    } else if (listed >= 0) {
        ::close(listed);
    }
    QStringList removed;
    for (const QByteArray& name : std::as_const(names)) {
        const QByteArray unique = name.mid(stem.size());
        const bool uniquePart =
            unique.size() >= temporaryUniqueLength &&
            std::all_of(unique.begin(), unique.begin() + temporaryUniqueLength, [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        if (!uniquePart ||
            (unique.size() > temporaryUniqueLength && unique.at(temporaryUniqueLength) != '.')) {
            continue;
        }
        const QByteArray owner = stem + unique.left(temporaryUniqueLength);
        if (removeNamedUnlessHeld(folder, name.constData(), name == owner ? nullptr : owner.constData()) ==
            Removal::removed) {
            removed << QFile::decodeName(name);
        }
    }
    ::close(folder);
    return removed;
}

FileReplacement::Removal FileReplacement::removeUnlessHeld(const QString& path, const QString& owner,
                                                           QString* errorText) {
    const QFileInfo file(path);
    const int folder = ::open(QFile::encodeName(file.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno == ENOENT ? Removal::none : Removal::held;
    }
    const QByteArray name = QFile::encodeName(file.fileName());
    const QByteArray ownerName = QFile::encodeName(QFileInfo(owner).fileName());
    // A file is its own owner: its lock is the one tried.
    const Removal removal = removeNamedUnlessHeld(
        folder, name.constData(), owner.isEmpty() || ownerName == name ? nullptr : ownerName.constData());
    const int error = errno;
    ::close(folder);
    if (removal == Removal::failed && errorText != nullptr) {
        *errorText = systemReason(error);
    }
    return removal;
}

bool FileReplacement::adopt(const QString& writtenPath, std::optional<QFileDevice::Permissions> permissions) {
    discard();
    error_.clear();
    takePermissions(permissions);
    temporaryPath_ = QFile::encodeName(writtenPath);
    descriptor_ = ::open(temporaryPath_.constData(), O_RDWR | O_CLOEXEC);
    if (descriptor_ < 0) {
        return fail(systemReason(errno));
    }
    return true;
}

bool FileReplacement::write(const char* data, qint64 size) {
    if (descriptor_ < 0) {
        return fail(error_.isEmpty() ? QStringLiteral("The file is not open for writing.") : error_);
    }
    // A short write is followed by another, which fails with the reason (no space, too large).
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(systemReason(errno));
        }
        if (written == 0) {
            return fail(systemReason(EIO));
        }
        data += written;
        size -= written;
    }
    return true;
}

bool FileReplacement::commit() {
    if (descriptor_ < 0) {
        return fail(error_.isEmpty() ? QStringLiteral("The file is not open for writing.") : error_);
    }
    const QByteArray target = QFile::encodeName(path_);
    if (::fchmod(descriptor_, mode_) != 0 || !newerThanReplaced(descriptor_, target) ||
        ::fsync(descriptor_) != 0) {
        return fail(systemReason(errno));
    }
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0 && errno != EINTR) {
        return fail(systemReason(errno));
    }
    if (::rename(temporaryPath_.constData(), target.constData()) != 0) {
        return fail(systemReason(errno));
    }
    temporaryPath_.clear();
    discard();
    syncFolder(target);
    return true;
}

QString FileReplacement::release() {
    if (descriptor_ < 0) {
        fail(error_.isEmpty() ? QStringLiteral("The file is not open for writing.") : error_);
        return {};
    }
    if (::close(std::exchange(descriptor_, -1)) != 0 && errno != EINTR) {
        fail(systemReason(errno));
        return {};
    }
    const QString name = QFile::decodeName(std::exchange(temporaryPath_, {}));
    discard();
    return name;
}

void FileReplacement::discard() {
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
    if (!temporaryPath_.isEmpty()) {
        ::unlink(temporaryPath_.constData());
        temporaryPath_.clear();
    }
    // The lock goes last, once the name is gone or no longer the temporary's.
    if (lockDescriptor_ >= 0) {
        ::close(std::exchange(lockDescriptor_, -1));
    }
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* errorText,
                 std::optional<QFileDevice::Permissions> permissions) {
    FileReplacement file(path);
    if (file.open(permissions) && file.write(bytes) && file.commit()) {
        return true;
    }
    if (errorText != nullptr) {
        *errorText = file.errorString();
    }
    return false;
}

void catchFileSizeLimitSignal() {
    struct sigaction action {};
    action.sa_handler = letWritePastTheLimitFail;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace vorlix
