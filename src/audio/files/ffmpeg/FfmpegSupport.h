#pragma once

// Private to the decoding module: only its own sources include FFmpeg.

#include "audio/files/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlix::audio::ffmpeg {

// FFmpeg prints to stderr unless told otherwise; our callers get error texts instead.
void silenceLogging();
QString errorString(int errorCode);

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatContextPointer = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPointer = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;
using ResamplerPointer = std::unique_ptr<SwrContext, ResamplerDeleter>;

struct StreamInfo {
    double sampleRate = 0.0;
    int channelCount = 0;
    FrameCount frameCount = 0;
    // The container states the length, so decoding may stop there (drops AAC end padding, for one).
    bool frameCountIsExact = false;
    SampleFormat sampleFormat = SampleFormat::Unknown;
};

// Samples of one decoded frame that belong to the current segment.
struct FramePiece {
    const AVFrame* frame = nullptr;
    int offset = 0;
    int count = 0;
};

// Demuxes and decodes the first audio stream of a file and hands out decoded frames trimmed to a
// segment given in the file's own frames. File frame 0 is the first sample FFmpeg delivers after
// the encoder delay it knows about.
class StreamDecoder {
  public:
    enum class Status { Frame, End, Error };

    // With `withCodec` false only the container is probed (enough for `info()`).
    static std::unique_ptr<StreamDecoder> open(const QString& path, bool withCodec, QString* errorText);

    const StreamInfo& info() const { return info_; }

    // Positions the decoder; call once before `next()`. A negative count means to the end of the file.
    bool setSegment(FrameCount startFrame, FrameCount frameCount, QString* errorText);
    Status next(FramePiece* piece);
    const QString& errorText() const { return errorText_; }
    // The file's name for error texts.
    QString fileName() const;

  private:
    // A damaged packet is skipped, as players do; only a run of them ends the segment.
    static constexpr int kMaxConsecutiveInvalidPackets = 8;
    // Segments starting less than this past the seek preroll decode from the start instead of seeking.
    static constexpr double kNoSeekSeconds = 1.0;
    // MP3 frames may take their data from up to 511 bytes of earlier frames (the bit reservoir).
    static constexpr int kMp3PrerollFrames = 10;
    static constexpr int kMp3FrameSamples = 1152;
    static constexpr FrameCount kLossyPreroll = 8192;
    // Opus frames last a multiple of 2.5 ms.
    static constexpr int kOpusGranule = 120;
    // How much of a file is read to recognise it and its stream. What real files need
    // fits easily; a damaged or hostile one is judged on this much rather than in full.
    static constexpr std::int64_t kProbeBytes = 2 << 20;
    static constexpr std::int64_t kAnalyzeMicroseconds = 3'000'000;
    // A file that yields no audio for this many bytes is given up: FFmpeg would read on to
    // its end looking for a frame, holding what it read (a zero-filled gigabyte named .mp3
    // would take seconds and twice its size in memory). Bounds both time and memory while
    // the stream is examined and decoded, whatever the file's length. Recognising the
    // container may read more, for tags with large pictures.
    static constexpr std::int64_t kMaxBytesWithoutAudio = 16 << 20;
    static constexpr std::int64_t kMaxHeaderBytes = 64 << 20;

    explicit StreamDecoder(const QString& path);
    bool openInput(bool withCodec, QString* errorText);
    bool openCodec(QString* errorText);
    FrameCount seekPreroll() const;
    bool findOrigin();
    bool seekTo(FrameCount frame);
    bool restartFromBeginning();
    Status receiveFrame();
    static int isInterrupted(void* decoder);
    FrameCount positionFromTimestamp(std::int64_t timestamp) const;
    Status fail(const QString& text);

    QString path_;
    StreamInfo info_;
    FormatContextPointer format_;
    AVFormatContext* reading_ = nullptr; // the context being opened or read, for isInterrupted()
    std::int64_t bytesAtLastAudio_ = 0;
    std::int64_t byteBudget_ = kMaxHeaderBytes;
    CodecContextPointer codec_;
    PacketPointer packet_;
    FramePointer frame_;
    AVStream* stream_ = nullptr;
    int streamIndex_ = -1;

    FrameCount segmentStart_ = 0;
    FrameCount segmentEnd_ = 0;
    FrameCount position_ = 0;
    bool positionKnown_ = false;
    bool restarted_ = false;
    bool inputDrained_ = false;
    int consecutiveInvalidPackets_ = 0;
    QString errorText_;

    // Timestamp of file frame 0, and the grid that frame starts lie on, used to correct timestamps
    // coarser than a sample (Matroska counts milliseconds).
    std::int64_t originTimestamp_ = 0;
    FrameCount snapGrid_ = 0;
    FrameCount snapOffset_ = 0;
};

// Turns decoded samples of any format into planar float at a target rate. In standard mode the
// channels become the standard pair (mono copied to both at unity gain, more channels downmixed);
// otherwise the channel count is kept.
class SampleConverter {
  public:
    SampleConverter(int outputRate, bool standardChannels)
        : outputRate_(outputRate), standardChannels_(standardChannels) {}

    // Converts `count` samples starting at `offset`; the result is in `channel(c)`, `frameCount()`.
    bool convert(const AVFrame& frame, int offset, int count);
    bool convert(const std::uint8_t* const* planes, AVSampleFormat format, int sampleRate,
                 const AVChannelLayout& layout, int count);
    // Hands out what the resampler still holds; call at the end of the input.
    bool flush();

    int outputChannelCount() const { return static_cast<int>(outputs_.size()); }
    const float* channel(int index) const { return outputs_[static_cast<std::size_t>(index)]; }
    int frameCount() const { return frameCount_; }

  private:
    bool prepare(AVSampleFormat format, int sampleRate, const AVChannelLayout& layout);
    bool runResampler(const std::uint8_t* const* input, int count);

    int outputRate_;
    bool standardChannels_;

    ResamplerPointer resampler_;
    bool prepared_ = false;
    bool passThrough_ = false;
    AVSampleFormat inputFormat_ = AV_SAMPLE_FMT_NONE;
    int inputRate_ = 0;
    int inputChannels_ = 0;
    int resampledChannels_ = 0;

    std::vector<const std::uint8_t*> inputPlanes_;
    std::vector<std::vector<float>> buffers_;
    std::vector<std::uint8_t*> bufferPlanes_;
    std::vector<const float*> outputs_;
    int frameCount_ = 0;
};

} // namespace vorlix::audio::ffmpeg
