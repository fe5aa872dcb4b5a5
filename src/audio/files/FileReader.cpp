#include "audio/files/FileReader.h"

#include "audio/files/FileStream.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vorlix::audio {

FileReader::FileReader(bool mayWait) : mayWait_(mayWait), thread_([this] { run(); }) {}

FileReader::~FileReader() {
    stop_.store(true, std::memory_order_release);
    wakeUp_.notify();
    thread_.join();
}

void FileReader::add(std::shared_ptr<FileStream> stream) {
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(stream));
    }
    wakeUp_.notify();
}

void FileReader::run() {
    using namespace std::chrono_literals;
    // Each stream with its fill level read once: the render thread drains rings while
    // this sorts, and a key that moves during a sort breaks the sort itself.
    std::vector<std::pair<int, std::shared_ptr<FileStream>>> active;
    while (!stop_.load(std::memory_order_acquire)) {
        bool anyStreams = false;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(streams_, [](const auto& s) { return s->isAbandoned() || s->isDecodeFinished(); });
            for (const auto& stream : streams_) {
                active.emplace_back(stream->bufferedFrames(), stream);
            }
            anyStreams = !streams_.empty();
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
            // Streams signal when they run low, are promoted or let go; new streams and
            // the end signal too. The timeouts are a safety net, not a poll.
            wakeUp_.waitFor(anyStreams && !mayWait_ ? 500ms : 5s);
        }
    }
}

} // namespace vorlix::audio
