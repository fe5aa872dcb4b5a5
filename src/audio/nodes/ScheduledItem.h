#pragma once

// Private to the player: one item of its queue.

#include "audio/files/FileStream.h"
#include "audio/graph/NodeHost.h"
#include "audio/nodes/PlayerNode.h"

namespace vorlix::audio {

// One queued buffer or file segment. Made on the main thread, owned by the
// render thread while queued, finished and freed on the housekeeping thread.
class ScheduledItem final : public Retirable {
  public:
    // Tells the main thread early that the item was consumed (DataConsumed timing).
    class ConsumedNotice final : public Retirable {
      public:
        explicit ConsumedNotice(ScheduledItem& item) : item_(item) {}
        void retire() override { item_.deliver(CompletionReason::Consumed); }

      private:
        ScheduledItem& item_;
    };

    ScheduledItem(PlayerNode& player, NodeHost& host, Completion completion, CompletionTiming timing)
        : player(player), host(host), completion(std::move(completion)), timing(timing), notice(*this) {}

    // Housekeeping thread: the item has left the player.
    void retire() override {
        deliver(reason);
        player.queuedItems_.fetch_sub(1, std::memory_order_acq_rel);
        delete this;
    }

    void deliver(CompletionReason why) {
        if (delivered) {
            return;
        }
        delivered = true;
        if (completion) {
            host.runOnMainThread([done = std::move(completion), why] { done(why); });
        }
    }

    // A stream that ends without a frame is not consumed but empty, which only its end tells.
    bool readAheadComplete() const noexcept {
        return !stream || (stream->isReadAheadComplete() && stream->hasDecodedAudio());
    }

    PlayerNode& player;
    NodeHost& host;
    Completion completion;
    CompletionTiming timing;
    std::shared_ptr<const AudioBuffer> buffer;
    std::shared_ptr<FileStream> stream;
    ConsumedNotice notice;

    // Render thread.
    ScheduledItem* next = nullptr;
    FrameCount position = 0;
    bool noticeSent = false;
    CompletionReason reason = CompletionReason::Consumed;

    // Housekeeping thread.
    bool delivered = false;
};

} // namespace vorlix::audio
