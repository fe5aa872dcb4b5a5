/*
 * Wraps FFmpeg demuxing, decoding and resampling for the readers. StreamDecoder opens a file
 * through the file protocol, picks the first audio stream and works out its length, taking an
 * exact MP3 length from the LAME header when FFmpeg read the same header. It serves decoded frames
 * cut to a segment of file frames, seeking near the start and placing frames by timestamps
 * measured from the first decoded frame. A byte budget checked by the interrupt callback stops
 * reading when too much data passes without audio. SampleConverter turns each piece into float
 * planes at a chosen rate, either by pointing at the input or through a resampler whose held-back
 * tail comes out on flush().
 */
#include "audio/files/ffmpeg/FfmpegSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace vorlix::audio::ffmpeg {

// Quiets FFmpeg's global log once per process, however many threads call it.
void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

QString errorString(int errorCode) {
    // Zeroed so the text stays terminated even if av_strerror writes nothing.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errorCode, text, sizeof text);
    return QString::fromUtf8(text);
}

namespace {

// Maps the stored sample format by width, so planar and interleaved variants give the same value.
SampleFormat sampleFormatOf(const AVCodecParameters& parameters) {
    // The raw bit depth is preferred; the coded depth is the fallback when the demuxer left it
    // unset.
    const int bits = parameters.bits_per_raw_sample > 0 ? parameters.bits_per_raw_sample
                                                        : parameters.bits_per_coded_sample;
    switch (static_cast<AVSampleFormat>(parameters.format)) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return SampleFormat::Int16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        // 24-bit PCM and FLAC decode into 32-bit words.
        return bits == 24 ? SampleFormat::Int24 : SampleFormat::Int32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return SampleFormat::Float32;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        return SampleFormat::Float64;
    case AV_SAMPLE_FMT_NONE:
        return SampleFormat::Unknown;
    default:
        return SampleFormat::Other;
    }
}

// True when one tick spans more than one sample, so timestamps cannot name every frame. At 48000
// Hz, 1/1000 is coarse (48000 > 1000) while 1/48000 is not.
bool isCoarseTimeBase(AVRational timeBase, int sampleRate) {
    return static_cast<std::int64_t>(timeBase.num) * sampleRate > timeBase.den;
}

// Estimates the length from the stream duration, falling back to the container duration, and
// returns 0 when neither is known. *exact is set only when the duration came from the stream
// itself and its time base resolves single frames. For example, 441000 ticks of 1/44100 at 44100
// Hz give 441000 frames.
FrameCount frameCountOf(const AVFormatContext& format, const AVStream& stream, int sampleRate, bool* exact) {
    const AVRational perFrame{1, sampleRate};
    *exact = false;
    FrameCount frames = -1;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        frames = av_rescale_q(stream.duration, stream.time_base, perFrame);
        *exact = av_fmt_ctx_get_duration_estimation_method(&format) == AVFMT_DURATION_FROM_STREAM &&
                 !isCoarseTimeBase(stream.time_base, sampleRate);
    } else if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        // The container duration is in AV_TIME_BASE units and never counts as exact.
        frames = av_rescale_q(format.duration, AV_TIME_BASE_Q, perFrame);
    }
    if (frames < 0) {
        return 0;
    }
    // The durations include the encoder delay FFmpeg drops at the start: Opus pre-skip, and for MP3
    // the delay from the LAME header, which the demuxer reports as the stream's start time.
    frames -= stream.codecpar->initial_padding;
    if (std::strcmp(format.iformat->name, "mp3") == 0 && stream.start_time != AV_NOPTS_VALUE &&
        stream.start_time > 0) {
        frames -= av_rescale_q(stream.start_time, stream.time_base, perFrame);
    }
    // Clamped so that padding larger than the estimate gives 0, not a negative length.
    return std::max<FrameCount>(0, frames);
}

// What the encoder of an MP3 added around the audio, as its Info (or Xing) frame with a
// LAME extension states it: FFmpeg drops exactly this while decoding, but only exposes the
// start, as the stream's start time.
struct Mp3Gapless {
    FrameCount codedFrames = 0; // every frame's samples, padding included
    FrameCount encoderDelay = 0;
    FrameCount endPadding = 0;
};

