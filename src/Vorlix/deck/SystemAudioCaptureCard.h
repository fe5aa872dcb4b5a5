#pragma once

#include <QWidget>

namespace vorlix {

// The announcement of system-audio capture through the effects rack: a purple card with a
// header, three feature lines and "Coming in next update!". No section places it yet; it
// reads nothing and has no controls.
class SystemAudioCaptureCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr double cornerRadius = 10.0;

    explicit SystemAudioCaptureCard(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vorlix
