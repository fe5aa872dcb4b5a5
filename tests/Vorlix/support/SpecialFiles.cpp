/*
 * Makes special files with POSIX calls: a named pipe through mkfifo, and a socket file by binding
 * a Unix socket to the path. FifoRescuer's thread tries every 20 ms to open a pipe's write end,
 * which succeeds only while a reader waits.
 */
#include "Vorlix/support/SpecialFiles.h"

#include <QFile>

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlix::test {

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool makeSocketFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The path and its terminating zero, which comes from the zeroed address, must fit in
    // sun_path; a longer path fails rather than being cut.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        return false;
    }
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

FifoRescuer::FifoRescuer(const QString& path) {
    watcher_ = std::thread([this, name = QFile::encodeName(path)] {
        while (!stop_.load()) {
            // Succeeds only while a reader has the pipe open.
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                rescued_.store(true);
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoRescuer::~FifoRescuer() {
    stop_.store(true);
    watcher_.join();
}

} // namespace vorlix::test
