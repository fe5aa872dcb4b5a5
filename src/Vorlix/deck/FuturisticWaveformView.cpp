/*
 * Paints the waveform display from a Scene snapshot of the model and a LaneChoice derived from it.
 * Model signals refresh the scene, either wholly or only its positions, and re-choose the lanes.
 * They then either repaint at once or, while the clock runs, leave a whole repaint to the next
 * tick. OnScreenWatch starts and stops the frame clock. Each tick advances frameTime_ and normally
 * repaints only the band the bars reach. A paint lays two kept pictures, the backing and the
 * lanes, under a playhead and cue markers drawn afresh each time with glows.
 */
#include "Vorlix/deck/FuturisticWaveformView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/OnScreenWatch.h"
#include "Vorlix/kit/PixelFill.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vorlix {

// The scene, lane choice and frame time are set up at once, so the first paint has content. The
// clock is not started here; followClock starts it when OnScreenWatch reports the widget on
// screen.
FuturisticWaveformView::FuturisticWaveformView(VorlixViewModel& model, bool eraseMode, QWidget* parent)
    : QWidget(parent), model_(model), eraseMode_(eraseMode), frameClock_(model.clock().makeTimer()),
      onScreen_(new OnScreenWatch(*this)), frameTime_(model.clock().mediaTime()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(onScreen_, &OnScreenWatch::changed, this, &FuturisticWaveformView::followClock);
    scene_ = WaveformGeometry::Scene::of(model_);
    choice_ = WaveformGeometry::chooseLanes(scene_);
    // These signals can change the library, the tracks or the cues, so each one rebuilds the whole
    // scene.
    for (auto signal : {&VorlixViewModel::playbackChanged, &VorlixViewModel::libraryChanged,
                        &VorlixViewModel::transportChanged, &VorlixViewModel::cuesChanged}) {
        connect(&model_, signal, this, &FuturisticWaveformView::followModel);
    }
    // Position-only signals take the cheaper path that copies just two fields.
    for (auto signal : {&VorlixViewModel::playheadChanged, &VorlixViewModel::trackPositionsChanged}) {
        connect(&model_, signal, this, &FuturisticWaveformView::followPositions);
    }
}

FuturisticWaveformView::~FuturisticWaveformView() {
    // Whatever the window does while it goes, the clock is gone first.
    onScreen_->disconnect(this);
}

bool FuturisticWaveformView::isAnimating() const {
    return frameClock_->isActive();
}

void FuturisticWaveformView::followModel() {
    scene_ = WaveformGeometry::Scene::of(model_);
    followLanes();
}

void FuturisticWaveformView::followPositions() {
    // The clock's values alone: the library and the cues stay as the scene holds them.
    scene_.playhead = model_.playhead;
    scene_.currentTrackPosition = model_.currentTrackPosition;
    followLanes();
}

void FuturisticWaveformView::followLanes() {
    WaveformGeometry::LaneChoice choice = WaveformGeometry::chooseLanes(scene_);
    // Only a differing choice marks the lanes picture stale; an equal one keeps the kept picture.
    if (!(choice == choice_)) {
        choice_ = std::move(choice);
        lanes_.changed();
    }
    // While the clock runs, the next frame shows the change: positions published at 30 Hz
    // never add repaints of their own.
    if (isAnimating()) {
        wholeFrameDue_ = true;
    } else {
        update();
    }
}

void FuturisticWaveformView::followClock() {
    const bool run = onScreen_->isOnScreen();
    // Nothing happens when the run state already matches, so repeated change signals never restart
    // the timer.
    if (run == isAnimating()) {
        return;
    }
    if (run) {
        // Back on screen: the ripple goes on from now.
        showFrame(model_.clock().mediaTime());
        frameClock_->start(intervalOfSeconds(frameIntervalSeconds), true, [this] { tick(); });
    } else {
        frameClock_->stop();
    }
}

void FuturisticWaveformView::tick() {
    // A pending whole frame takes the tick's place: showFrame repaints everything and clears the
    // flag.
    if (wholeFrameDue_) {
        showFrame(model_.clock().mediaTime());
        return;
    }
    // Only the bars moved: the strip over the display's top, the playhead and the cue
    // markers stay as they are.
    setFrameTime(model_.clock().mediaTime());
    // The repaint is limited to the ripple band, rounded out to whole pixels and widened by one
    // pixel above and below.
    update(WaveformGeometry::rippleBand(choice_, size()).toAlignedRect().adjusted(0, -1, 0, 1));
}

void FuturisticWaveformView::setFrameTime(double t) {
    // The same time given twice leaves the lanes picture valid, so the repaint reuses it.
    if (t != frameTime_) {
        frameTime_ = t;
        lanes_.changed();
    }
}

