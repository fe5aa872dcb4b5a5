// The chassis-slap trigger: a knock on the computer, heard by the microphone, fires the kick.
#include "Vorlix/model/ChassisSlapTrigger.h"

#include "Vorlix/model/VorlixFlashPresenter.h"

#include "common/MainThread.h"

#include <QPointer>

#include <utility>

namespace vorlix {

ChassisSlapTrigger::ChassisSlapTrigger(Desk desk, VorlixFlashPresenter& flashes,
                                       VorlixChassisSlapDetector::Services microphone)
    : desk_(std::move(desk)), flashes_(flashes), microphone_(std::move(microphone)),
      microphoneLane_(std::make_shared<UnjoinedWork::Lane>()) {}

ChassisSlapTrigger::~ChassisSlapTrigger() = default;

void ChassisSlapTrigger::stop() {
    if (detector_) {
        detector_->stop();
    }
    detector_.reset();
}

void ChassisSlapTrigger::setEnabled(bool on) {
    desk_.chassisSlapEnabled = on;
    if (!on) {
        stop();
        desk_.chassisSlapStatus = QString();
        return;
    }

    desk_.chassisSlapStatus = VorlixChassisSlapDetector::startingText;
    if (detector_) {
        detector_->stop();
    }
    QPointer<QObject> owner(&desk_.owner);
    auto onEvent = [this, owner](const VorlixChassisSlapEvent& event) {
        // Applied on a later turn of the event loop, like any task the desk starts.
        postToMainThread(owner, [this, event](QObject&) {
            apply(event.detector, event.kind == VorlixChassisSlapEvent::Kind::fired, event.text);
        });
    };
    detector_ = std::make_unique<VorlixChassisSlapDetector>(std::move(onEvent), microphone_, microphoneLane_);
    detector_->start();
}

void ChassisSlapTrigger::apply(std::uint64_t detector, bool fired, const QString& text) {
    // A replaced or switched-off detector may still have events queued; they
    // must not overwrite the current state or fire a kick.
    if (!detector_ || detector_->serial() != detector) {
        return;
    }
    if (!fired) {
        desk_.chassisSlapStatus = text;
        return;
    }
    desk_.prepareAudioEngine();
    desk_.playPad(0);
    flashes_.flash(QStringLiteral("CHASSIS SLAP"), QStringLiteral("Kick drum"), 0.92, text);
}

} // namespace vorlix
