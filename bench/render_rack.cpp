// Renders a 16-bit stereo 44.1 kHz WAV file through the desk's effects rack
// offline and writes the result as a 16-bit WAV file: the counterpart of the sox
// chain in compare-sox.sh. It links only the engine and the rack's units, so its
// start-up is as light as the sox command it is compared with.
#include "RackSettings.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/graph/RenderPlan.h"
#include "audio/nodes/EffectNode.h"
#include "audio/nodes/MixerNode.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace vorlix::audio;

namespace {

// Plays the samples the main loop hands it before each render call.
class FeedNode final : public AudioNode {
  public:
    // Has no input buses: its samples come only from the pointers handed to feed, so it is the
    // head of the chain.
    int maximumInputBuses() const override { return 0; }
    // Keeps the two pointers without copying the samples. Each render moves them on by the frames
    // it copied, so main calls feed once before each device render, and the buffers must hold at
    // least that many frames.
    void feed(const float* left, const float* right) {
        left_ = left;
        right_ = right;
    }

  protected:
    // Copies the next `frames` samples into the left (output[0]) and right (output[1]) channels,
    // then moves both pointers past them.
    void render(const NodeInputs&, float* const* output, int frames) noexcept override {
        std::copy_n(left_, frames, output[0]);
        std::copy_n(right_, frames, output[1]);
        left_ += frames;
        right_ += frames;
    }