// Reads count bytes starting at at as one big-endian value; at most 4 fit. The caller has checked
// that the bytes exist.
std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// Parses the first MPEG audio frame after any ID3v2 tags. If it carries an Info or Xing header
// with a frame count and a LAME, Lavf or Lavc extension, returns the coded length, encoder delay
// and end padding. Any mismatch or short read gives nullopt.
std::optional<Mp3Gapless> readMp3Gapless(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Past any ID3v2 tags (syncsafe sizes, a footer when flagged).
    QByteArray header = file.read(10);
    while (header.size() == 10 && header.startsWith("ID3")) {
        // Each size byte contributes 7 bits: bytes 0, 0, 2, 1 give 2 << 7 | 1 = 257 bytes after
        // the 10-byte header.
        const qint64 size = (qint64(header[6] & 0x7f) << 21) | (qint64(header[7] & 0x7f) << 14) |
                            (qint64(header[8] & 0x7f) << 7) | qint64(header[9] & 0x7f);
        const qint64 footer = (static_cast<std::uint8_t>(header[5]) & 0x10) != 0 ? 10 : 0;
        // Tags can follow one another, so the loop keeps skipping until the next 10 bytes do not
        // start another.
        if (!file.seek(file.pos() + size + footer)) {
            return std::nullopt;
        }
        header = file.read(10);
    }
    if (header.size() < 4) {
        return std::nullopt;
    }
    // Steps back over the bytes just read so the frame read starts right after the tags.
    file.seek(file.pos() - header.size());
    // The first frame: Layer III, and where its side information ends the Info header starts.
    const QByteArray frame = file.read(4 + 32 + 120 + 24);
    if (frame.size() < 4) {
        return std::nullopt;
    }
    const std::uint32_t word = bigEndian(frame, 0, 4);
    const std::uint32_t version = (word >> 19) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const bool layerThree = ((word >> 17) & 3) == 1;
    const bool mono = ((word >> 6) & 3) == 3;
    // Requires the 11 sync bits, and rejects the reserved version value 1 and anything but Layer
    // III.
    if ((word & 0xffe00000u) != 0xffe00000u || version == 1 || !layerThree) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    // The tag follows the side information, whose size depends on version and mode: 32 bytes for
    // MPEG-1 stereo, 17 for MPEG-1 mono or other-version stereo, 9 for other-version mono.
    qsizetype at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (frame.size() < at + 8 || (frame.mid(at, 4) != "Info" && frame.mid(at, 4) != "Xing")) {
        return std::nullopt;
    }
    const std::uint32_t flags = bigEndian(frame, at + 4, 4);
    at += 8;
    if ((flags & 1) == 0) {
        return std::nullopt; // no frame count
    }
    Mp3Gapless gapless;
    // Each coded frame counts as 1152 samples for MPEG-1 and 576 otherwise, so 100 MPEG-1 frames
    // give 115200.
    gapless.codedFrames = static_cast<FrameCount>(bigEndian(frame, at, 4)) * (mpeg1 ? 1152 : 576);
    // Skips the frame count and whichever optional fields the flags mark present: 4 bytes, a
    // 100-byte table, 4 bytes.
    at += 4 + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    // The encoder's name, then 12 bytes of its settings, then the two 12-bit counts.
    if (frame.size() < at + 24) {
        return std::nullopt;
    }
    const QByteArray encoder = frame.mid(at, 4);
    if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc") {
        return std::nullopt;
    }
    // Bytes 21 to 23 after the name hold two 12-bit values: 0x240130 gives a delay of 0x240 = 576
    // and padding of 0x130 = 304.
    const std::uint32_t padding = bigEndian(frame, at + 21, 3);
    gapless.encoderDelay = padding >> 12;
    gapless.endPadding = padding & 0xfff;
    return gapless;
}

