#pragma once

#include "audio/devices/AudioDevice.h"

#include <memory>
#include <utility>

namespace vorlix::test {

// An output whose health the test sets. It renders nothing; it counts as running (the
// graph renders) while its health says it plays out, reconnects or waits for a server. It
// starts playing out unless its health says it waits for a server.
class ScriptedOutputDevice final : public audio::AudioDevice {
  public:
    explicit ScriptedOutputDevice(std::shared_ptr<audio::DeviceHealth> health) : health_(std::move(health)) {}
    bool start(RenderFunction, QString*) override {
        health_->running = !health_->waitingForServer;
        return true;
    }
    void stop() override {
        health_->running = false;
        health_->reconnecting = false;
        health_->waitingForServer = false;
    }
    bool isRunning() const override {
        return health_->running || health_->reconnecting || health_->waitingForServer;
    }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return 256; }
    audio::DeviceHealth health() const override { return *health_; }

  private:
    std::shared_ptr<audio::DeviceHealth> health_;
};

} // namespace vorlix::test