void FuturisticWaveformView::showFrame(double t) {
    setFrameTime(t);
    wholeFrameDue_ = false;
    update();
}

void FuturisticWaveformView::drawBacking(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    // A half-transparent black fill (alpha 128 of 255) under the rounded edge drawn next.
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);
    QLinearGradient edge(area.topLeft(), area.topRight());
    edge.setColorAt(0.0, Color::named(NamedColor::cyan, 0.5));
    edge.setColorAt(1.0, Color::named(NamedColor::purple, 0.5));
    painter.setPen(QPen(QBrush(edge), 1.0));
    painter.setBrush(Qt::NoBrush);
    // A half-pixel inset puts the one-pixel stroke on whole pixels, running from cyan at the left
    // to purple at the right.
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void FuturisticWaveformView::drawLanes(QImage& picture) {
    const QSizeF size = this->size();
    // Whole-pixel bars with their corners rounded off by a pixel, blended straight into the
    // picture: a thousand bars a frame cost next to nothing that way.
    if (choice_.synthetic) {
        // bars_ is refilled by the geometry calls on each redraw rather than being made anew.
        WaveformGeometry::syntheticBars(choice_.syntheticPlayhead, frameTime_, size, bars_);
        for (const WaveformGeometry::Bar& bar : bars_) {
            PixelFill::fillBar(
                picture, bar.rect,
                QColor::fromHsvF(static_cast<float>(bar.hue), 0.8f, 1.0f, static_cast<float>(bar.opacity)));
        }
    } else {
        // Later lanes lie over earlier ones.
        for (const WaveformGeometry::Lane& lane : choice_.lanes) {
            WaveformGeometry::laneBars(lane.waveform, lane.progress, lane.trackIndex, frameTime_, size,
                                       bars_);
            for (const WaveformGeometry::Bar& bar : bars_) {
                PixelFill::fillBar(picture, bar.rect, Color::withOpacity(lane.colour, bar.opacity));
            }
        }
    }
    // Scan lines go over all the bars at alpha 26 of 255, roughly 10 %.
    const QColor scanLine(0, 0, 0, 26);
    for (const QRectF& line : WaveformGeometry::scanLines(size)) {
        PixelFill::fillBar(picture, line, scanLine);
    }
    // Counted only here, so a paint that reuses the kept picture leaves the count unchanged.
    ++lanePicturesDrawn_;
}

void FuturisticWaveformView::paintEvent(QPaintEvent*) {
    const QSizeF size = this->size();
    if (size.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Both pictures are made at the device pixel ratio. lanes_ runs drawLanes only after changed()
    // or a new size; otherwise the paint just copies the kept image.
    backing_.make(this->size(), ratio, [this](QPainter& backing) { drawBacking(backing); });
    lanes_.makePixels(this->size(), ratio, [this](QImage& lanes) { drawLanes(lanes); });
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), backing_.picture());
    painter.drawImage(QPointF(0, 0), lanes_.picture());
    painter.setRenderHint(QPainter::Antialiasing);

    GlowSprites& glows = GlowSprites::shared();
    const QRectF playhead = WaveformGeometry::playheadRect(WaveformGeometry::playheadFraction(scene_), size);
    // A null rect means no playhead, and then neither its glow nor its line is drawn.
    if (!playhead.isNull()) {
        glows.drawRoundedRect(painter, playhead, 0.0, Color::named(NamedColor::cyan, 0.8), 4.0);
        QLinearGradient line(playhead.topLeft(), playhead.bottomLeft());
        line.setColorAt(0.0, Color::named(NamedColor::cyan));
        line.setColorAt(1.0, Color::named(NamedColor::pink));
        painter.fillRect(playhead, QBrush(line));
    }

    const QColor orange = Color::named(NamedColor::orange);
    for (const double cue : scene_.hotCues) {
        const QRectF marker = WaveformGeometry::cueMarkerRect(cue, size);
        // A cue whose marker rect is null is skipped entirely.
        if (marker.isNull()) {
            continue;
        }
        // The glow's mask shape is built in the marker's own coordinates from its origin; drawMask
        // places it at marker.topLeft(). The solid triangle is then drawn over the glow in widget
        // coordinates.
        const QPolygonF shape = WaveformGeometry::triangle(QRectF(QPointF(0, 0), marker.size()));
        glows.drawMask(
            painter, QStringLiteral("cue-marker"), marker.size(), marker.topLeft(),
            [&](QPainter& mask) {
                mask.setRenderHint(QPainter::Antialiasing);
                mask.setPen(Qt::NoPen);
                mask.setBrush(Qt::black);
                mask.drawPolygon(shape);
            },
            Color::withOpacity(orange, 0.8), 4.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        painter.drawPolygon(WaveformGeometry::triangle(marker));
    }
}

} // namespace vorlix