// The exact length of an MP3 FFmpeg decodes gaplessly: it skips the encoder delay and the
// decoder's own delay at the start, and discards the end padding short of the decoder's
// delay at the end. Only when FFmpeg read the same header (its duration and start agree).
std::optional<FrameCount> exactMp3FrameCount(const QString& path, const AVStream& stream, int sampleRate) {
    constexpr FrameCount kDecoderDelay = 529;
    const std::optional<Mp3Gapless> gapless = readMp3Gapless(path);
    if (!gapless || stream.duration == AV_NOPTS_VALUE || stream.start_time == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    const AVRational perFrame{1, sampleRate};
    const FrameCount skipped = av_rescale_q(stream.start_time, stream.time_base, perFrame);
    // Trusted only when FFmpeg's duration equals the header's coded length and its start time
    // equals encoder delay plus decoder delay, which shows both read the same header.
    if (av_rescale_q(stream.duration, stream.time_base, perFrame) != gapless->codedFrames ||
        skipped != gapless->encoderDelay + kDecoderDelay) {
        return std::nullopt;
    }
    // Example: 115200 coded frames, delay 576 and padding 1000 need a skip of 1105. end =
    // min(115200, 114729) = 114729, giving 113624 frames.
    const FrameCount end =
        std::min(gapless->codedFrames, gapless->codedFrames - gapless->endPadding + kDecoderDelay);
    return std::max<FrameCount>(0, end - skipped);
}

// Errors of reaching the file, as opposed to errors about what it contains.
bool isAccessError(int result) {
    // Any other failure to open is reported as unreadable content.
    for (const int code :
         {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, EIO, EMFILE, ENFILE, ENOMEM}) {
        if (result == AVERROR(code)) {
            return true;
        }
    }
    return false;
}

// Rounds toward negative infinity, unlike C++ division: -3 / 4 gives -1 here instead of 0. This
// keeps grid snapping right for positions before the origin.
FrameCount floorDivide(FrameCount value, FrameCount divisor) {
    const FrameCount quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

StreamDecoder::StreamDecoder(const QString& path) : path_(path) {}

// Just the name part of the path, for error messages.
QString StreamDecoder::fileName() const {
    return QFileInfo(path_).fileName();
}

// Returns null on any failure, with the reason in errorText if one was given. With withCodec false
// it stops after probing the stream.
std::unique_ptr<StreamDecoder> StreamDecoder::open(const QString& path, bool withCodec, QString* errorText) {
    silenceLogging();
    std::unique_ptr<StreamDecoder> decoder(new StreamDecoder(path));
    if (!decoder->openInput(withCodec, errorText)) {
        return nullptr;
    }
    return decoder;
}

// Builds all demuxer and codec state for path_. restartFromBeginning uses it too, so it first
// drops any previous context and stream choice.
bool StreamDecoder::openInput(bool withCodec, QString* errorText) {
    codec_.reset();
    format_.reset();
    stream_ = nullptr;
    streamIndex_ = -1;
    const QString name = fileName();
    const QString notAudio = QStringLiteral("The file “%1” is not an audio file.").arg(name);
    auto failWith = [errorText](const QString& text) {
        if (errorText) {
            *errorText = text;
        }
        return false;
    };

    // "file:" keeps a colon in the name from selecting another protocol; the whitelist keeps a
    // playlist-like file from reaching out to the network.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path_).absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The MP3 table of contents is only approximate; without it seeks land on exact timestamps.
    av_dict_set(&options, "usetoc", "0", 0);
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (rawFormat == nullptr) {
        av_dict_free(&options);
        return failWith(
            QStringLiteral("The file “%1” could not be opened: %2").arg(name, errorString(AVERROR(ENOMEM))));
    }
    // The callback reads reading_, bytesAtLastAudio_ and byteBudget_, so they are set before
    // opening. During open the budget counts from byte 0 against kMaxHeaderBytes.
    rawFormat->interrupt_callback = {&StreamDecoder::isInterrupted, this};
    rawFormat->probesize = kProbeBytes;
    rawFormat->max_analyze_duration = kAnalyzeMicroseconds;
    reading_ = rawFormat;
    bytesAtLastAudio_ = 0;
    byteBudget_ = kMaxHeaderBytes;
    // On failure this frees the context.
    int result = avformat_open_input(&rawFormat, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // The failed open freed the context, so the callback must stop looking at it.
        reading_ = nullptr;
        if (isAccessError(result)) {
            return failWith(
                QStringLiteral("The file “%1” could not be opened: %2").arg(name, errorString(result)));
        }
        // Demuxers answer content they cannot parse with a variety of codes.
        return failWith(notAudio);
    }
    // From here on the budget counts from the bytes the header took, allowing
    // kMaxBytesWithoutAudio more before audio arrives.
    format_.reset(rawFormat);
    if (rawFormat->pb != nullptr) {
        bytesAtLastAudio_ = rawFormat->pb->bytes_read;
    }
    byteBudget_ = kMaxBytesWithoutAudio;
    if (avformat_find_stream_info(rawFormat, nullptr) < 0) {
        return failWith(notAudio);
    }
    // Keeps the first audio stream and has the demuxer discard every other one.
    for (unsigned int index = 0; index < rawFormat->nb_streams; ++index) {
        AVStream* stream = rawFormat->streams[index];
        if (stream_ == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream_ = stream;
            streamIndex_ = static_cast<int>(index);
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (stream_ == nullptr) {
        return failWith(notAudio);
    }
    const AVCodecParameters& parameters = *stream_->codecpar;
    // A stream with no rate or no channels cannot be converted, so it counts as not audio.
    if (parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0) {
        return failWith(notAudio);
    }
    if (avcodec_find_decoder(parameters.codec_id) == nullptr) {
        return failWith(QStringLiteral("The file “%1” uses an audio format that cannot be decoded (%2).")
                            .arg(name, QString::fromUtf8(avcodec_get_name(parameters.codec_id))));
    }
    info_.sampleRate = parameters.sample_rate;
    info_.channelCount = parameters.ch_layout.nb_channels;
    info_.frameCount = frameCountOf(*rawFormat, *stream_, parameters.sample_rate, &info_.frameCountIsExact);
    // For MP3, the header-based length replaces the estimate whenever it agrees with FFmpeg's
    // reading.
    if (std::strcmp(rawFormat->iformat->name, "mp3") == 0) {
        if (const auto exact = exactMp3FrameCount(path_, *stream_, parameters.sample_rate)) {
            info_.frameCount = *exact;
            info_.frameCountIsExact = true;
        }
    }
    info_.sampleFormat = sampleFormatOf(parameters);
    // The stream info is filled even when no codec is opened.
    return !withCodec || openCodec(errorText);
}

// Opens a codec context for the chosen stream and installs it only once it is open. Packet and
// frame are allocated on the first call and kept across reopenings.
bool StreamDecoder::openCodec(QString* errorText) {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    CodecContextPointer context(avcodec_alloc_context3(codec));
    int result = context ? avcodec_parameters_to_context(context.get(), stream_->codecpar) : AVERROR(ENOMEM);
    if (result >= 0) {
        // Needed for the decoder to move timestamps when it drops encoder delay.
        context->pkt_timebase = stream_->time_base;
        // Audio decoders gain nothing from threads, and sixteen decks would start sixteen pools.
        context->thread_count = 1;
        result = avcodec_open2(context.get(), codec, nullptr);
    }
    if (result >= 0 && !packet_) {
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) {
            result = AVERROR(ENOMEM);
        }
    }
    if (result < 0) {
        if (errorText) {
            *errorText =
                QStringLiteral("The file “%1” could not be decoded: %2").arg(fileName(), errorString(result));
        }
        return false;
    }
    codec_ = std::move(context);
    // A new codec has seen no input, so the drain flag and error counter start over.
    inputDrained_ = false;
    consecutiveInvalidPackets_ = 0;
    return true;
}

// Frames to decode before the wanted start after a seek. None for lossless intra-only codecs;
// otherwise at least kLossyPreroll or the stream's own preroll, and for MP3 at least
// kMp3PrerollFrames whole frames.
FrameCount StreamDecoder::seekPreroll() const {
    const AVCodecParameters& parameters = *stream_->codecpar;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
        (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) {
        return 0;
    }
    // Transform codecs need the previous frame's overlap before their output is right.
    FrameCount preroll = std::max<FrameCount>(kLossyPreroll, parameters.seek_preroll);
    if (parameters.codec_id == AV_CODEC_ID_MP3) {
        preroll = std::max<FrameCount>(preroll, kMp3PrerollFrames * kMp3FrameSamples);
    }
    return preroll;
}

// Sets the file-frame range that next() serves, starting at startFrame. A negative frameCount, or
// an end beyond the FrameCount range, means to the end of the file. Returns false only for a
// negative start, or when neither a seek nor a reopen succeeds.
bool StreamDecoder::setSegment(FrameCount startFrame, FrameCount frameCount, QString* errorText) {
    if (startFrame < 0) {
        if (errorText) {
            *errorText =
                QStringLiteral("The segment of the file “%1” starts before its beginning.").arg(fileName());
        }
        return false;
    }
    segmentStart_ = startFrame;
    // The check before adding keeps startFrame + frameCount from overflowing; such ends saturate
    // at the maximum.
    segmentEnd_ = frameCount < 0 || frameCount > std::numeric_limits<FrameCount>::max() - startFrame
                      ? std::numeric_limits<FrameCount>::max()
                      : startFrame + frameCount;
    // A known exact length also caps the end, so a request past it ends at the last frame.
    if (info_.frameCountIsExact) {
        segmentEnd_ = std::min(segmentEnd_, info_.frameCount);
    }
    position_ = 0;
    positionKnown_ = true;
    // An empty range needs no positioning; next() reports End straight away.
    if (segmentEnd_ <= segmentStart_) {
        return true;
    }
    const FrameCount preroll = seekPreroll();
    const auto noSeekFrames = preroll + static_cast<FrameCount>(kNoSeekSeconds * info_.sampleRate);
    // A start within the preroll plus kNoSeekSeconds of audio is reached by decoding from the
    // beginning and dropping the frames before it.
    if (startFrame <= noSeekFrames) {
        return true;
    }
    // Seeks preroll frames early so the codec settles before startFrame. If the origin cannot be
    // found or the seek fails, decoding restarts from the beginning instead.
    if (!findOrigin() || !seekTo(startFrame - preroll)) {
        if (!restartFromBeginning()) {
            if (errorText) {
                *errorText = errorText_;
            }
            return false;
        }
    }
    return true;
}

bool StreamDecoder::findOrigin() {
    // The first sample after the encoder delay is file frame 0. Its timestamp differs between
    // demuxers (the MP3 demuxer starts after the delay, Opus streams before the pre-skip), so take it
    // from the decoder rather than from the stream's start time.
    if (receiveFrame() != Status::Frame || frame_->best_effort_timestamp == AV_NOPTS_VALUE) {
        return false;
    }
    originTimestamp_ = frame_->best_effort_timestamp;
    const int sampleRate = static_cast<int>(info_.sampleRate);
    // For coarse time bases, sets up the grid that positionFromTimestamp snaps to.
    if (isCoarseTimeBase(stream_->time_base, sampleRate)) {
        // Every frame after the first starts a whole number of codec frames later, so timestamps
        // rounded to milliseconds can be put back on that grid.
        const FrameCount grid =
            stream_->codecpar->codec_id == AV_CODEC_ID_OPUS ? kOpusGranule : stream_->codecpar->frame_size;
        const double tickFrames = av_q2d(stream_->time_base) * sampleRate;
        // Snapping is used only when a tick is under half a grid step, so rounding to the nearest
        // grid point is unambiguous.
        if (grid > 0 && tickFrames < static_cast<double>(grid) / 2.0) {
            snapGrid_ = grid;
            // The first frame may be shorter than a full step; its length sets where the grid lies
            // in file frames.
            snapOffset_ = frame_->nb_samples % grid;
        }
    }
    return true;
}

// Seeks so that decoding resumes at or before the target: avformat_seek_file with the target as
// upper bound, else av_seek_frame backward. Afterwards the codec is flushed and the position
// marked unknown, so next() reads it from the next frame's timestamp.
bool StreamDecoder::seekTo(FrameCount frame) {
    const AVRational perFrame{1, static_cast<int>(info_.sampleRate)};
    // Targets count from the origin, the first decoded frame's timestamp, not from zero.
    const std::int64_t target = originTimestamp_ + av_rescale_q(frame, perFrame, stream_->time_base);
    int result = avformat_seek_file(format_.get(), streamIndex_, std::numeric_limits<std::int64_t>::min(),
                                    target, target, 0);
    if (result < 0) {
        result = av_seek_frame(format_.get(), streamIndex_, target, AVSEEK_FLAG_BACKWARD);
    }
    if (result < 0) {
        return false;
    }
    avcodec_flush_buffers(codec_.get());
    inputDrained_ = false;
    consecutiveInvalidPackets_ = 0;
    positionKnown_ = false;
    return true;
}

bool StreamDecoder::restartFromBeginning() {
    // Reopening gives the same state as a fresh decode, encoder delay handling included.
    restarted_ = true;
    QString text;
    if (!openInput(true, &text)) {
        errorText_ = text;
        return false;
    }
    // Decoding from the start needs no timestamps, so snapping is cleared and the position counts
    // from 0.
    snapGrid_ = 0;
    position_ = 0;
    positionKnown_ = true;
    return true;
}

// Converts a timestamp to file frames relative to the origin, then snaps to the nearest grid
// point. With grid 960 and offset 0, 1919 becomes floor((1919 + 480) / 960) * 960 = 1920.
FrameCount StreamDecoder::positionFromTimestamp(std::int64_t timestamp) const {
    const AVRational perFrame{1, static_cast<int>(info_.sampleRate)};
    FrameCount position = av_rescale_q(timestamp - originTimestamp_, stream_->time_base, perFrame);
    if (snapGrid_ > 0) {
        position = snapOffset_ + floorDivide(position - snapOffset_ + snapGrid_ / 2, snapGrid_) * snapGrid_;
    }
    return position;
}

// Interrupt callback FFmpeg polls during I/O. It returns 1 once more than byteBudget_ bytes have
// been read since the last audio frame, which makes the read fail with AVERROR_EXIT.
int StreamDecoder::isInterrupted(void* decoder) {
    const auto* self = static_cast<const StreamDecoder*>(decoder);
    const AVIOContext* io = self->reading_ != nullptr ? self->reading_->pb : nullptr;
    return io != nullptr && io->bytes_read - self->bytesAtLastAudio_ > self->byteBudget_ ? 1 : 0;
}

StreamDecoder::Status StreamDecoder::fail(const QString& text) {
    errorText_ = text;
    return Status::Error;
}

// Returns the next decoded frame clipped to the segment as frame, offset and count, or End, or
// Error. End comes once the position reaches the segment end or the stream ends. The piece points
// at the decoder's own frame, so it is valid only until the next call.
StreamDecoder::Status StreamDecoder::next(FramePiece* piece) {
    if (segmentEnd_ <= segmentStart_) {
        return Status::End;
    }
    while (true) {
        if (positionKnown_ && position_ >= segmentEnd_) {
            return Status::End;
        }
        const Status status = receiveFrame();
        if (status != Status::Frame) {
            return status;
        }
        if (!positionKnown_) {
            // After a seek, frames without a timestamp cannot be placed and are dropped.
            if (frame_->best_effort_timestamp == AV_NOPTS_VALUE) {
                continue;
            }
            position_ = positionFromTimestamp(frame_->best_effort_timestamp);
            positionKnown_ = true;
            if (position_ > segmentStart_) {
                // The seek landed after the start; only a decode from the beginning can find it.
                if (restarted_ || !restartFromBeginning()) {
                    return fail(QStringLiteral("The file “%1” could not be positioned.").arg(fileName()));
                }
                // After a restart the position is known and 0, so the loop decodes from the
                // beginning.
                continue;
            }
        }
        const FrameCount frameStart = position_;
        position_ += frame_->nb_samples;
        // Example: a frame at 1000 with 1152 samples and a segment [1500, 2000) gives offset 500
        // and count 500.
        const FrameCount first = std::max(frameStart, segmentStart_);
        const FrameCount last = std::min(position_, segmentEnd_);
        // Frames wholly before the start, such as preroll, are decoded and dropped.
        if (last <= first) {
            continue;
        }
        piece->frame = frame_.get();
        piece->offset = static_cast<int>(first - frameStart);
        piece->count = static_cast<int>(last - first);
        return Status::Frame;
    }
}

// Pulls one frame with samples from the codec, feeding it packets of the chosen stream when it
// asks for more. At end of input it sends one null packet so the codec releases buffered frames,
// then reports End. Decode errors are skipped up to kMaxConsecutiveInvalidPackets in a row, but
// out-of-memory never is.
StreamDecoder::Status StreamDecoder::receiveFrame() {
    auto decodeError = [this](int result) {
        return fail(
            QStringLiteral("The file “%1” could not be decoded: %2").arg(fileName(), errorString(result)));
    };
    auto tolerated = [this](int result) {
        return result != AVERROR(ENOMEM) && ++consecutiveInvalidPackets_ <= kMaxConsecutiveInvalidPackets;
    };
    while (true) {
        int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result >= 0) {
            if (frame_->nb_samples > 0) {
                consecutiveInvalidPackets_ = 0;
                if (format_->pb != nullptr) {
                    // Each audio frame moves the byte budget's starting point.
                    bytesAtLastAudio_ = format_->pb->bytes_read;
                }
                return Status::Frame;
            }
            // Frames with no samples are skipped.
            continue;
        }
        if (result == AVERROR_EOF) {
            return Status::End;
        }
        if (result != AVERROR(EAGAIN)) {
            if (!tolerated(result)) {
                return decodeError(result);
            }
            continue;
        }
        // The codec wants input, but the input is already drained, so nothing more can come.
        if (inputDrained_) {
            return Status::End;
        }
        result = av_read_frame(format_.get(), packet_.get());
        if (result == AVERROR_EXIT) {
            return fail(
                QStringLiteral("The file “%1” could not be decoded: it holds no audio past this point.")
                    .arg(fileName()));
        }
        if (result < 0) {
            // A read error with the I/O context at end of file also counts as the end.
            const bool atEnd = result == AVERROR_EOF || (format_->pb != nullptr && avio_feof(format_->pb));
            if (!atEnd) {
                return decodeError(result);
            }
            inputDrained_ = true;
            result = avcodec_send_packet(codec_.get(), nullptr);
            if (result < 0 && result != AVERROR_EOF) {
                return decodeError(result);
            }
            continue;
        }
        // Packets of other streams are dropped here as well.
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            continue;
        }
        result = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (result < 0 && result != AVERROR(EAGAIN) && !tolerated(result)) {
            return decodeError(result);
        }
    }
}

// Points one input plane per channel, or one for interleaved data, at the sample offset, then
// converts count frames. Interleaved stereo 16-bit at offset 100 starts 100 * 2 * 2 = 400 bytes
// in.
bool SampleConverter::convert(const AVFrame& frame, int offset, int count) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const int bytesPerSample = av_get_bytes_per_sample(format);
    // Unknown formats and frames without channels are rejected.
    if (channels <= 0 || bytesPerSample <= 0) {
        return false;
    }
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    inputPlanes_.resize(planar ? static_cast<std::size_t>(channels) : 1);
    for (std::size_t plane = 0; plane < inputPlanes_.size(); ++plane) {
        inputPlanes_[plane] = frame.extended_data[plane] +
                              static_cast<std::ptrdiff_t>(offset) * bytesPerSample * (planar ? 1 : channels);
    }
    return convert(inputPlanes_.data(), format, frame.sample_rate, frame.ch_layout, count);
}

