/*
 * The reader-thread half of FileStream. It opens the decoder lazily on the first decodeMore() call
 * and decodes at most one contiguous chunk per call into the ring. It clamps those samples, then
 * publishes them by advancing writeIndex_ with a release store, which the render thread's acquire
 * load pairs with. The end of the segment, a decode error and a failed open all end decoding for
 * good.
 */
#include "audio/files/FileStream.h"

#include "audio/files/AudioFile.h"
#include "audio/files/AudioFileDecoder.h"
#include "audio/graph/SampleBounds.h"

#include <algorithm>

namespace vorlix::audio {

namespace {
// Upper bound on frames decoded per decodeMore() call.
constexpr int kDecodeChunkFrames = 4096;
} // namespace

FileStream::FileStream(std::shared_ptr<const AudioFile> file, FrameCount startFrame, FrameCount frameCount,
                       bool mayWait, WakeSignal* reader)
    : file_(std::move(file)), startFrame_(startFrame), frameCount_(frameCount), mayWait_(mayWait),
      reader_(reader), left_(kCapacityFrames, 0.0f), right_(kCapacityFrames, 0.0f) {}

FileStream::~FileStream() = default;

// The notify is made under waitMutex_, so a waitForData() caller that is between checking its
// predicate and sleeping cannot miss the end.
void FileStream::finishDecoding() {
    decoder_.reset();
    decodeFinished_.store(true, std::memory_order_release);
    if (mayWait_) {
        std::lock_guard lock(waitMutex_);
        dataArrived_.notify_all();
    }
}

int FileStream::decodeMore() {
    // opened_ is set before opening, so a failed open is not retried: decoder_ stays null and
    // later calls return 0 at the check below.
    if (!opened_) {
        opened_ = true;
        decoder_ = AudioFileDecoder::open(*file_, startFrame_, frameCount_);
        if (!decoder_) {
            finishDecoding();
            return 0;
        }
    }
    if (!decoder_) {
        return 0;
    }
    const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    const auto start = static_cast<std::size_t>(write & kMask);
    // Example: 30000 frames buffered and writeIndex 40000 give space 2768 and start 7232.
    // contiguous is then min(2768, 25536) = 2768, and wanted is min(2768, 4096) = 2768.
    const int space = kCapacityFrames - bufferedFrames();
    const int contiguous = std::min(space, static_cast<int>(kCapacityFrames - start));
    const int wanted = std::min(contiguous, kDecodeChunkFrames);
    if (wanted <= 0) {
        return 0;
    }
    const int decoded = decoder_->read(left_.data() + start, right_.data() + start, wanted);
    // read() returns 0 at the end of the segment or -1 on an error. Both simply finish decoding
    // here, and the decoder's error text is dropped with it.
    if (decoded <= 0) {
        finishDecoding();
        return 0;
    }
    boundInPlace(left_.data() + start, static_cast<std::size_t>(decoded), kSourceSampleLimit);
    boundInPlace(right_.data() + start, static_cast<std::size_t>(decoded), kSourceSampleLimit);
    // Only after the samples are written and bounded does the release store make them visible to
    // read().
    writeIndex_.store(write + static_cast<std::uint64_t>(decoded), std::memory_order_release);
    if (mayWait_) {
        std::lock_guard lock(waitMutex_);
        dataArrived_.notify_all();
    }
    return decoded;
}

} // namespace vorlix::audio
