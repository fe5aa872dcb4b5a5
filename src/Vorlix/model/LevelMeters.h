#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Published.h"

#include <memory>
#include <optional>

namespace vorlix {

class DeskAudio;

// The four bus meters: level taps on the metered mixers and a clock that eases the desk's
// meter values toward each bus's latest peak; the output's health is looked at with them,
// about once a second. Main thread only.
class LevelMeters {
  public:
    static constexpr double intervalSeconds = 1.0 / 24.0;
    static constexpr double healthCheckIntervalSeconds = 1.0;

    struct Desk {
        Published<double>& meterPads;
        Published<double>& meterImport;
        Published<double>& meterMaster;
        Published<double>& meterVoice;
    };

    LevelMeters(Desk desk, DeskAudio& audio, DeskClock& clock);
    ~LevelMeters();
    LevelMeters(const LevelMeters&) = delete;
    LevelMeters& operator=(const LevelMeters&) = delete;

    // Taps the metered buses and starts the clock (once the graph is built).
    void start();
    // Stops the clock and removes the taps.
    void stop();

  private:
    void tick();

    Desk desk_;
    DeskAudio& audio_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> decayTimer_;
    bool tapsInstalled_ = false;
    std::optional<double> lastHealthCheck_;
};

} // namespace vorlix