bool SampleConverter::convert(const std::uint8_t* const* planes, AVSampleFormat format, int sampleRate,
                              const AVChannelLayout& layout, int count) {
    // The converter is prepared again whenever the input format, rate or channel count changes
    // between calls.
    if (!prepared_ || format != inputFormat_ || sampleRate != inputRate_ ||
        layout.nb_channels != inputChannels_) {
        if (!prepare(format, sampleRate, layout)) {
            return false;
        }
    }
    // Passthrough makes no copy: outputs point into the caller's planes and stay valid only as
    // long as that input. Output channels past the input's repeat its last plane, so mono fills
    // both sides.
    if (passThrough_) {
        for (std::size_t channel = 0; channel < outputs_.size(); ++channel) {
            const std::size_t plane = std::min(channel, static_cast<std::size_t>(inputChannels_ - 1));
            outputs_[channel] = reinterpret_cast<const float*>(planes[plane]);
        }
        frameCount_ = count;
        return true;
    }
    return runResampler(planes, count);
}

// Returns whatever the resampler still holds. Without a resampler nothing is held back, and
// frameCount() becomes 0.
bool SampleConverter::flush() {
    if (!resampler_ || passThrough_) {
        frameCount_ = 0;
        return true;
    }
    return runResampler(nullptr, 0);
}

