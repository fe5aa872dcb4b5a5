/*
 * Items are scheduled on the calling thread and played on the render thread. scheduleBuffer()
 * wraps a buffer in a ScheduledItem, and enqueue() posts appendItem() to the host, so the
 * head_–tail_ list is changed only by posted tasks, by render(), or by detachFromEngine(). play(),
 * pause(), stop() and reset() also post their render-side effects. Each finished or dropped item
 * carries its CompletionReason and goes to the host's retire().
 */
#include "audio/nodes/PlayerNode.h"

#include "audio/files/AudioFileDecoder.h"
#include "audio/graph/SampleBounds.h"
#include "audio/nodes/ScheduledItem.h"

#include <algorithm>

namespace vorlix::audio {

PlayerNode::PlayerNode() = default;

PlayerNode::~PlayerNode() {
    detachFromEngine();
}

bool PlayerNode::scheduleBuffer(std::shared_ptr<const AudioBuffer> buffer, Completion completion,
                                CompletionTiming timing) {
    NodeHost* owner = host();
    // Returns false on a detached or stopped engine or an empty buffer, and no item is made, so
    // the completion is never called.
    if (!acceptsSchedules(owner) || !buffer || buffer->frameCount() == 0 || buffer->channelCount() == 0) {
        return false;
    }
    if (!buffer->isStandardFormat()) {
        // Conversion happens before queuing, so render() only copies samples in the graph's
        // format.
        buffer = std::make_shared<const AudioBuffer>(convertToStandardFormat(*buffer));
    }
    auto* item = new ScheduledItem(*this, *owner, std::move(completion), timing);
    item->buffer = std::move(buffer);
    return enqueue(item);
}

bool PlayerNode::acceptsSchedules(const NodeHost* owner) {
    // An engine that does not render would keep whatever is queued for good.
    return owner != nullptr && owner->isRunning();
}

bool PlayerNode::enqueue(ScheduledItem* item) {
    // The count rises before the post, so queuedItemCount() already includes an item still on its
    // way to the render thread.
    queuedItems_.fetch_add(1, std::memory_order_acq_rel);
    item->host.post([this, item] { appendItem(item); });
    return true;
}

bool PlayerNode::play() {
    NodeHost* owner = host();
    if (owner == nullptr || !owner->isRunning()) {
        return false;
    }
    // playing_ answers isPlaying() at once, while renderPlaying_ changes only when the posted task
    // runs.
    playing_.store(true, std::memory_order_relaxed);
    owner->post([this] { renderPlaying_ = true; });
    return true;
}

void PlayerNode::pause() {
    playing_.store(false, std::memory_order_relaxed);
    if (NodeHost* owner = host()) {
        owner->post([this] { renderPlaying_ = false; });
    }
}

void PlayerNode::stop() {
    playing_.store(false, std::memory_order_relaxed);
    if (NodeHost* owner = host()) {
        // Stopping and dropping run in one posted task, so no block renders between them.
        owner->post([this] {
            renderPlaying_ = false;
            dropAll();
        });
    }
}

void PlayerNode::reset() {
    if (NodeHost* owner = host()) {
        owner->post([this] { dropAll(); });
    }
}

void PlayerNode::detachFromEngine() {
    // Only called while nothing renders.
    dropAll();
    playing_.store(false, std::memory_order_relaxed);
    renderPlaying_ = false;
}

void PlayerNode::appendItem(ScheduledItem* item) noexcept {
    const int limit = queueLimit_.load(std::memory_order_relaxed);
    // With a limit of 3 and 3 queued, the last waiting item is dropped and the new one appended,
    // so the length stays 3. With a limit of 1, head_ equals tail_ and the new item itself is
    // dropped.
    if (limit > 0 && renderQueueLength_ >= limit && !dropLastWaiting()) {
        dropItem(item);
        return;
    }
    ++renderQueueLength_;
    if (tail_ != nullptr) {
        tail_->next = item;
    } else {
        head_ = item;
    }
    tail_ = item;
    updateReadAhead();
}

bool PlayerNode::dropLastWaiting() noexcept {
    if (head_ == tail_) {
        return false; // only the one playing: it is never cut
    }
    // The walk is bounded by the queue limit.
    ScheduledItem* before = head_;
    while (before->next != tail_) {
        before = before->next;
    }
    ScheduledItem* dropped = tail_;
    before->next = nullptr;
    tail_ = before;
    --renderQueueLength_;
    dropItem(dropped);
    return true;
}

void PlayerNode::dropItem(ScheduledItem* item) noexcept {
    item->reason = CompletionReason::Dropped;
    if (item->stream) {
        item->stream->abandon();
    }
    // The item is handed back to the host rather than deleted here.
    item->host.retire(item);
}

void PlayerNode::updateReadAhead() noexcept {
    // The playing item and the one after it may fill their whole ring; later ones only prefill.
    int position = 0;
    // Runs after every append and head change, so the item that becomes second gets full
    // read-ahead.
    for (ScheduledItem* item = head_; item != nullptr && position < 2; item = item->next, ++position) {
        if (item->stream) {
            item->stream->allowFullReadAhead();
        }
    }
}

void PlayerNode::dropAll() noexcept {
    while (head_ != nullptr) {
        finishHead(CompletionReason::Dropped);
    }
    // Matches renderedFrames(), which counts from the last stop() or reset().
    renderedFrames_.store(0, std::memory_order_relaxed);
}

void PlayerNode::finishHead(CompletionReason reason) noexcept {
    ScheduledItem* item = head_;
    head_ = item->next;
    --renderQueueLength_;
    if (head_ == nullptr) {
        // Clearing tail_ when the list empties lets appendItem() start a new list from head_.
        tail_ = nullptr;
    }
    item->next = nullptr;
    item->reason = reason;
    if (item->stream) {
        item->stream->abandon();
    }
    item->host.retire(item);
    updateReadAhead();
}

void PlayerNode::render(const NodeInputs&, float* const* output, int frames) noexcept {
    // Anything not written below stays silent, whether the player is paused, the queue is empty or
    // a stream is behind.
    std::fill_n(output[0], frames, 0.0f);
    std::fill_n(output[1], frames, 0.0f);
    if (!playedLastBlock_) {
        snapOutputGain();
    }
    // playedLastBlock_ is set again below only if this block writes a queued frame.
    playedLastBlock_ = false;
    if (!renderPlaying_) {
        return;
    }
    int written = 0;
    while (written < frames && head_ != nullptr) {
        ScheduledItem* item = head_;
        // The DataConsumed notice is sent once per item, as soon as its read-ahead completes, by
        // retiring item->notice.
        if (item->timing == CompletionTiming::DataConsumed && !item->noticeSent &&
            item->readAheadComplete()) {
            item->noticeSent = true;
            item->host.retire(&item->notice);
        }
        int count = 0;
        bool finished = false;
        if (item->buffer) {
            const AudioBuffer& buffer = *item->buffer;
            // count is limited by the room left in the block and the frames left in the item. A
            // 512-frame block with 200 written and a 1000-frame buffer at position 900 takes 100
            // frames, finishes the item, and the next item fills from frame 300.
            count = static_cast<int>(
                std::min<FrameCount>(frames - written, buffer.frameCount() - item->position));
            const auto offset = static_cast<std::size_t>(item->position);
            for (int channel = 0; channel < kChannelCount; ++channel) {
                // Copied samples are limited to ±kSourceSampleLimit, and non-finite ones become 0.
                copyBounded(buffer.channel(channel) + offset, output[channel] + written,
                            static_cast<std::size_t>(count), kSourceSampleLimit);
            }
            item->position += count;
            finished = item->position >= buffer.frameCount();
        } else {
            count = item->stream->read(output, written, frames - written);
            item->position += count;
            finished = item->stream->isExhausted();
            if (count == 0 && !finished) {
                // The reader is behind. On a real device the rest of the block stays
                // silent; offline rendering waits so that the result is exact.
                if (!item->host.mayWaitForStreams()) {
                    break;
                }
                item->stream->wakeReader();
                if (!item->stream->waitForData()) {
                    break;
                }
                // Tries the same head item again now that data has arrived.
                continue;
            }
        }
        written += count;
        playedLastBlock_ = playedLastBlock_ || count > 0;
        renderedFrames_.fetch_add(count, std::memory_order_relaxed);
        if (finished) {
            // An item that ended without giving a frame is reported as Empty, not Consumed.
            finishHead(item->position > 0 ? CompletionReason::Consumed : CompletionReason::Empty);
        }
    }
}

} // namespace vorlix::audio
