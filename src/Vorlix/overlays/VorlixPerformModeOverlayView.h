#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace vorlix {

// The content of a perform-mode flash window. The window covers a whole display, so
// the view dims all of it and centres one column: the brand word, the key pressed, the
// action's title and subtitle, three moving waves whose height follows the action's
// meter, and a footer line.
class VorlixPerformModeOverlayView final : public QWidget {
    Q_OBJECT

  public:
    // The elements of the centred column, top to bottom.
    enum class Element { Brand, YouPressed, KeyCaption, Title, Subtitle, Waves, Footer };
    struct Block {
        Element element;
        QString text; // empty for the waves
        QRectF rect;  // in the view's coordinates
    };

    static constexpr double dimmingOpacity = 0.78;
    static constexpr double glowStartRadius = 40;
    static constexpr double glowEndRadius = 520;
    static constexpr double columnSpacing = 16;
    static constexpr double columnPadding = 40;
    static constexpr double keyBlockSpacing = 4;
    static constexpr double keyBlockBottomPadding = 4;
    static constexpr double spacerAboveWaves = 6;
    static constexpr double spacerBelowWaves = 2;
    static constexpr double waveHeight = 120;
    static constexpr double maximumWaveWidth = 520;
    static constexpr double waveLineWidth = 3.2;
    static constexpr int wavePointCount = 81;
    static constexpr double minimumIntensity = 0.2;
    static constexpr double maximumIntensity = 1.0;
    static constexpr int maximumFramesPerSecond = 45;

    explicit VorlixPerformModeOverlayView(QWidget* parent = nullptr);
    VorlixPerformModeOverlayView(const QString& title, const QString& subtitle, double meter,
                                 const QString& keyCaption, QWidget* parent = nullptr);

    // Title, subtitle and key caption are shown verbatim; an empty key caption hides
    // the "You pressed" block.
    void setContent(const QString& title, const QString& subtitle, double meter, const QString& keyCaption);

    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    double meter() const { return meter_; }
    const QString& keyCaption() const { return keyCaption_; }

    // The column laid out on a view of `size`, top to bottom.
    QList<Block> layout(const QSizeF& size) const;
    // The texts the view draws, top to bottom.
    QStringList textLines() const;
    // Whether the waves are being redrawn; only while the view is shown.
    bool isAnimating() const { return frameTimer_.isActive(); }

    // Height factor of the waves: the meter held to 0.2...1, so that a weak action
    // still moves them and a strong one keeps them inside their frame.
    static double waveIntensity(double meter);
    // One wave across a frame of `size` (origin top-left, y down) at `phase` seconds:
    // 81 points from the left edge to the right edge around the middle line.
    static QList<QPointF> wavePoints(double phase, double speed, double amplitude, double intensity,
                                     const QSizeF& size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebuildTextLayer();
    QRect waveUpdateRect() const;

    QString title_;
    QString subtitle_;
    double meter_ = 0.0;
    QString keyCaption_;

    QTimer frameTimer_;
    // Backdrop texts with their shadows change only with the content or the size;
    // the frame timer then repaints just the waves over them.
    QImage textLayer_;
    QPointF textLayerOrigin_;
    QRectF waveRect_;
    bool textLayerValid_ = false;
};

} // namespace vorlix
