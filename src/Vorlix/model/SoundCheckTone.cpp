// The sound-check tone: a short fading 440 Hz beep on the master bus.
#include "Vorlix/model/SoundCheckTone.h"

#include "Vorlix/model/DeskAudio.h"
#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace vorlix {

namespace {

constexpr double toneSeconds = 0.35;
constexpr double toneFrequency = 440.0;
constexpr float toneLevel = 0.35f;
constexpr double toneDecay = 4.0;
constexpr double tonePlayerGainPerMaster = 0.5;
constexpr double tonePlayerGainCap = 1.2;

} // namespace

SoundCheckTone::SoundCheckTone(Desk desk, DeskAudio& audio) : desk_(std::move(desk)), audio_(audio) {}

void SoundCheckTone::play() {
    desk_.prepareAudioEngine();
    if (!beep_) {
        // Truncated: 44100 × 0.35 comes out just below 15435.
        const auto frames = static_cast<std::uint32_t>(VorlixSampleBuffers::sampleRate * toneSeconds);
        auto beep = VorlixSampleBuffers::makeBuffer(frames, [](int, double t) {
            const auto signal = static_cast<float>(std::sin(2.0 * std::numbers::pi * toneFrequency * t));
            const auto envelope = static_cast<float>(std::exp(-toneDecay * t));
            return signal * toneLevel * envelope;
        });
        if (!beep) {
            return;
        }
        beep_ = std::move(beep);
    }
    const auto& player = audio_.nodes().testTonePlayer;
    // The beep bypasses the rack; only the master level shapes it besides this.
    player->setVolume(
        static_cast<float>(std::min(tonePlayerGainCap, desk_.masterVolume * tonePlayerGainPerMaster)));
    if (!player->isPlaying()) {
        // Does nothing while the engine is stopped after a failed start.
        player->play();
    }
    // Queued behind any beep still playing.
    player->scheduleBuffer(beep_);
}

} // namespace vorlix
