#pragma once

#include <QAbstractButton>

namespace vorlix {

class GlowEffect;

// The header's large transport button, 120 × 44: "PLAY" with the play symbol on cyan
// while the transport is stopped, "PAUSE" with the pause symbol on orange while it runs;
// black label, white outline at 30 %, and a glow of the fill colour.
class TransportButton : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int buttonWidth = 120;
    static constexpr int buttonHeight = 44;

    explicit TransportButton(QWidget* parent = nullptr);

    // Shows the transport's state; changes nothing else.
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }
    QColor fillColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool playing_ = false;
    GlowEffect* glow_;
};

} // namespace vorlix
