/*
 * Runs setup through the injected services. checkInstallation waits, then detects; autoInstall
 * streams output into installLog_ and re-detects once the script succeeds. setState arms the
 * launch timer whenever a found state arrives. Each new piece of work first calls stopWork, which
 * bumps generation_, stops the check and launch timers and calls any pending Stop. Callbacks
 * compare the generation they captured, and a QPointer guard, so stale or orphaned answers are
 * dropped. After launch, setupDone_ makes further checks, installs and copies do nothing.
 */
#include "Vorlix/setup/VorlixSetupController.h"

#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/setup/SetupDetection.h"
#include "Vorlix/setup/SetupLogging.h"
#include "common/BackgroundWork.h"
#include "common/SettingsFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

namespace vorlix {

const QString VorlixSetupController::command = QString::fromUtf8(YtDlpInstaller::kDebianInstallCommand);

VorlixSetupController::Services VorlixSetupController::Services::system() {
    Services services;
    services.detect = [](std::function<void(bool found)> answer) {
        return SetupDetection().start(std::move(answer));
    };
    services.install = [](QObject* owner, std::function<void(const QString& text)> output,
                          std::function<void(const SetupInstallResult& result)> done) -> Stop {
        // Parenting the installation to the owner ties its lifetime to the controller even if it
        // is never stopped.
        auto* installation = new SetupInstallation(owner);
        QObject::connect(installation, &SetupInstallation::outputReceived, installation, std::move(output));
        QObject::connect(installation, &SetupInstallation::finished, installation,
                         [installation, done = std::move(done)](const SetupInstallResult& result) {
                             // deleteLater, not delete, because this runs inside the
                             // installation's own finished signal.
                             installation->deleteLater();
                             done(result);
                         });
        installation->start();
        // The QPointer goes null once the finished installation has been deleted, and deleting
        // null does nothing, so a late Stop is harmless.
        return [installation = QPointer<SetupInstallation>(installation)] { delete installation.data(); };
    };
    services.clock = std::make_shared<SystemDeskClock>();
    services.copyToClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    services.storeSetupSeen = [] {
        // On a worker, which may wait the writer's full time for another writer of the file
        // (a second desk, a host of the library): the click never freezes the window, and a
        // writer busy for a moment does not lose the choice.
        runInBackground([file = QSettings().fileName()] {
            QString reason;
            if (!writeSettingsFile(
                    file, [](QSettings& settings) { settings.setValue(setupSeenKey, true); }, &reason)) {
                qCWarning(vorlixSetup).noquote()
                    << QStringLiteral("The setup screen could not be marked as seen: ") + reason;
            }
        });
    };
    return services;
}

// The timers are made from services_.clock after the move. This only works because services_ is
// declared before the timers.
VorlixSetupController::VorlixSetupController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), checkTimer_(services_.clock->makeTimer()),
      copiedTimer_(services_.clock->makeTimer()), launchTimer_(services_.clock->makeTimer()) {}

VorlixSetupController::~VorlixSetupController() {
    stopWork();
}

void VorlixSetupController::appear() {
    if (appeared_) {
        return;
    }
    appeared_ = true;
    checkInstallation();
}

void VorlixSetupController::checkInstallation() {
    if (setupDone_) {
        return;
    }
    stopWork();
    setState(SetupState::checking());
    // The answer replaces checking with installed or notInstalled; a found answer then starts the
    // launch countdown in setState.
    checkTimer_->start(intervalOfSeconds(checkDelaySeconds), false, [this] {
        detect(
            [this](bool found) { setState(found ? SetupState::installed() : SetupState::notInstalled()); });
    });
}

