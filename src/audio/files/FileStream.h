#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/Realtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlix::audio {

class AudioFile;
class AudioFileDecoder;

// One scheduled file segment on its way from disk to a player: the reader
// thread decodes into a bounded ring, the render thread plays from it. Memory
// stays the same whatever the file's length.
//
// The ring operations are inline and decoding is virtual, so code that only
// plays streams (the render path, the reader loop) does not link the decoders.
class FileStream {
  public:
    static constexpr int kCapacityFrames = 32768; // about 0.74 s
    static constexpr int kPrefillFrames = 4096; // decoded early for every stream, so playback starts at once
    // The reader sleeps until a playing ring is half empty and then fills it in one go
    // while the other half, 0.37 s, plays.
    static constexpr int kRefillBelowFrames = kCapacityFrames / 2;

    // `reader` is woken whenever the stream wants decoding (null: nobody to wake).
    FileStream(std::shared_ptr<const AudioFile> file, FrameCount startFrame, FrameCount frameCount,
               bool mayWait, WakeSignal* reader = nullptr);
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // --- render thread ---
    // Copies up to `frames` decoded frames to destination[c] + offset; returns how many.
    int read(float* const* destination, int offset, int frames) noexcept {
        const std::uint64_t readAt = readIndex_.load(std::memory_order_relaxed);
        const std::uint64_t available = writeIndex_.load(std::memory_order_acquire) - readAt;
        const int count =
            static_cast<int>(std::min<std::uint64_t>(available, static_cast<std::uint64_t>(frames)));
        const auto start = static_cast<std::size_t>(readAt & kMask);
        const int firstPart = std::min(count, static_cast<int>(kCapacityFrames - start));
        std::copy_n(left_.data() + start, firstPart, destination[0] + offset);
        std::copy_n(right_.data() + start, firstPart, destination[1] + offset);
        if (count > firstPart) {
            std::copy_n(left_.data(), count - firstPart, destination[0] + offset + firstPart);
            std::copy_n(right_.data(), count - firstPart, destination[1] + offset + firstPart);
        }
        readIndex_.store(readAt + static_cast<std::uint64_t>(count), std::memory_order_release);
        if (available - static_cast<std::uint64_t>(count) < kRefillBelowFrames && !isDecodeFinished()) {
            wakeReader();
        }
        return count;
    }
    // Decoding has ended and every decoded frame has been read.
    bool isExhausted() const noexcept {
        const bool finished = decodeFinished_.load(std::memory_order_acquire);
        return finished &&
               readIndex_.load(std::memory_order_relaxed) == writeIndex_.load(std::memory_order_acquire);
    }
    // At least one frame was decoded.
    bool hasDecodedAudio() const noexcept { return writeIndex_.load(std::memory_order_acquire) > 0; }
    // The decoder has reached the end of the segment: the rest is in the ring.
    bool isReadAheadComplete() const noexcept { return decodeFinished_.load(std::memory_order_acquire); }
    // Lets the reader fill the whole ring instead of the prefill only.
    void allowFullReadAhead() noexcept {
        if (!fullReadAhead_.exchange(true, std::memory_order_relaxed)) {
            wakeReader();
        }
    }
    // The player has let go of the stream; the reader drops it.
    void abandon() noexcept {
        abandoned_.store(true, std::memory_order_release);
        wakeReader();
    }
    // Asks the reader to look at its streams now.
    void wakeReader() noexcept {
        if (reader_ != nullptr) {
            reader_->notify();
        }
    }
    // Offline rendering only: waits until frames arrive or decoding ends. False on timeout.
    bool waitForData() noexcept {
        std::unique_lock lock(waitMutex_);
        return dataArrived_.wait_for(lock, std::chrono::seconds(10),
                                     [this] { return bufferedFrames() > 0 || isDecodeFinished(); });
    }

    // --- reader thread ---
    bool isAbandoned() const { return abandoned_.load(std::memory_order_acquire); }
    bool isDecodeFinished() const noexcept { return decodeFinished_.load(std::memory_order_acquire); }
    // Frames the reader should decode now (0 when the ring holds enough).
    int framesWanted() const {
        if (isAbandoned() || isDecodeFinished()) {
            return 0;
        }
        const int limit = fullReadAhead_.load(std::memory_order_relaxed) ? kCapacityFrames : kPrefillFrames;
        return std::max(0, limit - bufferedFrames());
    }
    // Decodes one chunk into the ring; returns the frames added.
    virtual int decodeMore();
    int bufferedFrames() const noexcept {
        return static_cast<int>(writeIndex_.load(std::memory_order_acquire) -
                                readIndex_.load(std::memory_order_acquire));
    }

  private:
    static constexpr std::uint64_t kMask = kCapacityFrames - 1;
    static_assert((kCapacityFrames & (kCapacityFrames - 1)) == 0);

    void finishDecoding();

    std::shared_ptr<const AudioFile> file_;
    FrameCount startFrame_;
    FrameCount frameCount_;
    bool mayWait_;
    WakeSignal* reader_;
    std::unique_ptr<AudioFileDecoder> decoder_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    std::atomic<bool> decodeFinished_{false};
    std::atomic<bool> fullReadAhead_{false};
    std::atomic<bool> abandoned_{false};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    bool opened_ = false;
    std::mutex waitMutex_;
    std::condition_variable dataArrived_;
};

} // namespace vorlix::audio
