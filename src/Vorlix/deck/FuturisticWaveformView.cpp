#include "Vorlix/deck/FuturisticWaveformView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vorlix {

namespace {

// A bar with corners rounded by one pixel, as three rectangles: far cheaper than a rounded
// path when a frame holds a thousand bars.
void fillBar(QPainter& painter, const QRectF& bar, const QColor& colour) {
    if (bar.width() <= 2.0 || bar.height() <= 2.0) {
        painter.fillRect(bar, colour);
        return;
    }
    painter.fillRect(QRectF(bar.left(), bar.top() + 1.0, bar.width(), bar.height() - 2.0), colour);
    painter.fillRect(QRectF(bar.left() + 1.0, bar.top(), bar.width() - 2.0, 1.0), colour);
    painter.fillRect(QRectF(bar.left() + 1.0, bar.bottom() - 1.0, bar.width() - 2.0, 1.0), colour);
}

} // namespace

FuturisticWaveformView::FuturisticWaveformView(VorlixViewModel& model, bool eraseMode, QWidget* parent)
    : QWidget(parent), model_(model), eraseMode_(eraseMode), frameClock_(model.clock().makeTimer()),
      frameTime_(model.clock().mediaTime()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    scene_ = WaveformGeometry::Scene::of(model_);
    choice_ = WaveformGeometry::chooseLanes(scene_);
    for (auto signal : {&VorlixViewModel::playbackChanged, &VorlixViewModel::libraryChanged,
                        &VorlixViewModel::transportChanged, &VorlixViewModel::cuesChanged}) {
        connect(&model_, signal, this, &FuturisticWaveformView::followModel);
    }
}

FuturisticWaveformView::~FuturisticWaveformView() = default;

bool FuturisticWaveformView::isAnimating() const {
    return frameClock_->isActive();
}

bool FuturisticWaveformView::somethingPlays() const {
    return !scene_.playingTrackIds.isEmpty() || scene_.importPlaying || model_.isPlaying;
}

void FuturisticWaveformView::followModel() {
    scene_ = WaveformGeometry::Scene::of(model_);
    WaveformGeometry::LaneChoice choice = WaveformGeometry::chooseLanes(scene_);
    if (!(choice == choice_)) {
        choice_ = std::move(choice);
        lanePictureStale_ = true;
    }
    followClock();
    // While the clock runs, the next frame shows the change: positions published at 30 Hz
    // never add repaints of their own.
    if (isAnimating()) {
        repaintAtTick_ = true;
    } else {
        update();
    }
}

void FuturisticWaveformView::followClock() {
    const bool run = isVisible() && somethingPlays();
    if (run == isAnimating()) {
        return;
    }
    if (run) {
        frameClock_->start(intervalOfSeconds(frameIntervalSeconds), true, [this] { tick(); });
    } else {
        frameClock_->stop();
        if (repaintAtTick_) {
            repaintAtTick_ = false;
            update();
        }
    }
}

void FuturisticWaveformView::tick() {
    // Scrolled out of the deck's view: nothing to draw until it comes back.
    if (visibleRegion().isEmpty()) {
        frameTime_ = model_.clock().mediaTime();
        return;
    }
    showFrame(model_.clock().mediaTime());
}

void FuturisticWaveformView::showFrame(double t) {
    frameTime_ = t;
    repaintAtTick_ = false;
    update();
}

void FuturisticWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    frameTime_ = model_.clock().mediaTime();
    followClock();
}

void FuturisticWaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frameClock_->stop();
}

void FuturisticWaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lanePictureStale_ = true;
}

const QImage& FuturisticWaveformView::backing(QSizeF size, qreal devicePixelRatio) {
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (backing_.size() != pixels || backing_.devicePixelRatio() != devicePixelRatio) {
        backing_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        backing_.setDevicePixelRatio(devicePixelRatio);
        backing_.fill(Qt::transparent);
        QPainter painter(&backing_);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRoundedRect(area, cornerRadius, cornerRadius);
        QLinearGradient edge(area.topLeft(), area.topRight());
        edge.setColorAt(0.0, Color::named(NamedColor::cyan, 0.5));
        edge.setColorAt(1.0, Color::named(NamedColor::purple, 0.5));
        painter.setPen(QPen(QBrush(edge), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    return backing_;
}

void FuturisticWaveformView::drawLanePicture(QSizeF size, qreal devicePixelRatio) {
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (lanePicture_.size() != pixels || lanePicture_.devicePixelRatio() != devicePixelRatio) {
        lanePicture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        lanePicture_.setDevicePixelRatio(devicePixelRatio);
    }
    lanePicture_.fill(Qt::transparent);
    QPainter painter(&lanePicture_);
    painter.setRenderHint(QPainter::Antialiasing);
    if (choice_.synthetic) {
        WaveformGeometry::syntheticBars(choice_.syntheticPlayhead, frameTime_, size, bars_);
        painter.setPen(Qt::NoPen);
        for (const WaveformGeometry::Bar& bar : bars_) {
            if (bar.rect.width() <= 0.0) {
                continue;
            }
            painter.setBrush(
                QColor::fromHsvF(static_cast<float>(bar.hue), 0.8f, 1.0f, static_cast<float>(bar.opacity)));
            painter.drawRoundedRect(bar.rect, 2.0, 2.0);
        }
    } else {
        // Bars snapped to whole pixels take the raster engine's fast path; blending the edges
        // of a thousand bars a frame would cost many times more for no visible gain.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Later lanes lie over earlier ones.
        for (const WaveformGeometry::Lane& lane : choice_.lanes) {
            WaveformGeometry::laneBars(lane.waveform, lane.progress, lane.trackIndex, frameTime_, size,
                                       bars_);
            for (const WaveformGeometry::Bar& bar : bars_) {
                fillBar(painter, bar.rect, Color::withOpacity(lane.colour, bar.opacity));
            }
        }
    }
    const QColor scanLine(0, 0, 0, 26);
    for (const QRectF& line : WaveformGeometry::scanLines(size)) {
        painter.fillRect(line, scanLine);
    }
    lanePictureStale_ = false;
    lanePictureTime_ = frameTime_;
    ++lanePicturesDrawn_;
}

void FuturisticWaveformView::paintEvent(QPaintEvent*) {
    const QSizeF size = this->size();
    if (size.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (lanePictureStale_ || lanePictureTime_ != frameTime_ || lanePicture_.devicePixelRatio() != ratio) {
        drawLanePicture(size, ratio);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), backing(size, ratio));
    painter.drawImage(QPointF(0, 0), lanePicture_);
    painter.setRenderHint(QPainter::Antialiasing);

    GlowSprites& glows = GlowSprites::shared();
    const QRectF playhead = WaveformGeometry::playheadRect(WaveformGeometry::playheadFraction(scene_), size);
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
        if (marker.isNull()) {
            continue;
        }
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