  private:
    const float* left_ = nullptr;
    const float* right_ = nullptr;
};

// Builds the 44-byte PCM WAV header for 16-bit stereo 44.1 kHz data. The RIFF size is 36 +
// dataBytes, so one second (176,400 bytes) gives 176,436. The byte rate is 44100 × 4 = 176,400,
// since a frame is 2 channels × 2 bytes, which is also the block align of 4.
QByteArray header(quint32 dataBytes) {
    QByteArray bytes;
    // Appends the low `count` bytes of `value`, lowest first (little-endian): 16 with count 2
    // gives 0x10, 0x00.
    auto put = [&](quint32 value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    bytes.append("RIFF");
    put(36 + dataBytes, 4);
    bytes.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes.append("data");
    put(dataBytes, 4);
    return bytes;
}

// Finds the "data" chunk of a 16-bit stereo 44.1 kHz WAV file; returns its size or -1.
qint64 openWavData(QFile& file) {
    // The first 12 bytes must read "RIFF" at 0 and "WAVE" at 8; the RIFF size between them is not
    // checked.
    char riff[12];
    if (file.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return -1;
    }
    bool formatOk = false;
    // Walks the chunks in file order until "data". A "fmt " chunk must come before it, because
    // formatOk starts false and a "data" chunk met first returns -1.
    for (;;) {
        char chunk[8];
        if (file.read(chunk, 8) != 8) {
            return -1;
        }
        quint32 size = 0;
        std::memcpy(&size, chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            QByteArray format = file.read(size);
            quint16 tag = 0, channels = 0, bits = 0;
            quint32 rate = 0;
            // Reads the format tag at offset 0, the channels at 2, the sample rate at 4 and the
            // bits per sample at 14 of the fmt chunk.
            std::memcpy(&tag, format.constData(), 2);
            std::memcpy(&channels, format.constData() + 2, 2);
            std::memcpy(&rate, format.constData() + 4, 4);
            std::memcpy(&bits, format.constData() + 14, 2);
            formatOk = tag == 1 && channels == 2 && rate == 44100 && bits == 16;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Returns the data size with the file left at the first sample byte, so main reads the
            // samples straight on.
            return formatOk ? static_cast<qint64>(size) : -1;
        } else {
            // RIFF chunks are padded to an even length, so a 5-byte chunk skips 6 bytes.
            file.skip(size + (size & 1));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorlix_render_rack INPUT.wav OUTPUT.wav\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    QFile output(QString::fromLocal8Bit(argv[2]));
    // A failed open also yields -1, so both failures give the same message.
    const qint64 dataBytes = input.open(QIODevice::ReadOnly) ? openWavData(input) : -1;
    if (dataBytes < 0) {
        std::fprintf(stderr, "%s is not a 16-bit stereo 44.1 kHz WAV file\n", argv[1]);
        return 1;
    }
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        output.write(header(static_cast<quint32>(dataBytes))) < 0) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }

    auto offline = std::make_unique<OfflineDevice>(4096);
    // The raw pointer stays valid after the move because the engine now owns the same device
    // object; main drives rendering through it.
    OfflineDevice* device = offline.get();
    AudioEngine engine(std::move(offline));
    auto source = std::make_shared<FeedNode>();
    auto filter = std::make_shared<EffectNode<EqUnit>>(1);
    auto delay = std::make_shared<EffectNode<DelayUnit>>();
    auto reverb = std::make_shared<EffectNode<ReverbUnit>>();
    auto distortion = std::make_shared<EffectNode<DistortionUnit>>();
    auto tone = std::make_shared<EffectNode<EqUnit>>(3);
    auto effectsMixer = std::make_shared<MixerNode>();
    std::shared_ptr<AudioNode> chain[] = {source, filter, delay, reverb, distortion, tone, effectsMixer};
    for (auto& node : chain) {
        engine.attach(node);
    }
    // Joins each node to the next, giving 6 connections for the 7 nodes.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        engine.connect(*chain[i], *chain[i + 1]);
    }
    engine.connect(*effectsMixer, *engine.mainMixer());
    vorlix::bench::applyAudibleRack(filter->unit(), delay->unit(), reverb->unit(), distortion->unit(),
                                    tone->unit());
    engine.start();

    // Each chunk is 8192 frames × 4 bytes = 32,768 bytes. The output is written back into the same
    // buffer.
    constexpr qint64 kChunkFrames = 8192;
    QByteArray samples(kChunkFrames * 4, Qt::Uninitialized);
    std::vector<float> inLeft(kChunkFrames), inRight(kChunkFrames), outLeft(kChunkFrames),
        outRight(kChunkFrames);
    // Counts whole frames, so 1 to 3 trailing bytes of the data chunk are never read or written.
    for (qint64 remaining = dataBytes / 4; remaining > 0;) {
        const qint64 frames = std::min(kChunkFrames, remaining);
        if (input.read(samples.data(), frames * 4) != frames * 4) {
            std::fprintf(stderr, "%s ends early\n", argv[1]);
            return 1;
        }
        auto* pcm = reinterpret_cast<qint16*>(samples.data());
        for (qint64 i = 0; i < frames; ++i) {
            // Dividing by 32768 maps −32768…32767 onto −1…~0.99997.
            inLeft[static_cast<std::size_t>(i)] = pcm[2 * i] * (1.0f / 32768.0f);
            inRight[static_cast<std::size_t>(i)] = pcm[2 * i + 1] * (1.0f / 32768.0f);
        }
        // Points the source at this chunk before the device pulls `frames` through the graph.
        source->feed(inLeft.data(), inRight.data());
        device->render(outLeft.data(), outRight.data(), frames);
        for (qint64 i = 0; i < frames; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // Clamps to [−1, 1], then scales by 32767 and rounds with lrint, which rounds halves
            // to even in the default mode: 0.5 gives 16383.5, which becomes 16384. −1 gives
            // −32767, so −32768 never appears.
            pcm[2 * i] = static_cast<qint16>(std::lrint(std::clamp(outLeft[index], -1.0f, 1.0f) * 32767.0f));
            pcm[2 * i + 1] =
                static_cast<qint16>(std::lrint(std::clamp(outRight[index], -1.0f, 1.0f) * 32767.0f));
        }
        // A short write fails the run, as does an error.
        if (output.write(samples.constData(), frames * 4) != frames * 4) {
            std::fprintf(stderr, "could not write %s\n", argv[2]);
            return 1;
        }
        remaining -= frames;
    }
    return 0;
}
