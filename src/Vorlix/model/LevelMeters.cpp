// The bus meters and the output's health, looked at on their clock.
#include "Vorlix/model/LevelMeters.h"

#include "Vorlix/model/DeskAudio.h"

#include "audio/nodes/MixerNode.h"

#include <algorithm>

namespace vorlix {

LevelMeters::LevelMeters(Desk desk, DeskAudio& audio, DeskClock& clock)
    : desk_(desk), audio_(audio), clock_(clock) {}

LevelMeters::~LevelMeters() = default;

void LevelMeters::start() {
    if (!tapsInstalled_) {
        tapsInstalled_ = true;
        for (audio::MixerNode* mixer : audio_.nodes().meteredMixers()) {
            mixer->installLevelTap();
        }
    }
    decayTimer_ = clock_.makeTimer();
    // Truncated to the nanosecond, as the meters have always counted it.
    decayTimer_->start(std::chrono::nanoseconds(static_cast<long long>(intervalSeconds * 1e9)), true,
                       [this] { tick(); });
}

void LevelMeters::stop() {
    decayTimer_.reset();
    if (!tapsInstalled_) {
        return;
    }
    for (audio::MixerNode* mixer : audio_.nodes().meteredMixers()) {
        mixer->removeLevelTap();
    }
    tapsInstalled_ = false;
}

void LevelMeters::tick() {
    const auto [padsMixer, importMixer, mainMixer, voiceMixer] = audio_.nodes().meteredMixers();
    const auto ease = [](Published<double>& meter, float peak) {
        meter = std::min(1.0, meter * 0.88 + static_cast<double>(peak) * 0.12);
    };
    ease(desk_.meterPads, padsMixer->takeLevelPeak());
    ease(desk_.meterImport, importMixer->takeLevelPeak());
    ease(desk_.meterMaster, mainMixer->takeLevelPeak());
    ease(desk_.meterVoice, voiceMixer->takeLevelPeak());
    // About once a second: asking the output takes its lock.
    const double now = clock_.mediaTime();
    if (!lastHealthCheck_ || now - *lastHealthCheck_ >= healthCheckIntervalSeconds) {
        lastHealthCheck_ = now;
        audio_.checkOutputHealth();
    }
}

} // namespace vorlix
