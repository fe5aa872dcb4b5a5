#pragma once

#include <QWidget>

namespace vorlix {

// The first-run setup screen, shown before the deck while yt-dlp has not been found and
// setup has not been completed. Ending setup stores true under "VorlixSetupSeen" and then
// announces setupDone(); it never goes back. For now it offers only to continue to the
// deck; finding and installing yt-dlp go in here.
class VorlixSetupView : public QWidget {
    Q_OBJECT

  public:
    static inline const QString setupSeenKey = QStringLiteral("VorlixSetupSeen");
    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 560;

    explicit VorlixSetupView(QWidget* parent = nullptr);

    // Stores the flag and announces the end of setup.
    void finishSetup();

  signals:
    void setupDone();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vorlix
