// One damaged sample must not silence the desk: what enters the graph is made finite
// and bounded, a unit whose state goes non-finite starts afresh within a block, and a
// sound card never receives a sample that is not finite or beyond full scale.
#include "audio/support/OfflineEngine.h"
#include "support/TestSupport.h"

#include "audio/graph/RenderPlan.h"
#include "audio/graph/SampleBounds.h"
#include "audio/nodes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace vorlix::audio;
using vorlix::test::OfflineEngine;

namespace {

// Block size for both the offline engine and CardDevice, which also pulls audio in steps of this
// size, so the frame counts passed to CardDevice::render are multiples of it.
constexpr int kSafetyBlock = 256;
// The non-finite values the tests inject; infinity is also used negated.
constexpr float kSafetyNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSafetyInfinity = std::numeric_limits<float>::infinity();

// Which channels of a frame a damaged sample is on: the code handles each channel apart,
// so a check of one channel alone must not pass.
enum class Damaged { left, right, both };

// Label for failure messages and for PrintTo; the final return is reached only for a value outside
// the three enumerators.
const char* damagedName(Damaged channels) {
    switch (channels) {
    case Damaged::left:
        return "left";
    case Damaged::right:
        return "right";
    case Damaged::both:
        return "both";
    }
    return "";
}

// Channel 0 is left: for left, channel 0 gives (true == true) and channel 1 gives (false == true),
// so only channel 0 is damaged; for right the comparisons flip, and both damages every channel.
bool isDamaged(Damaged channels, int channel) {
    return channels == Damaged::both || (channel == 0) == (channels == Damaged::left);
}

// All three damage patterns, looped over by each plain test and fed to the parameterized suite
// through ValuesIn.
constexpr Damaged kEveryChannel[] = {Damaged::left, Damaged::right, Damaged::both};

// A 440 Hz tone at 0.3 whose frame `badFrame` (counted from the start) is `bad` on the
// `damaged` channels: a source that bypasses the players' own checks, as a unit's state would.
class DamagedSource final : public AudioNode {
  public:
    DamagedSource(float bad, long badFrame, Damaged damaged)
        : bad_(bad), badFrame_(badFrame), damaged_(damaged) {}
    int maximumInputBuses() const override { return 0; }

  protected:
    // frame_ runs on across calls, so badFrame_ counts from the first rendered frame and not from
    // the start of a block: with 256-frame blocks, frame 300 falls at index 44 of the second
    // block. The tone is computed in double from that running count, so it stays continuous across
    // block boundaries.
    void render(const NodeInputs&, float* const* output, int frames) noexcept override {
        for (int i = 0; i < frames; ++i, ++frame_) {
            const float tone =
                0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * frame_ / 44100.0));
            for (int channel = 0; channel < 2; ++channel) {
                // Only the one frame equal to badFrame_, and only on the damaged channels, carries
                // bad_; every other sample is the plain tone.
                output[channel][i] = frame_ == badFrame_ && isDamaged(damaged_, channel) ? bad_ : tone;
            }
        }
    }

  private:
    float bad_;
    long badFrame_;
    Damaged damaged_;
    long frame_ = 0;
};

// A device on the sound card's side of the engine that renders when told to.
class CardDevice final : public AudioDevice {
  public:
    // Only stores the engine's render callback; isRunning reports whether one is held and stop
    // clears it, so nothing renders until the test calls render below.
    bool start(RenderFunction render, QString*) override {
        render_ = std::move(render);
        return true;
    }
    void stop() override { render_ = nullptr; }
    bool isRunning() const override { return static_cast<bool>(render_); }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return kSafetyBlock; }

    // Calls the stored callback once per 256-frame block, offsetting both channel pointers by the
    // frames already done: 1024 frames make four calls at offsets 0, 256, 512 and 768. start must
    // have run first.
    AudioBuffer render(int frames) {
        AudioBuffer out(2, frames);
        for (int done = 0; done < frames; done += kSafetyBlock) {
            float* channels[2] = {out.channel(0) + done, out.channel(1) + done};
            render_(channels, kSafetyBlock);
        }
        return out;
    }

  private:
    RenderFunction render_;
};

// One effect unit under test: a name for failure output and a factory, so each parameter
// combination gets a fresh node with no state left from another run.
struct UnitCase {
    const char* name;
    std::function<std::shared_ptr<AudioNode>()> make;
};

// Found by argument-dependent lookup, these let GoogleTest print parameters by name instead of
// dumping their bytes.
void PrintTo(const UnitCase& unit, std::ostream* out) {
    *out << unit.name;
}

void PrintTo(Damaged channels, std::ostream* out) {
    *out << damagedName(channels);
}

