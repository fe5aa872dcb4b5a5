// The chassis-slap trigger: a knock on the computer, heard by the microphone, fires the kick.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include "common/MainThread.h"

#include <QPointer>

namespace vorlix {

void VorlixViewModel::setChassisSlapEnabled(bool on) {
    chassisSlapEnabled = on;
    if (!on) {
        if (slapDetector_) {
            slapDetector_->stop();
        }
        slapDetector_.reset();
        chassisSlapStatus = QString();
        return;
    }

    chassisSlapStatus = VorlixChassisSlapDetector::startingText;
    if (slapDetector_) {
        slapDetector_->stop();
    }
    QPointer<VorlixViewModel> model(this);
    auto onEvent = [model](const VorlixChassisSlapEvent& event) {
        // Applied on a later turn of the event loop, like any task the model starts.
        postToMainThread(model, [event](VorlixViewModel& self) {
            self.applyChassisSlapEvent(event.detector, event.kind == VorlixChassisSlapEvent::Kind::fired,
                                       event.text);
        });
    };
    VorlixChassisSlapDetector::Services services;
    services.requestPermission = environment_.requestMicrophonePermission;
    services.makeCaptureDevice = environment_.makeCaptureDevice;
    services.monotonicNow = [clock = environment_.clock] { return clock->mediaTime(); };
    slapDetector_ = std::make_unique<VorlixChassisSlapDetector>(std::move(onEvent), std::move(services));
    slapDetector_->start();
}

void VorlixViewModel::applyChassisSlapEvent(std::uint64_t detector, bool fired, const QString& text) {
    // A replaced or switched-off detector may still have events queued; they
    // must not overwrite the current state or fire a kick.
    if (!slapDetector_ || slapDetector_->serial() != detector) {
        return;
    }
    if (!fired) {
        chassisSlapStatus = text;
        return;
    }
    prepareAudioEngineIfNeeded();
    triggerPad(0, false, QString());
    flashPresenter().flash(QStringLiteral("CHASSIS SLAP"), QStringLiteral("Kick drum"), 0.92, text);
}

} // namespace vorlix
