#pragma once

#include <QString>

namespace vorlix::audio {

// What other applications play ends up in the sound server's default output;
// its monitor source is where the desk can record it. PulseAudio and PipeWire's
// pulse server both name a sink's monitor "<sink>.monitor".
struct SinkMonitor {
    QString sinkName;
    QString sourceName;
};

struct SinkMonitorLookup {
    enum class Outcome {
        Found,
        NotFound,     // the server answered, but its default output has no monitor
        ToolFailed,   // pactl could not be started
        ServerFailed, // pactl ran but got no answer from a sound server
    };

    Outcome outcome = Outcome::NotFound;
    SinkMonitor monitor; // set when found
    QString errorText;   // set when the tool or the server failed
};

// Asks pactl (`pactlCommand`, e.g. "pactl") for the default sink and the sources,
// waiting up to `timeoutMs` for each call: call it off the main thread.
SinkMonitorLookup lookUpDefaultSinkMonitor(const QString& pactlCommand, int timeoutMs = 5000);

// The monitor of `sinkName` in the output of `pactl list short sources`, or an
// empty text when the listing has none.
QString monitorSourceInListing(const QString& shortSourceListing, const QString& sinkName);

} // namespace vorlix::audio
