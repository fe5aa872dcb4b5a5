#include "audio/units/VariableResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vorlix::audio {

namespace {

// Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// The interpolation kernel at `distance` input frames from the read position, at ratios up to 1.
double kernelAt(double distance) {
    constexpr double kHalfWidth = VariableResampler::kHalfTaps;
    if (std::fabs(distance) >= kHalfWidth) {
        return 0.0;
    }
    const double x = 2.0 * VariableResampler::kCutoff * distance;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double edge = distance / kHalfWidth;
    const double window = besselI0(VariableResampler::kKaiserBeta * std::sqrt(1.0 - edge * edge)) /
                          besselI0(VariableResampler::kKaiserBeta);
    return 2.0 * VariableResampler::kCutoff * sinc * window;
}

// Eight partial sums let the compiler keep them in vector registers; a single running sum would have to
// stay in order.
float dotProduct(const float* a, const float* b, int count) {
    constexpr int kLanes = 8;
    std::array<float, kLanes> lanes{};
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            lanes[lane] += a[i + lane] * b[i + lane];
        }
    }
    float sum = 0.0f;
    for (; i < count; ++i) {
        sum += a[i] * b[i];
    }
    for (const float lane : lanes) {
        sum += lane;
    }
    return sum;
}

} // namespace

void VariableResampler::prepare(double sampleRate) {
    std::vector<double> values(static_cast<std::size_t>(kTableEntries) + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = kernelAt((static_cast<double>(i) - kTableCentre) / kPhasesPerFrame);
    }
    // Unity gain at DC: the taps at whole-frame distances sum to one.
    double dcGain = 0.0;
    for (std::size_t i = kTableCentre % kPhasesPerFrame; i < values.size(); i += kPhasesPerFrame) {
        dcGain += values[i];
    }
    kernel_.assign(2 * static_cast<std::size_t>(kTableEntries), 0.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kTableEntries); ++i) {
        kernel_[2 * i] = static_cast<float>(values[i] / dcGain);
        kernel_[2 * i + 1] = static_cast<float>((values[i + 1] - values[i]) / dcGain);
    }

    for (auto& channel : history_) {
        channel.assign(static_cast<std::size_t>(kHistoryFrames), 0.0f);
    }
    frameIndex_.assign(kChunkFrames, 0);
    frameOffset_.assign(kChunkFrames, 0.0f);
    frameRatio_.assign(kChunkFrames, 1.0f);
    frameSettled_.assign(kChunkFrames, 0);
    coefficients_.assign(2 * static_cast<std::size_t>(kMaxReach), 0.0f);
    steadyTable_.assign(static_cast<std::size_t>(kSteadyPhases + 1) * 2 * kMaxReach, 0.0f);
    steadyScale_ = 0.0f;
    steadyReach_ = 0;
    glideFrames_ = std::max(1, static_cast<int>(std::lround(kGlideSeconds * sampleRate)));
    ramp_.setLength(glideFrames_);
    reset(1.0);
}

void VariableResampler::reset(double ratio) {
    for (auto& channel : history_) {
        std::fill_n(channel.begin(), kMaxReach, 0.0f);
    }
    historyEnd_ = kMaxReach;
    readIndex_ = kMaxReach;
    readOffset_ = 0.0;
    landingLeft_ = 0;
    ramp_.snapTo(std::isnan(ratio) ? 1.0 : std::clamp(ratio, kMinRatio, kMaxRatio));
}

void VariableResampler::setRatio(double ratio) noexcept {
    if (std::isnan(ratio)) {
        return;
    }
    ratio = std::clamp(ratio, kMinRatio, kMaxRatio);
    if (ratio != ramp_.target()) {
        landingLeft_ = 0;
        ramp_.setTarget(ratio);
    }
}

bool VariableResampler::isTransparent() const noexcept {
    return !ramp_.isRamping() && ramp_.current() == 1.0 && readOffset_ == 0.0;
}

void VariableResampler::process(PullSource& source, float* const* output, int frames) noexcept {
    const bool transparent = isTransparent();
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, kChunkFrames);
        const std::array<float*, kChannelCount> target{output[0] + done, output[1] + done};
        if (transparent) {
            copyThrough(source, target.data(), chunk);
        } else {
            interpolate(source, target.data(), chunk);
        }
        done += chunk;
    }
}

// Tap k weighs input frame (read frame - reach + 1 + k), at distance (k + 1 - reach - offset) frames,
// which the stretched kernel sees scaled by 1 / ratio.
void VariableResampler::computeTaps(float ratio, float offset, float* taps) const noexcept {
    const int reach = reachFor(ratio);
    const float step = scaleFor(ratio) * static_cast<float>(kPhasesPerFrame);
    const float origin = static_cast<float>(kTableCentre) + (static_cast<float>(1 - reach) - offset) * step;
    const float* kernel = kernel_.data();
    for (int k = 0; k < 2 * reach; ++k) {
        const float position = origin + static_cast<float>(k) * step;
        const int entry = static_cast<int>(position);
        const float fraction = position - static_cast<float>(entry);
        taps[k] = kernel[2 * entry] + fraction * kernel[2 * entry + 1];
    }
}

