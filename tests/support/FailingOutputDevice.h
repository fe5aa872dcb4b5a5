#pragma once

#include "audio/devices/AudioDevice.h"

#include <QString>

namespace vorlix::test {

// An output that refuses to start, as a sound server that is not running does.
class FailingOutputDevice final : public audio::AudioDevice {
  public:
    static inline const QString defaultError =
        QStringLiteral("The audio output could not be opened (pulse: Connection refused).");

    // `starts`, when given, counts the attempts to start.
    explicit FailingOutputDevice(int* starts = nullptr) : starts_(starts) {}

    bool start(RenderFunction, QString* errorText) override {
        if (starts_ != nullptr) {
            ++*starts_;
        }
        *errorText = defaultError;
        return false;
    }
    void stop() override {}
    bool isRunning() const override { return false; }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return 256; }

  private:
    int* starts_;
};

} // namespace vorlix::test
