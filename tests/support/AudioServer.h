#pragma once

#include "audio/graph/AudioBuffer.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace vorlix::test {

// The private PulseAudio server the test command starts (a null sink whose
// monitor is the default source).
bool audioServerAvailable();
// Ends that server at once, as a crash does, or starts it again on the same socket, through
// the test command's own helpers; false when that did not work. Tests that do so are device
// tests, which run alone.
bool killAudioServer();
bool startAudioServer();

// Stops the private server with SIGSTOP, as a hung server is: it still takes connections,
// and answers none until it goes on (SIGCONT). False when that did not work.
bool stopAudioServer();
bool continueAudioServer();
// Connections to the private server that it has not accepted yet: while it is stopped, one for
// each client that has reached it since and waits for its answer (or gave up waiting), queued
// on its socket by the kernel. -1 when they cannot be read.
int connectionsWaitingOnAudioServer();

// Writes an ALSA configuration (for ALSA_CONFIG_PATH) whose default device and mixer are the
// sound server's ALSA plugin on the private server, as a user's ~/.asoundrc may make them:
// a client told of no server (PULSE_SERVER pointing elsewhere) still reaches it through ALSA,
// and waits as long as it is stopped. False when that did not work.
bool writeAlsaConfigurationOnAudioServer(const QString& path);

// Whatever a test that stops the server did, the tests after it find it going on.
struct AudioServerGoesOnAfterwards {
    AudioServerGoesOnAfterwards() = default;
    AudioServerGoesOnAfterwards(const AudioServerGoesOnAfterwards&) = delete;
    AudioServerGoesOnAfterwards& operator=(const AudioServerGoesOnAfterwards&) = delete;
    ~AudioServerGoesOnAfterwards() { continueAudioServer(); }
};

// Whatever a test that ends the server did, the tests after it find one.
struct AudioServerBackAfterwards {
    AudioServerBackAfterwards() = default;
    AudioServerBackAfterwards(const AudioServerBackAfterwards&) = delete;
    AudioServerBackAfterwards& operator=(const AudioServerBackAfterwards&) = delete;
    ~AudioServerBackAfterwards() {
        if (!audioServerAvailable()) {
            startAudioServer();
        }
    }
};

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
