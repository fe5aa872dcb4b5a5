// Scheduling of file segments, apart from the rest of the player so that code
// which only plays buffers does not link the file decoders.
#include "audio/files/AudioFile.h"
#include "audio/files/FileReader.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/ScheduledItem.h"

#include <algorithm>

namespace vorlix::audio {

bool PlayerNode::scheduleFile(std::shared_ptr<const AudioFile> file, Completion completion,
                              CompletionTiming timing) {
    return scheduleSegment(std::move(file), 0, -1, std::move(completion), timing);
}

bool PlayerNode::scheduleSegment(std::shared_ptr<const AudioFile> file, FrameCount startFrame,
                                 FrameCount frameCount, Completion completion, CompletionTiming timing) {
    NodeHost* owner = host();
    // Streams are kept topped up by the reader of the engine the player is attached to.
    auto* readerOwner = dynamic_cast<FileReaderOwner*>(owner);
    if (!acceptsSchedules(owner) || readerOwner == nullptr || !file || frameCount == 0) {
        return false;
    }
    auto* item = new ScheduledItem(*this, *owner, std::move(completion), timing);
    FileReader& reader = readerOwner->fileReader();
    item->stream = std::make_shared<FileStream>(std::move(file), std::max<FrameCount>(0, startFrame),
                                                frameCount, owner->mayWaitForStreams(), &reader.wakeSignal());
    reader.add(item->stream);
    return enqueue(item);
}

} // namespace vorlix::audio
