#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix::audio {

class FileStream;

// The engine's disk thread: keeps every scheduled file stream's ring topped up.
class FileReader {
  public:
    explicit FileReader(bool mayWait);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    void add(std::shared_ptr<FileStream> stream);
    // Asks the reader to look at its streams now rather than at its next poll.
    void wake() noexcept;

  private:
    void run();

    bool mayWait_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<std::shared_ptr<FileStream>> streams_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
};

} // namespace vorlix::audio
