#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/ParameterRamp.h"
#include "audio/units/PullSource.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlix::audio {

// Reads a pulled stereo stream at a variable speed: `ratio` input frames per output frame, so a ratio of 2
// sounds an octave higher and lasts half as long. Windowed-sinc interpolation from a precomputed table;
// reading faster than 1 stretches the kernel by the ratio, which moves its cut-off down with the output's
// Nyquist frequency so nothing folds back. Ratio changes glide. At ratio 1 on whole input frames the input
// passes through untouched, at the cost of a copy.
class VariableResampler {
  public:
    static constexpr double kMinRatio = 0.25;
    static constexpr double kMaxRatio = 4.0;
    static constexpr double kGlideSeconds = 0.015;
    // Input frames the kernel reaches on either side of the read position at ratios up to 1 (32 taps); a
    // faster ratio widens it in proportion.
    static constexpr int kHalfTaps = 16;
    // Table entries per input frame; coefficients between two entries are interpolated linearly.
    static constexpr int kPhasesPerFrame = 512;
    // Rows of the table for the ratio in use once a glide has ended, one per read offset step; offsets in
    // between are interpolated linearly.
    static constexpr int kSteadyPhases = 256;
    // Kaiser-windowed sinc with its -6 dB point at this fraction of the input rate: flat to 16 kHz at
    // 44.1 kHz and at least 74 dB down from Nyquist on, so images and aliases stay out of the band.
    static constexpr double kCutoff = 0.43;
    static constexpr double kKaiserBeta = 7.0;

    // Main thread. Builds the table and sizes the history for every ratio in range, then resets to 1.
    void prepare(double sampleRate);
    // Forgets the input: silence before the next frame pulled, which is where reading starts. The ratio
    // jumps to `ratio` without a glide.
    void reset(double ratio);

    // Render thread. Clamped to kMinRatio..kMaxRatio, NaN ignored; the ratio glides there.
    void setRatio(double ratio) noexcept;
    // The ratio in effect now, part way through a glide.
    double ratio() const noexcept { return ramp_.current(); }
    // True while the output is the input itself: ratio 1, no glide, reading on whole frames.
    bool isTransparent() const noexcept;

    // Render thread: writes `frames` frames of 2 channels, pulling exactly the input that the kernel
    // reaches (in pulls of at most kMaxRenderFrames).
    void process(PullSource& source, float* const* output, int frames) noexcept;

  private:
    static constexpr int kChunkFrames = 512;
    // Reach on either side at kMaxRatio, and a frame to spare.
    static constexpr int kMaxReach = static_cast<int>(kHalfTaps * kMaxRatio) + 1;
    // Twice what one chunk can read plus the kernel's reach on both sides, so the history moves its
    // contents back to the front seldom.
    static constexpr int kHistoryFrames =
        2 * (kChunkFrames * static_cast<int>(kMaxRatio + 1) + 2 * kMaxReach + 2);
    // Table position of distance 0: one empty frame beyond the kernel's reach on the left keeps every
    // index a kernel of any width computes non-negative.
    static constexpr int kTableCentre = (kHalfTaps + 1) * kPhasesPerFrame;
    static constexpr int kTableEntries = 2 * kTableCentre + 1;

    static int reachFor(float ratio) noexcept {
        return ratio <= 1.0f ? kHalfTaps : static_cast<int>(std::ceil(static_cast<float>(kHalfTaps) * ratio));
    }
    static float scaleFor(float ratio) noexcept { return ratio > 1.0f ? 1.0f / ratio : 1.0f; }
    // Kernel taps for a read position `offset` past a frame, stretched for `ratio`, without its gain.
    void computeTaps(float ratio, float offset, float* taps) const noexcept;
    void buildSteadyTable(float ratio) noexcept;
    bool usesSteadyTable(float ratio) const noexcept {
        return scaleFor(ratio) == steadyScale_ && reachFor(ratio) == steadyReach_;
    }
    double advance() noexcept;
    void makeRoom() noexcept;
    void fillTo(PullSource& source, int end) noexcept;
    void copyThrough(PullSource& source, float* const* output, int frames) noexcept;
    void interpolate(PullSource& source, float* const* output, int frames) noexcept;

    // Pairs of kernel value and slope to the next entry, by distance from the read position.
    std::vector<float> kernel_;
    std::array<std::vector<float>, kChannelCount> history_;
    int historyEnd_ = 0;
    int readIndex_ = 0;
    double readOffset_ = 0.0;
    LinearRamp<double> ramp_;
    int glideFrames_ = 1;
    int landingLeft_ = 0;

    // Taps for every offset step at the settled ratio, row after row, for kernels of steadyScale_; frames
    // of a glide compute their taps one by one instead.
    std::vector<float> steadyTable_;
    float steadyScale_ = 0.0f;
    int steadyReach_ = 0;

    // One chunk's read positions and ratios, planned before its input is pulled.
    std::vector<int> frameIndex_;
    std::vector<float> frameOffset_;
    std::vector<float> frameRatio_;
    std::vector<std::uint8_t> frameSettled_;
    std::vector<float> coefficients_;
};

} // namespace vorlix::audio
