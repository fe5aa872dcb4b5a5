#pragma once

#include "audio/graph/AudioBuffer.h"
#include "audio/graph/AudioNode.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vorlix::audio {

class AudioFile;
class FileStream;
class ScheduledItem;

enum class CompletionReason {
    Consumed, // the player took all of the item's audio
    Dropped,  // stop() or reset() removed it first
    Empty,    // it ended without a frame to give: its file could not be read or holds no audio
};

enum class CompletionTiming {
    // When the item's last frame has been rendered.
    DataRendered,
    // As soon as the item plays and all of its audio is read ahead: at once for
    // buffers, near the end for streamed files. Leaves time to schedule the next
    // item, so loops rescheduled from their completion play without a gap.
    DataConsumed,
};

using Completion = std::function<void(CompletionReason)>;

// Plays a queue of buffers and file segments back to back, frame-exact. Items
// scheduled while others are queued wait their turn; the same buffer may be
// queued many times. Each item's completion runs exactly once, on the main
// thread, with the reason it ended.
class PlayerNode : public AudioNode {
  public:
    PlayerNode();
    ~PlayerNode() override;

    int maximumInputBuses() const override { return 0; }

    // Buffers and files of any rate and channel count are converted to the graph's
    // format. startFrame and frameCount count the file's own frames; a frameCount
    // below 0 plays to the end. Return false (and never call the completion) when
    // the player is not attached to a running engine or there is nothing to play.
    bool scheduleBuffer(std::shared_ptr<const AudioBuffer> buffer, Completion completion = {},
                        CompletionTiming timing = CompletionTiming::DataRendered);
    bool scheduleFile(std::shared_ptr<const AudioFile> file, Completion completion = {},
                      CompletionTiming timing = CompletionTiming::DataRendered);
    bool scheduleSegment(std::shared_ptr<const AudioFile> file, FrameCount startFrame, FrameCount frameCount,
                         Completion completion = {},
                         CompletionTiming timing = CompletionTiming::DataRendered);

    // Starts or resumes playback. Does nothing and returns false when the engine is not running.
    bool play();
    // Holds the queue and the position; play() continues from the same frame.
    void pause();
    // Drops everything queued and stops.
    void stop();
    // Drops everything queued; a playing player keeps playing what comes next.
    void reset();
    bool isPlaying() const { return isAttached() && playing_.load(std::memory_order_relaxed); }

    // At most `limit` items may be queued (the one playing included). An item
    // scheduled beyond that replaces the last one waiting, so the latest request
    // always plays and the one playing is never cut; with nothing waiting (a limit
    // of 1) the new item is dropped at once. 0, the default, means no limit.
    void setQueueLimit(int limit) { queueLimit_.store(limit < 0 ? 0 : limit, std::memory_order_relaxed); }
    int queueLimit() const { return queueLimit_.load(std::memory_order_relaxed); }

    // Frames of queued audio played since the last stop() or reset().
    FrameCount renderedFrames() const { return renderedFrames_.load(std::memory_order_relaxed); }
    // Items scheduled and not yet finished or dropped.
    int queuedItemCount() const { return queuedItems_.load(std::memory_order_acquire); }

  protected:
    void render(const NodeInputs& inputs, float* const* output, int frames) noexcept override;
    void detachFromEngine() override;

  private:
    friend class ScheduledItem;

    static bool acceptsSchedules(const NodeHost* owner);
    bool enqueue(ScheduledItem* item);
    // Render thread (dropAll() also on the main thread while nothing renders).
    void appendItem(ScheduledItem* item) noexcept;
    // Makes room in a full queue; false when nothing waits behind the one playing.
    bool dropLastWaiting() noexcept;
    void dropItem(ScheduledItem* item) noexcept;
    void dropAll() noexcept;
    void finishHead(CompletionReason reason) noexcept;
    void updateReadAhead() noexcept;

    std::atomic<bool> playing_{false}; // main thread, but a detach clears it where it renders
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<int> queuedItems_{0};
    std::atomic<int> queueLimit_{0};
    std::atomic<FrameCount> renderedFrames_{0};
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<FrameCount>::is_always_lock_free);
    // Render thread.
    bool renderPlaying_ = false;
    ScheduledItem* head_ = nullptr;
    ScheduledItem* tail_ = nullptr;
    int renderQueueLength_ = 0;
    bool playedLastBlock_ = false;
};

} // namespace vorlix::audio