// Chooses passthrough or builds a resampler for this input. On failure prepared_ stays false, so
// the next convert tries again.
bool SampleConverter::prepare(AVSampleFormat format, int sampleRate, const AVChannelLayout& layout) {
    prepared_ = false;
    resampler_.reset();
    frameCount_ = 0;
    const int channels = layout.nb_channels;
    if (channels <= 0 || sampleRate <= 0) {
        return false;
    }
    inputFormat_ = format;
    inputRate_ = sampleRate;
    inputChannels_ = channels;
    // With standard channels there are always kChannelCount output planes; otherwise one per input
    // channel.
    outputs_.assign(standardChannels_ ? static_cast<std::size_t>(kChannelCount)
                                      : static_cast<std::size_t>(channels),
                    nullptr);
    // Interleaved mono has the same memory layout as planar mono, so it also qualifies.
    const bool floatPlanes = format == AV_SAMPLE_FMT_FLTP || (format == AV_SAMPLE_FMT_FLT && channels == 1);
    passThrough_ =
        sampleRate == outputRate_ && floatPlanes && (!standardChannels_ || channels <= kChannelCount);
    if (passThrough_) {
        prepared_ = true;
        return true;
    }

    // Mono and stereo are named explicitly so that a stream without a channel order still maps
    // as expected; mono is resampled alone and copied to both sides, which keeps unity gain where
    // the resampler's own mono upmix would lower it by 3 dB.
    AVChannelLayout inputLayout{};
    if (channels > 2 && layout.order == AV_CHANNEL_ORDER_NATIVE) {
        av_channel_layout_copy(&inputLayout, &layout);
    } else {
        av_channel_layout_default(&inputLayout, channels);
    }
    AVChannelLayout outputLayout{};
    if (standardChannels_) {
        // Mono stays a one-channel resample, which runResampler then copies to every output plane.
        av_channel_layout_default(&outputLayout, std::min(channels, kChannelCount));
    } else {
        av_channel_layout_copy(&outputLayout, &inputLayout);
    }
    // buffers_ hold only the channels the resampler produces, which can be fewer than outputs_.
    resampledChannels_ = outputLayout.nb_channels;
    SwrContext* rawResampler = nullptr;
    const int result = swr_alloc_set_opts2(&rawResampler, &outputLayout, AV_SAMPLE_FMT_FLTP, outputRate_,
                                           &inputLayout, format, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    resampler_.reset(rawResampler);
    if (result < 0 || !resampler_ || swr_init(resampler_.get()) < 0) {
        resampler_.reset();
        return false;
    }
    buffers_.resize(static_cast<std::size_t>(resampledChannels_));
    bufferPlanes_.resize(static_cast<std::size_t>(resampledChannels_));
    prepared_ = true;
    return true;
}

// Runs the resampler on count input frames, or drains it when input is null. Scratch buffers only
// grow, to the capacity swr_get_out_samples reports. Output planes past the resampled channels
// repeat the last buffer. produced may be 0 while the resampler holds everything back.
bool SampleConverter::runResampler(const std::uint8_t* const* input, int count) {
    const int capacity = swr_get_out_samples(resampler_.get(), count);
    if (capacity < 0) {
        return false;
    }
    for (std::size_t channel = 0; channel < buffers_.size(); ++channel) {
        if (buffers_[channel].size() < static_cast<std::size_t>(capacity)) {
            buffers_[channel].resize(static_cast<std::size_t>(capacity));
        }
        bufferPlanes_[channel] = reinterpret_cast<std::uint8_t*>(buffers_[channel].data());
    }
    const int produced = swr_convert(resampler_.get(), bufferPlanes_.data(), capacity,
                                     const_cast<const std::uint8_t**>(input), count);
    if (produced < 0) {
        frameCount_ = 0;
        return false;
    }
    for (std::size_t channel = 0; channel < outputs_.size(); ++channel) {
        outputs_[channel] = buffers_[std::min(channel, buffers_.size() - 1)].data();
    }
    frameCount_ = produced;
    return true;
}

} // namespace vorlix::audio::ffmpeg
