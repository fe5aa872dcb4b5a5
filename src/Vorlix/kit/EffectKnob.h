#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace vorlix {

class TintedSlider;

// What the two knobs of the effects rack share: a lit ring around a symbol and a readout,
// a small slider underneath (the only input) and the parameter's name at the bottom, all
// centred on one vertical axis. The ring's background is white at 10 %; its value arc
// starts at 12 o'clock and runs clockwise for the ring fraction, in the accent colour with
// round caps and a glow. The knob shows what it is given (setValue of FXControl or
// FXControlWithDisplay: never written back, never snapped to the slider's grid) and
// reports the user's moves through valueMoved(), on the 0.01 grid of its range.
class EffectKnob : public QWidget {
    Q_OBJECT

  public:
    static constexpr int ringDiameter = 70;
    static constexpr qreal ringLineWidth = 8.0;
    static constexpr double backgroundRingOpacity = 0.1;
    static constexpr qreal glowRadius = 6.0;
    static constexpr double glowOpacity = 0.6;
    static constexpr int symbolPixelSize = 16;
    static constexpr int innerSpacing = 2;
    static constexpr int sliderWidth = 80;
    static constexpr double sliderStep = 0.01;
    static constexpr int spacing = 8;
    static constexpr int titlePixelSize = 9;
    // The ring's stroke and glow reach beyond its 70-pixel frame; the knob keeps this much
    // room above the frame and at both sides so that they are not cut off. Owners that
    // space knobs apart take it off their spacing.
    static constexpr int overdraw = 10;

    // The ring fraction of `value` over `lower`…`upper`: its place in the range, clamped to
    // 0…1. A value that is not a number, or a range whose bounds are equal, gives 0.
    static double ringFractionFor(double value, double lower, double upper);

    const QString& title() const { return title_; }
    const QColor& color() const { return color_; }
    const QString& icon() const { return icon_; }
    double lowerBound() const { return lower_; }
    double upperBound() const { return upper_; }
    // The value as last shown; the ring fraction for it; the readout shown in the ring.
    double value() const { return value_; }
    double ringFraction() const { return ringFractionFor(value_, lower_, upper_); }
    const QString& readout() const { return readout_; }
    const QFont& readoutFont() const { return readoutFont_; }

    TintedSlider* slider() const { return slider_; }
    // The ring's 70 × 70 frame, in the knob's coordinates.
    QRectF ringFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void valueMoved(double value);

  protected:
    EffectKnob(const QString& title, double lower, double upper, const QColor& color, const QString& icon,
               const QFont& readoutFont, QWidget* parent);

    // Shows `value` with the readout `readout`: the ring and the slider's knob follow.
    void showValue(double value, const QString& readout);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void drawFace(QPainter& painter) const;
    void drawArc(QPainter& painter, double fraction) const;
    // The arc's picture: the ring's frame with the stroke and the glow's margin around it.
    QSize arcSize() const;
    qreal arcReach() const;
    qreal symbolTop() const;
    int titleHeight() const;

    QString title_;
    double lower_;
    double upper_;
    QColor color_;
    QString icon_;
    QFont readoutFont_;
    QFont titleFont_;
    double value_;
    QString readout_;
    TintedSlider* slider_ = nullptr;
    // The background ring, symbol and title; the value arc with its glow, anew with the
    // ring fraction.
    KeptPicture face_;
    KeptPicture arc_;
};

} // namespace vorlix
