#pragma once

#include "Vorlix/model/Published.h"
#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlix {

class VorlixFlashPresenter;

// The chassis-slap trigger: a knock on the computer, heard by the microphone, fires the kick
// and a flash. Runs the detector while the desk's switch is on. Main thread only.
class ChassisSlapTrigger {
  public:
    struct Desk {
        // Bounds the life of the detector's events, applied on a later turn.
        QObject& owner;
        Published<bool>& chassisSlapEnabled;
        Published<QString>& chassisSlapStatus;
        std::function<void()> prepareAudioEngine;
        // Plays a pad's sound without a flash.
        std::function<void(int index)> playPad;
    };

    // The microphone's permission, device and clock, as the detector takes them.
    ChassisSlapTrigger(Desk desk, VorlixFlashPresenter& flashes,
                       VorlixChassisSlapDetector::Services microphone);
    ~ChassisSlapTrigger();
    ChassisSlapTrigger(const ChassisSlapTrigger&) = delete;
    ChassisSlapTrigger& operator=(const ChassisSlapTrigger&) = delete;

    void setEnabled(bool on);
    // Stops and drops the detector; its queued events are dropped too.
    void stop();

  private:
    // Applies one event of the detector with serial `detector`: a fired slap when `fired`,
    // else a status line. Events of a detector no longer held are dropped.
    void apply(std::uint64_t detector, bool fired, const QString& text);

    Desk desk_;
    VorlixFlashPresenter& flashes_;
    VorlixChassisSlapDetector::Services microphone_;
    // Every detector of this switch opens its input here: a switch-on while an
    // earlier opening still waits for the server adds no thread.
    std::shared_ptr<UnjoinedWork::Lane> microphoneLane_;
    std::unique_ptr<VorlixChassisSlapDetector> detector_;
};

} // namespace vorlix
