#pragma once

#include "audio/graph/Realtime.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix::audio {

class FileStream;

// The engine's disk thread: keeps every scheduled file stream's ring topped up. It
// sleeps until a stream asks for more (see FileStream), so an idle engine costs no
// wake-ups.
class FileReader {
  public:
    explicit FileReader(bool mayWait);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    void add(std::shared_ptr<FileStream> stream);
    // Any thread, the render thread included: asks the reader to look at its streams now.
    void wake() noexcept { wakeUp_.notify(); }
    WakeSignal& wakeSignal() noexcept { return wakeUp_; }

  private:
    void run();

    bool mayWait_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<FileStream>> streams_;
    std::atomic<bool> stop_{false};
    WakeSignal wakeUp_;
    std::thread thread_;
};

// What keeps a reader for the streams its players schedule: the engine they are attached to.
class FileReaderOwner {
  public:
    // Made on first use.
    virtual FileReader& fileReader() = 0;

  protected:
    ~FileReaderOwner() = default;
};

} // namespace vorlix::audio
