#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPainter;

namespace vorlix {

// The content of a perform-mode flash window: one centred column of the brand word, the
// key pressed, the action's title and subtitle, three moving waves whose height follows
// the action's meter, and a footer line. Where a compositor blends windows, the window
// covers a whole display and the view dims all of it; elsewhere a translucent window
// would black the display out, so the window is an opaque card just around the column.
class VorlixPerformModeOverlayView final : public QWidget {
    Q_OBJECT

  public:
    enum class Backdrop { dimmedDisplay, card };
    // The elements of the centred column, top to bottom.
    enum class Element { Brand, YouPressed, KeyCaption, Title, Subtitle, Waves, Footer };
    struct Block {
        Element element;
        QString text; // empty for the waves
        QRectF rect;  // in the view's coordinates
    };

    static constexpr double dimmingOpacity = 0.78;
    static constexpr double cardCornerRadius = 22;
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
    // Room for the widest shadow's blur around each text.
    static constexpr double shadowMargin = 40;
    // The texts with their shadows kept for flashes to come, shared by every flash window.
    static constexpr int spriteCacheKilobytes = 8 * 1024;

    explicit VorlixPerformModeOverlayView(QWidget* parent = nullptr);
    explicit VorlixPerformModeOverlayView(Backdrop backdrop, QWidget* parent = nullptr);
    VorlixPerformModeOverlayView(const QString& title, const QString& subtitle, double meter,
                                 const QString& keyCaption, Backdrop backdrop = Backdrop::dimmedDisplay,
                                 QWidget* parent = nullptr);

    Backdrop backdrop() const { return backdrop_; }

    // Title, subtitle and key caption are shown verbatim; an empty key caption hides
    // the "You pressed" block.
    void setContent(const QString& title, const QString& subtitle, double meter, const QString& keyCaption);

    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    double meter() const { return meter_; }
    const QString& keyCaption() const { return keyCaption_; }

    // The column laid out on a view of `size`, top to bottom.
    QList<Block> layout(const QSizeF& size) const;
    // The size of a card around the column on a display of `displaySize`: the column's
    // width and height with the padding on every side, never larger than the display.
    QSize cardSize(const QSize& displaySize) const;
    // Draws one whole frame now, while hidden, into the window's own drawing surface
    // where it has one: its first paint on screen then costs what a later one does.
    void prepareContent();
    // Maps the window once with nothing of it to see, fully transparent at opacity 0,
    // and hides it again after its first paint. Under a compositor the window system's
    // first map of a window costs several times a later one (its drawing surface on the
    // server, the compositor's first look at it); this pays that ahead. Only for a
    // translucent window where a compositor blends: an opaque one would show.
    void showUnseen();
    // Whether the window is mapped by `showUnseen` and not yet hidden again.
    bool isShownUnseen() const { return shownUnseen_; }
    // Keeps the window mapped and draws its content from now on, as a flash takes it.
    void stopShowingUnseen();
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
    struct ColumnItem;
    std::vector<ColumnItem> columnItems(double availableWidth) const;
    // What the texts, the size or the font change: the layout and both kept layers.
    void textsChanged();
    // Lays the column out on the view's size: where the texts and the waves lie.
    void layOut();
    QImage textSprite(const Block& block, double availableWidth, const QRectF& spriteRect,
                      qreal devicePixelRatio) const;
    void paintFrame(QPainter& painter);
    // Everything but the waves: the dimming or card, the glow and the texts.
    void paintStill(QPainter& painter);
    // The waves' area: its still picture with the waves laid over it, copied in one go.
    void paintWaves(QPainter& painter);
    QRect waveUpdateRect() const;
    // What a change of texts repaints: the texts with their shadows, and the waves.
    QRect textArea() const;

    Backdrop backdrop_;
    QString title_;
    QString subtitle_;
    double meter_ = 0.0;
    QString keyCaption_;

    QTimer frameTimer_;
    // Hides a window shown unseen whose first paint never comes.
    QTimer unseenTimeout_;
    bool shownUnseen_ = false;
    // The column as last laid out: the texts with their shadows, the waves.
    bool laidOut_ = false;
    QRect textBounds_;
    QRectF waveRect_;
    // Backdrop texts with their shadows change only with the content or the size;
    // the frame timer then repaints just the waves over them.
    KeptPicture textLayer_;
    // What lies under the waves, kept while the texts and size stay: each frame of the
    // waves starts from a copy of it.
    KeptPicture waveStill_;
    QImage waveFrame_;
};

} // namespace vorlix
