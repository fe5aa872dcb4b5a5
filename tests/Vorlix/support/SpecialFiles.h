#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace vorlix::test {

// Makes a named pipe, or a Unix socket file, at `path`.
bool makeFifo(const QString& path);
bool makeSocketFile(const QString& path);

// Watches a named pipe: whenever someone has opened it for reading (and would wait there for a
// writer that never comes), it opens and closes the writing end, so the reader sees the end of the
// file. A test that finds it rescued someone knows the pipe was opened, and is not left hanging.
class FifoRescuer {
  public:
    explicit FifoRescuer(const QString& path);
    ~FifoRescuer();
    FifoRescuer(const FifoRescuer&) = delete;
    FifoRescuer& operator=(const FifoRescuer&) = delete;

    bool rescued() const { return rescued_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> rescued_{false};
    std::thread watcher_;
};

} // namespace vorlix::test
