/*
 * Runs one background thread that decodes ahead for every registered FileStream. Each pass drops
 * streams that are abandoned or fully decoded and copies the list under the mutex. It then decodes
 * outside the lock, emptiest ring first, for the streams that want frames. A pass that did no work
 * sleeps until add() or wake() sets woken_, or a short timeout passes. The destructor sets stop_
 * and joins, so the thread ends at its next check.
 */
#include "audio/FileReader.h"

#include "audio/FileStream.h"

#include <algorithm>
#include <chrono>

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

void FileReader::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void FileReader::run() {
    using namespace std::chrono_literals;
    std::vector<std::shared_ptr<FileStream>> active;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            std::erase_if(streams_, [](const auto& s) { return s->isAbandoned() || s->isDecodeFinished(); });
            // A copy, so decoding runs without the mutex and add() or wake() never wait on a
            // decode.
            active = streams_;
        }
        // The emptiest rings first: they are closest to running dry.
        std::sort(active.begin(), active.end(),
                  [](const auto& a, const auto& b) { return a->bufferedFrames() < b->bufferedFrames(); });
        bool worked = false;
        for (const auto& stream : active) {
            if (stream->framesWanted() > 0) {
                worked = stream->decodeMore() > 0 || worked;
                // A stream that has just finished counts as work, so the next pass comes at once
                // and erases it.
                worked = worked || stream->isDecodeFinished();
            }
        }
        active.clear();
        if (!worked) {
            std::unique_lock lock(mutex_);
            // Sleeps 1000 ms when nothing is registered; otherwise 1 ms with mayWait_ set, 2 ms
            // without.
            const auto idle = streams_.empty() ? 1000ms : (mayWait_ ? 1ms : 2ms);
            wakeUp_.wait_for(lock, idle, [this] { return stop_ || woken_; });
            // A wake that came while decoding ends this wait at once; clearing it here means it
            // counts only once.
            woken_ = false;
        }
    }
}

} // namespace vorlix::audio
