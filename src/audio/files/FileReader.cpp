#include "audio/files/FileReader.h"

#include "audio/files/FileStream.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vorlix::audio {

FileReader::FileReader(bool mayWait) : mayWait_(mayWait), thread_([this] { run(); }) {}

FileReader::~FileReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
}

void FileReader::add(std::shared_ptr<FileStream> stream) {
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(stream));
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void FileReader::wake() noexcept {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void FileReader::run() {
    using namespace std::chrono_literals;
    // Each stream with its fill level read once: the render thread drains rings while
    // this sorts, and a key that moves during a sort breaks the sort itself.
    std::vector<std::pair<int, std::shared_ptr<FileStream>>> active;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            std::erase_if(streams_, [](const auto& s) { return s->isAbandoned() || s->isDecodeFinished(); });
            for (const auto& stream : streams_) {
                active.emplace_back(stream->bufferedFrames(), stream);
            }
        }
        // The emptiest rings first: they are closest to running dry.
        std::sort(active.begin(), active.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        bool worked = false;
        for (const auto& entry : active) {
            const std::shared_ptr<FileStream>& stream = entry.second;
            if (stream->framesWanted() > 0) {
                worked = stream->decodeMore() > 0 || worked;
                worked = worked || stream->isDecodeFinished();
            }
        }
        active.clear();
        if (!worked) {
            std::unique_lock lock(mutex_);
            const auto idle = streams_.empty() ? 1000ms : (mayWait_ ? 1ms : 2ms);
            wakeUp_.wait_for(lock, idle, [this] { return stop_ || woken_; });
            woken_ = false;
        }
    }
}

} // namespace vorlix::audio
