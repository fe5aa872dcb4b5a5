#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

namespace vorlix {

// A switch with a caption beside it. Only the track (with its knob) takes clicks; a click
// flips the value and emits toggled(). setOn() only shows a value and emits nothing, so a
// switch bound to a model never writes back what it shows. No animation of its own.
class ToggleSwitch : public QWidget {
    Q_OBJECT

  public:
    struct Look {
        QSize track;
        int knob = 16;
        QColor onTrack, offTrack, onKnob, offKnob;
        // Transparent: the knob does not glow.
        QColor onKnobGlow = Qt::transparent;
        qreal knobGlowRadius = 0.0;
        bool captionFirst = false;
        int spacing = 8;
        QFont captionFont;
        QColor captionColour;
    };

    // The neon switch of the desk's panels: a 36 × 20 capsule (cyan 30 % on, gray 20 %
    // off) with a 16-pixel knob (cyan or gray) that glows cyan when on, then the caption
    // in 10 px medium gray.
    static Look neon();
    // The desktop's small switch: the caption first, then a 26 × 15 track in the accent
    // blue when on.
    static Look mini(const QFont& captionFont, const QColor& captionColour);

    ToggleSwitch(const QString& caption, const Look& look, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    const QString& caption() const { return caption_; }
    // Where the track lies, in this widget's coordinates.
    QRect trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void toggled(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int captionWidth() const;

    QString caption_;
    Look look_;
    bool on_ = false;
    bool pressedOnTrack_ = false;
};

// The desk's neon toggle look applied to a switch with `caption`.
ToggleSwitch* makeNeonToggle(const QString& caption, QWidget* parent = nullptr);

} // namespace vorlix