// Parameters are the unit, the injected value and the damaged channels: 7 units × 2 values × 3
// patterns give 42 instances.
class UnitRecovery : public ::testing::TestWithParam<std::tuple<UnitCase, float, Damaged>> {};

} // namespace

TEST_P(UnitRecovery, AStateThatIsNotFiniteIsGoneWithinABlock) {
    const auto& [unit, bad, damaged] = GetParam();
    OfflineEngine desk(kSafetyBlock);
    // Frame 100 lies inside the first 256-frame block, the one rendered next.
    auto source = std::make_shared<DamagedSource>(bad, 100, damaged);
    auto node = unit.make();
    desk.engine->attach(source);
    desk.engine->attach(node);
    desk.engine->connect(*source, *node);
    desk.engine->connect(*node, *desk.mainMixer);
    ASSERT_TRUE(desk.start());
    desk.render(kSafetyBlock); // the damaged block
    const AudioBuffer after = desk.render(kSafetyBlock * 40);
    // Start of the last 8192 frames of 10240: 10240 − 8192 = 2048. A unit that only went silent
    // would pass the finite check, so the tail's level must also stay well above zero; the
    // undamaged 0.3 tone has an RMS near 0.21.
    const long tail = after.frameCount() - 8192;
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_TRUE(
            vorlix::test::allFinite(after.channel(channel), static_cast<std::size_t>(after.frameCount())))
            << unit.name << ", channel " << channel;
        // The tone plays on through the unit, on either side.
        EXPECT_GT(vorlix::test::rms(after.channel(channel) + tail, 8192), 0.05)
            << unit.name << ", channel " << channel;
    }
}

// Every setting here still passes the 440 Hz tone, which the tail RMS check relies on; the 5000 Hz
// low-pass leaves it well inside the passband, and the delay's feedback of 90 keeps what enters
// its line recirculating over many repeats.
INSTANTIATE_TEST_SUITE_P(
    EveryUnit, UnitRecovery,
    ::testing::Combine(
        ::testing::Values(UnitCase{"low-pass",
                                   [] {
                                       auto filter = std::make_shared<EqNode>(1);
                                       filter->unit().setFilterType(0, EqUnit::FilterType::LowPass);
                                       filter->unit().setFrequency(0, 5000.0f);
                                       return filter;
                                   }},
                          UnitCase{"three-band tone",
                                   [] {
                                       auto tone = std::make_shared<EqNode>(3);
                                       tone->unit().setFilterType(0, EqUnit::FilterType::LowShelf);
                                       tone->unit().setGain(0, 6.0f);
                                       tone->unit().setGain(1, -4.0f);
                                       return tone;
                                   }},
                          UnitCase{"delay",
                                   [] {
                                       auto delay = std::make_shared<DelayNode>();
                                       delay->unit().setDelayTime(0.05);
                                       delay->unit().setFeedback(90.0f);
                                       delay->unit().setWetDryMix(50.0f);
                                       return delay;
                                   }},
                          UnitCase{"reverb at 0 % wet",
                                   [] {
                                       auto reverb = std::make_shared<ReverbNode>();
                                       reverb->unit().setWetDryMix(0.0f);
                                       return reverb;
                                   }},
                          UnitCase{"reverb",
                                   [] {
                                       auto reverb = std::make_shared<ReverbNode>();
                                       reverb->unit().loadFactoryPreset(ReverbUnit::Preset::LargeHall);
                                       reverb->unit().setWetDryMix(40.0f);
                                       return reverb;
                                   }},
                          UnitCase{"distortion",
                                   [] {
                                       auto distortion = std::make_shared<DistortionNode>();
                                       distortion->unit().loadFactoryPreset(
                                           DistortionUnit::Preset::MultiEcho2);
                                       distortion->unit().setWetDryMix(50.0f);
                                       return distortion;
                                   }},
                          UnitCase{"time-pitch",
                                   [] {
                                       auto timePitch = std::make_shared<TimePitchNode>();
                                       timePitch->setRate(1.25f);
                                       timePitch->setPitch(300.0f);
                                       return timePitch;
                                   }}),
        ::testing::Values(kSafetyNaN, kSafetyInfinity), ::testing::ValuesIn(kEveryChannel)));