void VorlixSetupController::autoInstall() {
    // Rejecting a second request while installing keeps repeated clicks from restarting the
    // running script.
    if (setupDone_ || state_.kind() == SetupState::Kind::installing) {
        return;
    }
    stopWork();
    setState(SetupState::installing());
    installLog_ = startingInstallation;
    emit installLogChanged();
    // The generation is read after stopWork, so only this installation's callbacks pass the check.
    const quint64 generation = generation_;
    QPointer<VorlixSetupController> guard(this);
    stopInstallation_ = services_.install(
        this,
        [guard, generation](const QString& text) {
            if (guard == nullptr || guard->generation_ != generation || text.isEmpty()) {
                return;
            }
            QString& log = guard->installLog_;
            // The first real output goes on its own line under the starting message.
            if (log == startingInstallation) {
                log.append(u'\n');
            }
            log.append(text);
            // Only the tail is kept. For example, with a limit of 100 and a log of 130 characters,
            // the first 30 are removed.
            if (log.size() > SetupInstallation::outputTailCharacters) {
                log.remove(0, log.size() - SetupInstallation::outputTailCharacters);
            }
            emit guard->installLogChanged();
        },
        [guard, generation](const SetupInstallResult& result) {
            if (guard == nullptr || guard->generation_ != generation) {
                return;
            }
            // Cleared before handling, so a later stopWork does not call the Stop of a finished
            // installation.
            guard->stopInstallation_ = {};
            guard->onInstallFinished(result);
        });
}

void VorlixSetupController::onInstallFinished(const SetupInstallResult& result) {
    // A non-zero exit fails with the script's output as the message, without detecting again.
    if (result.exitStatus != 0) {
        setState(SetupState::installFailed(result.output));
        return;
    }
    // The script's word is not enough: the tool must be where the desk looks.
    detect([this, output = result.output](bool found) {
        setState(found ? SetupState::success()
                       : SetupState::installFailed(output.isEmpty() ? notFoundAfterInstall : output));
    });
}

void VorlixSetupController::copyCommand() {
    if (setupDone_) {
        return;
    }
    services_.copyToClipboard(command);
    // The signal is sent only on the change to true; repeated copies just restart the timer.
    if (!copied_) {
        copied_ = true;
        emit copiedChanged();
    }
    // A later copy shows its confirmation for the full time too.
    copiedTimer_->start(intervalOfSeconds(copiedSeconds), false, [this] {
        copied_ = false;
        emit copiedChanged();
    });
}

void VorlixSetupController::launch() {
    services_.storeSetupSeen();
    if (setupDone_) {
        return;
    }
    setupDone_ = true;
    // stopWork also stops the launch timer, so the automatic launch cannot fire after a click.
    // copiedTimer_ is stopped separately because stopWork leaves it running.
    stopWork();
    copiedTimer_->stop();
    emit setupDone();
}

void VorlixSetupController::setState(SetupState state) {
    // Equal states are ignored: no signal is sent and the launch timer is left alone.
    // installFailed states with different messages are not equal.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    // The isActive check keeps a running countdown from being restarted.
    if (state_.isFound() && !launchTimer_->isActive()) {
        launchTimer_->start(intervalOfSeconds(launchDelaySeconds), false, [this] { launch(); });
    }
    emit stateChanged();
}

void VorlixSetupController::detect(std::function<void(bool found)> answer) {
    const quint64 generation = generation_;
    QPointer<VorlixSetupController> guard(this);
    // The guard and generation checks drop answers that arrive after stopWork or after
    // destruction.
    stopDetection_ = services_.detect([guard, generation, answer = std::move(answer)](bool found) {
        if (guard == nullptr || guard->generation_ != generation) {
            return;
        }
        // Emptied before the answer runs, so stopWork never calls the Stop of a detection that has
        // already answered.
        guard->stopDetection_ = {};
        answer(found);
    });
}

void VorlixSetupController::stopWork() {
    // Bumping the generation first makes every callback already captured stale, including ones
    // about to be delivered.
    ++generation_;
    checkTimer_->stop();
    launchTimer_->stop();
    if (stopDetection_) {
        // std::exchange empties the member before the Stop runs, so each Stop is called at most
        // once.
        std::exchange(stopDetection_, {})();
    }
    if (stopInstallation_) {
        std::exchange(stopInstallation_, {})();
    }
}

} // namespace vorlix
