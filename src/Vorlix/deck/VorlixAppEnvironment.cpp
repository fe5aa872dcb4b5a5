/*
 * Builds the model's environment from the system default, replacing the flash presenter, keyboard
 * host and disco lights with their shared instances and adding a file-dialog picker and a desktop
 * opener. The picker never blocks: it shows a self-deleting dialog and reports through a
 * connection tied to the caller's context object.
 */
#include "Vorlix/deck/VorlixAppEnvironment.h"

#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/overlays/DiscoWindowManager.h"
#include "Vorlix/overlays/VorlixOverlayPresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace vorlix {

VorlixViewModel::Environment appEnvironment() {
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.flashPresenter = &VorlixOverlayPresenter::shared();
    environment.keyboardHost = &ApplicationKeyboardHost::shared();
    environment.discoLights = &DiscoWindowManager::shared();
    environment.pickAudioFiles = pickAudioFilesWithDialog;
    // A relative path such as "song.mp3" resolves against the working directory and is treated as
    // a local file rather than as a web host.
    environment.openWithDesktop = [](const QString& target) {
        return QDesktopServices::openUrl(
            QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile));
    };
    return environment;
}

void pickAudioFilesWithDialog(QObject* context, std::function<void(QStringList picked)> picked) {
    // Modal to the window it was asked from: its keys are the panel's, and while it is open
    // the shortcut gate sees a modal dialog and leaves them alone.
    QWidget* window = QApplication::activeWindow();
    auto* dialog = new QFileDialog(window);
    // With no active window the dialog has no parent, so it falls back to application modality.
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Nothing else owns the dialog, so it deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(
        {QObject::tr("Audio files (*.mp3 *.m4a *.aac *.wav *.aif *.aiff *.flac *.ogg *.oga "
                     "*.opus *.webm *.mp4 *.caf)"),
         QObject::tr("All files (*)")});
    // With `context` as receiver the connection ends when `context` is destroyed; a cancelled
    // dialog emits no filesSelected, so `picked` does not run then.
    QObject::connect(dialog, &QFileDialog::filesSelected, context,
                     [picked = std::move(picked)](const QStringList& files) { picked(files); });
    dialog->show();
}

} // namespace vorlix
