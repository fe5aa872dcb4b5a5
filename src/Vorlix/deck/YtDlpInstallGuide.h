#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QList>
#include <QWidget>

namespace vorlix {

class ActivitySpinner;
class CopyCommandRow;
class LabelButton;
class TextLabel;
class VorlixViewModel;

// The step-by-step card that the YouTube downloader shows while yt-dlp is missing: a header,
// six numbered steps for this desktop (the machine type, a terminal, checking for yt-dlp,
// installing it with the system's package manager, the desk's own checked installer as the
// other way, restarting), a troubleshooting box and a closing tip, on an orange card. Every
// command sits in a copy row. Nothing here pipes a download into a shell.
class YtDlpInstallGuide : public QWidget {
    Q_OBJECT

  public:
    static inline const QString checkCommand = QStringLiteral("yt-dlp --version");
    static inline const QString installCommand = QStringLiteral("sudo apt install yt-dlp ffmpeg");
    static inline const QString updateCommand = QStringLiteral("sudo apt update");
    static constexpr qreal cornerRadius = 12.0;

    explicit YtDlpInstallGuide(VorlixViewModel& model, QWidget* parent = nullptr);

    const QList<CopyCommandRow*>& copyRows() const { return copyRows_; }
    // The chip of step 1, naming this machine's type.
    TextLabel* machineChip() const { return machineChip_; }
    LabelButton* installButton() const { return installButton_; }
    QWidget* installingRow() const { return installingRow_; }
    // Under the button after a failed installation, until the next one starts: the failure
    // status and the installer's reason.
    TextLabel* failureStatus() const { return failureStatus_; }
    TextLabel* failureReason() const { return failureReason_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* header();
    QWidget* step1();
    QWidget* step2();
    QWidget* step3();
    QWidget* step4();
    QWidget* step5();
    QWidget* step6();
    QWidget* troubleshooting();
    QWidget* tip();
    CopyCommandRow* copyRow(const QString& command);
    void showInstallation();

    VorlixViewModel& model_;
    QList<CopyCommandRow*> copyRows_;
    TextLabel* machineChip_ = nullptr;
    LabelButton* installButton_ = nullptr;
    QWidget* installingRow_ = nullptr;
    TextLabel* failureStatus_ = nullptr;
    TextLabel* failureReason_ = nullptr;
    KeptPicture card_;
};

} // namespace vorlix