// Besides non-finite values, 1e30 and 2.5 are finite but beyond full scale, so the check covers
// clipping too; frame 300 puts the damage in the second block.
TEST(SampleSafety, TheSoundCardGetsFiniteSamplesWithinFullScale) {
    for (const float bad : {kSafetyNaN, kSafetyInfinity, -kSafetyInfinity, 1e30f, 2.5f}) {
        for (const Damaged damaged : kEveryChannel) {
            // A fresh engine and device per combination; the raw pointer is kept because the
            // unique_ptr is moved into the engine, which then owns the device.
            auto card = std::make_unique<CardDevice>();
            CardDevice* device = card.get();
            AudioEngine engine(std::move(card));
            auto source = std::make_shared<DamagedSource>(bad, 300, damaged);
            engine.attach(source);
            engine.connect(*source, *engine.mainMixer());
            ASSERT_TRUE(engine.start());
            const AudioBuffer out = device->render(kSafetyBlock * 4);
            for (int channel = 0; channel < 2; ++channel) {
                const float* samples = out.channel(channel);
                const auto count = static_cast<std::size_t>(out.frameCount());
                EXPECT_TRUE(vorlix::test::allFinite(samples, count))
                    << bad << " on " << damagedName(damaged) << ", channel " << channel;
                EXPECT_LE(vorlix::audio::peakMagnitude(samples, count), 1.0f)
                    << bad << " on " << damagedName(damaged) << ", channel " << channel;
            }
            engine.stop();
        }
    }
}

// Offline output is not clipped: the main mixer's volume of 4 scales the 0.3 tone to 1.2, so the
// peak must come out near 1.2, while the non-finite sample at frame 10 must neither survive nor
// push the peak beyond that.
TEST(SampleSafety, AnOfflineRenderKeepsLevelsAboveFullScaleButNothingNonFinite) {
    for (const float bad : {kSafetyNaN, kSafetyInfinity, -kSafetyInfinity}) {
        for (const Damaged damaged : kEveryChannel) {
            OfflineEngine desk(kSafetyBlock);
            auto source = std::make_shared<DamagedSource>(bad, 10, damaged);
            desk.engine->attach(source);
            desk.engine->connect(*source, *desk.mainMixer);
            desk.mainMixer->setVolume(4.0f);
            ASSERT_TRUE(desk.start());
            const AudioBuffer out = desk.render(kSafetyBlock * 4);
            for (int channel = 0; channel < 2; ++channel) {
                const auto count = static_cast<std::size_t>(out.frameCount());
                EXPECT_TRUE(vorlix::test::allFinite(out.channel(channel), count))
                    << bad << " on " << damagedName(damaged) << ", channel " << channel;
                // A 440 Hz cycle spans about 100 frames at 44100 Hz, so 1024 frames sample close
                // to the crest and the peak lands within 0.01 of 1.2.
                EXPECT_NEAR(peakMagnitude(out.channel(channel), count), 1.2f, 0.01f)
                    << bad << " on " << damagedName(damaged) << ", channel " << channel;
            }
        }
    }
}

// Each case pairs an injected value with what must come out at frame 10: non-finite values enter
// as 0, and finite ones beyond the limit are clamped to kSourceSampleLimit with their sign kept,
// as 1e30 and −7 show.
TEST(SampleSafety, ScheduledBuffersEnterFiniteAndBounded) {
    struct Case {
        float bad;
        float entered;
    };
    for (const Case& c : {Case{kSafetyNaN, 0.0f}, Case{kSafetyInfinity, 0.0f}, Case{-kSafetyInfinity, 0.0f},
                          Case{1e30f, kSourceSampleLimit}, Case{-7.0f, -kSourceSampleLimit}}) {
        for (const Damaged damaged : kEveryChannel) {
            OfflineEngine desk(kSafetyBlock);
            auto player = desk.attachPlayer(*desk.mainMixer);
            ASSERT_TRUE(desk.start());
            // A 256-frame buffer of 0.25 on both channels; its frame 10 is damaged on the chosen
            // channels only.
            auto buffer = vorlix::test::constantBuffer(0.25f, kSafetyBlock);
            for (int channel = 0; channel < 2; ++channel) {
                if (isDamaged(damaged, channel)) {
                    buffer->channel(channel)[10] = c.bad;
                }
            }
            player->scheduleBuffer(buffer);
            ASSERT_TRUE(player->play());
            // The whole buffer plays in this one block from frame 0, so output frame 10 is the
            // damaged input frame.
            const AudioBuffer out = desk.render(kSafetyBlock);
            for (int channel = 0; channel < 2; ++channel) {
                // Undamaged channels keep 0.25 exactly, and frame 11 checks that the repair stays
                // on the one sample.
                EXPECT_EQ(out.channel(channel)[10], isDamaged(damaged, channel) ? c.entered : 0.25f)
                    << c.bad << " on " << damagedName(damaged) << ", channel " << channel;
                EXPECT_EQ(out.channel(channel)[11], 0.25f);
            }
        }
    }
}
