// The chassis-slap trigger: a knock on the computer, heard by the microphone, fires the kick.
#include "Vorlix/model/ChassisSlapTrigger.h"

#include "Vorlix/model/VorlixFlashPresenter.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "common/MainThread.h"

#include <QPointer>

namespace vorlix {

ChassisSlapTrigger::ChassisSlapTrigger(VorlixViewModel& model, VorlixFlashPresenter& flashes,
                                       VorlixChassisSlapDetector::Services microphone)
    : model_(model), flashes_(flashes), microphone_(std::move(microphone)) {}

ChassisSlapTrigger::~ChassisSlapTrigger() = default;

void ChassisSlapTrigger::stop() {
    if (detector_) {
        detector_->stop();
    }
    detector_.reset();
}

void ChassisSlapTrigger::setEnabled(bool on) {
    model_.chassisSlapEnabled = on;
    if (!on) {
        stop();
        model_.chassisSlapStatus = QString();
        return;
    }

    model_.chassisSlapStatus = VorlixChassisSlapDetector::startingText;
    if (detector_) {
        detector_->stop();
    }
    QPointer<VorlixViewModel> model(&model_);
    auto onEvent = [this, model](const VorlixChassisSlapEvent& event) {
        // Applied on a later turn of the event loop, like any task the model starts.
        postToMainThread(model, [this, event](VorlixViewModel&) {
            apply(event.detector, event.kind == VorlixChassisSlapEvent::Kind::fired, event.text);
        });
    };
    detector_ = std::make_unique<VorlixChassisSlapDetector>(std::move(onEvent), microphone_);
    detector_->start();
}

void ChassisSlapTrigger::apply(std::uint64_t detector, bool fired, const QString& text) {
    // A replaced or switched-off detector may still have events queued; they
    // must not overwrite the current state or fire a kick.
    if (!detector_ || detector_->serial() != detector) {
        return;
    }
    if (!fired) {
        model_.chassisSlapStatus = text;
        return;
    }
    model_.prepareAudioEngineIfNeeded();
    model_.triggerPad(0, false, QString());
    flashes_.flash(QStringLiteral("CHASSIS SLAP"), QStringLiteral("Kick drum"), 0.92, text);
}

} // namespace vorlix
