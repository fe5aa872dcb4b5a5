#pragma once

#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorlix {

class VorlixFlashPresenter;
class VorlixViewModel;

// The chassis-slap trigger: a knock on the computer, heard by the microphone, fires the kick
// and a flash. Runs the detector while the model's switch is on. Main thread only.
class ChassisSlapTrigger {
  public:
    // The microphone's permission, device and clock, as the detector takes them.
    ChassisSlapTrigger(VorlixViewModel& model, VorlixFlashPresenter& flashes,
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

    VorlixViewModel& model_;
    VorlixFlashPresenter& flashes_;
    VorlixChassisSlapDetector::Services microphone_;
    std::unique_ptr<VorlixChassisSlapDetector> detector_;
};

} // namespace vorlix
