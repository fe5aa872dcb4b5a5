#pragma once

#include "audio/graph/AudioBuffer.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace vorlix::test {

// The private PulseAudio server the test command starts (a null sink whose
// monitor is the default source).
bool audioServerAvailable();

// Records the default sink's monitor with parec while it runs.
class MonitorRecorder {
  public:
    MonitorRecorder();
    ~MonitorRecorder();
    bool start();
    // Stops and returns what was recorded (two channels, 44100 Hz).
    audio::AudioBuffer stop();

  private:
    QProcess process_;
    QString outputPath_;
};

// Plays a buffer into the default sink with pacat; returns when it is queued.
bool playIntoDefaultSink(const audio::AudioBuffer& buffer);

} // namespace vorlix::test