// Once the ratio holds still, its taps for every read offset go into rows, so each frame only blends two
// neighbouring rows instead of looking every tap up on its own. Ratios up to 1 share one set of rows.
void VariableResampler::buildSteadyTable(float ratio) noexcept {
    const int taps = 2 * reachFor(ratio);
    for (int row = 0; row <= kSteadyPhases; ++row) {
        const float offset = static_cast<float>(row) / static_cast<float>(kSteadyPhases);
        computeTaps(ratio, offset, steadyTable_.data() + static_cast<std::ptrdiff_t>(row) * taps);
    }
    steadyScale_ = scaleFor(ratio);
    steadyReach_ = reachFor(ratio);
}

// Ratio for the frame at the read position, which then moves on by it. After a glide back to 1 the
// position lies between frames; it is nudged onto the next whole frame over one glide's length (a speed
// change of at most 1 / glideFrames_, a few cents) so the output can become the input again.
double VariableResampler::advance() noexcept {
    double ratio = ramp_.next();
    bool landing = false;
    if (!ramp_.isRamping() && ratio == 1.0 && readOffset_ != 0.0) {
        if (landingLeft_ == 0) {
            landingLeft_ = glideFrames_;
        }
        ratio += (1.0 - readOffset_) / landingLeft_;
        landing = --landingLeft_ == 0;
    }
    readOffset_ += ratio;
    const double whole = std::floor(readOffset_);
    readIndex_ += static_cast<int>(whole);
    readOffset_ -= whole;
    if (landing) {
        readIndex_ += readOffset_ > 0.5 ? 1 : 0;
        readOffset_ = 0.0;
    }
    return ratio;
}

// Moves the frames the kernel can still reach to the front when a chunk might not fit behind them.
void VariableResampler::makeRoom() noexcept {
    constexpr int kChunkInput = kChunkFrames * static_cast<int>(kMaxRatio + 1) + kMaxReach + 2;
    if (readIndex_ + kChunkInput <= kHistoryFrames) {
        return;
    }
    const int from = readIndex_ - kMaxReach;
    for (auto& channel : history_) {
        std::copy(channel.begin() + from, channel.begin() + historyEnd_, channel.begin());
    }
    historyEnd_ -= from;
    readIndex_ -= from;
}

void VariableResampler::fillTo(PullSource& source, int end) noexcept {
    while (historyEnd_ < end) {
        const int frames = std::min(end - historyEnd_, kMaxRenderFrames);
        const std::array<float*, kChannelCount> target{history_[0].data() + historyEnd_,
                                                       history_[1].data() + historyEnd_};
        source.pull(target.data(), frames);
        historyEnd_ += frames;
    }
}

void VariableResampler::copyThrough(PullSource& source, float* const* output, int frames) noexcept {
    makeRoom();
    fillTo(source, readIndex_ + frames);
    for (int c = 0; c < kChannelCount; ++c) {
        std::copy_n(history_[static_cast<std::size_t>(c)].data() + readIndex_, frames, output[c]);
    }
    readIndex_ += frames;
}

void VariableResampler::interpolate(PullSource& source, float* const* output, int frames) noexcept {
    makeRoom();
    // Plan the chunk's read positions first, so its input arrives in as few pulls as possible.
    int end = historyEnd_;
    for (int j = 0; j < frames; ++j) {
        const int index = readIndex_;
        const auto offset = static_cast<float>(readOffset_);
        const auto ratio = static_cast<float>(advance());
        frameIndex_[static_cast<std::size_t>(j)] = index;
        frameOffset_[static_cast<std::size_t>(j)] = offset;
        frameRatio_[static_cast<std::size_t>(j)] = ratio;
        frameSettled_[static_cast<std::size_t>(j)] =
            !ramp_.isRamping() && ratio == static_cast<float>(ramp_.target());
        end = std::max(end, index + reachFor(ratio) + 1);
    }
    fillTo(source, end);

    float* coefficients = coefficients_.data();
    for (int j = 0; j < frames; ++j) {
        const float ratio = frameRatio_[static_cast<std::size_t>(j)];
        const float offset = frameOffset_[static_cast<std::size_t>(j)];
        const int reach = reachFor(ratio);
        const int taps = 2 * reach;
        // Faster than 1, the kernel is stretched by the ratio and scaled down to keep unity gain.
        const float scale = scaleFor(ratio);
        // Frames of a glide or of the landing look their taps up one by one; the frames after it use the
        // rows, whichever chunk they fall in, so the output does not depend on the block size.
        if (frameSettled_[static_cast<std::size_t>(j)] != 0) {
            if (!usesSteadyTable(ratio)) {
                buildSteadyTable(ratio);
            }
            const float phase = offset * static_cast<float>(kSteadyPhases);
            const int row = std::min(static_cast<int>(phase), kSteadyPhases - 1);
            const float blend = phase - static_cast<float>(row);
            const float* below = steadyTable_.data() + static_cast<std::ptrdiff_t>(row) * taps;
            const float* above = below + taps;
            for (int k = 0; k < taps; ++k) {
                coefficients[k] = below[k] + blend * (above[k] - below[k]);
            }
        } else {
            computeTaps(ratio, offset, coefficients);
        }

        const int first = frameIndex_[static_cast<std::size_t>(j)] - reach + 1;
        const float* left = history_[0].data() + first;
        const float* right = history_[1].data() + first;
        output[0][j] = scale * dotProduct(coefficients, left, taps);
        output[1][j] = scale * dotProduct(coefficients, right, taps);
    }
}

} // namespace vorlix::audio
