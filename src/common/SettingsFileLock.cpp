#include "common/SettingsFileLock.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vorlix {

namespace {

// The holder's record as QLockFile writes it: process id, program, host, machine and boot ids, one
// a line. QLockFile's writers take a lock file naming a process that has ended at once, so a
// desk killed while it holds the lock keeps none of them waiting.
const QByteArray& lockHolderRecord() {
    static const QByteArray record = [] {
        QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
        if (program.endsWith(" (deleted)")) {
            program.chop(10);
        }
        return QByteArray::number(::getpid()) + '\n' +
               QFileInfo(QFile::decodeName(program)).fileName().toUtf8() + '\n' +
               QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
               QSysInfo::bootUniqueId() + '\n';
    }();
    return record;
}

// Whether a lock file's record names a process of this machine that lives.
bool namesALiveProcess(const QByteArray& record) {
    const QList<QByteArray> lines = record.split('\n');
    bool number = false;
    const qlonglong process = lines.value(0).toLongLong(&number);
    if (!number || process <= 0 || process > INT_MAX) {
        return false;
    }
    const QByteArray host = lines.value(2);
    if (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

QByteArray recordIn(int descriptor) {
    char bytes[512];
    const ssize_t read = ::pread(descriptor, bytes, sizeof bytes, 0);
    return read > 0 ? QByteArray(bytes, read) : QByteArray();
}

bool madeMoments(const struct stat& status) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = (qint64(now.tv_sec) - status.st_mtim.tv_sec) * 1000 +
                       (now.tv_nsec - status.st_mtim.tv_nsec) / 1'000'000;
    return age > -settingsLockSettleMs && age < settingsLockSettleMs;
}

bool sameLockFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

SettingsFileLock::SettingsFileLock(QString lockPath) : path_(QFile::encodeName(lockPath)) {}

SettingsFileLock::~SettingsFileLock() {
    release();
}

SettingsFileLock::Attempt SettingsFileLock::fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    return Attempt::failed;
}

SettingsFileLock::Attempt SettingsFileLock::tryTake() {
    release();
    // A lock file removed between its opening and its lock is tried again at once, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool made = true;
        int descriptor = ::open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            descriptor = ::open(path_.constData(), O_RDWR | O_CLOEXEC);
            if (descriptor < 0 && (errno == EACCES || errno == EROFS)) {
                descriptor = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
            }
            if (descriptor < 0 && errno == ENOENT) {
                continue;
            }
        }
        if (descriptor < 0) {
            return fail(errno);
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0) {
            const int error = errno;
            ::close(descriptor);
            return fail(error);
        }
        const QByteArray record = made ? QByteArray() : recordIn(descriptor);
        // Not even tried: a lock that QLockFile has just made and is about to take would be lost
        // to it, which then writes all the same.
        if (!made && record.isEmpty() && madeMoments(opened)) {
            ::close(descriptor);
            return Attempt::held;
        }
        // On a file system without locks, the file made here keeps QLockFile's writers out, as
        // theirs would.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || !made)) {
            ::close(descriptor);
            return Attempt::held;
        }
        if (!made && namesALiveProcess(record)) {
            // QLockFile lets go of its lock a moment before it removes the file.
            const bool sameAsBefore = settlingSince_.isValid() && settlingDevice_ == opened.st_dev &&
                                      settlingInode_ == opened.st_ino;
            if (!sameAsBefore) {
                settlingDevice_ = opened.st_dev;
                settlingInode_ = opened.st_ino;
                settlingSince_.start();
            }
            if (!settlingSince_.hasExpired(settingsLockSettleMs)) {
                ::close(descriptor);
                return Attempt::held;
            }
        }
        struct stat named {};
        if (::stat(path_.constData(), &named) != 0 || !sameLockFile(opened, named)) {
            ::close(descriptor);
            continue;
        }
        // The record is QLockFile's courtesy; a lock file this process may not write goes without.
        if (::ftruncate(descriptor, 0) == 0) {
            const QByteArray& holder = lockHolderRecord();
            [[maybe_unused]] const ssize_t written =
                ::pwrite(descriptor, holder.constData(), holder.size(), 0);
        }
        descriptor_ = descriptor;
        settlingSince_.invalidate();
        return Attempt::taken;
    }
    return Attempt::held;
}

void SettingsFileLock::release() {
    if (descriptor_ < 0) {
        return;
    }
    // The name goes while the lock is held, so that no one takes a file that is no longer there.
    struct stat opened {};
    struct stat named {};
    if (::fstat(descriptor_, &opened) == 0 && ::stat(path_.constData(), &named) == 0 &&
        sameLockFile(opened, named)) {
        ::unlink(path_.constData());
    }
    ::close(std::exchange(descriptor_, -1));
}

} // namespace vorlix
