#pragma once

#include "audio/devices/AudioDevice.h"

#include <memory>
#include <utility>

namespace vorlix::test {

// An output whose health the test sets. It renders nothing; it counts as running (the
// graph renders) while its health says it plays out, reconnects, waits for a server or
// makes its first offer. It starts playing out unless its health says one of the last two.
class ScriptedOutputDevice final : public audio::AudioDevice {
  public:
    explicit ScriptedOutputDevice(std::shared_ptr<audio::DeviceHealth> health) : health_(std::move(health)) {}
    bool start(RenderFunction, QString*) override {
        health_->running = !health_->waitingForServer && !health_->starting;
        return true;
    }
    void stop() override {
        health_->running = false;
        health_->reconnecting = false;
        health_->waitingForServer = false;
        health_->starting = false;
    }
    bool isRunning() const override {
        return health_->running || health_->reconnecting || health_->waitingForServer || health_->starting;
    }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return 256; }
    audio::DeviceHealth health() const override { return *health_; }

  private:
    std::shared_ptr<audio::DeviceHealth> health_;
};

} // namespace vorlix::test
