/*
 * Paints a translucent banner with a title, a subtitle and rippling bars over the waveform, and
 * eases it in and out. Model signals reach followModel. When the on flag flips, followModel sets a
 * start time on the model's media clock, and presence() eases between 0 and 1 over
 * transitionSeconds from that time. A timer from the model's clock calls tick to repaint while the
 * widget shows, and hides the widget once a fade-out reaches zero. Show and hide events start and
 * stop that timer. paintEvent turns presence into opacity and scale, then draws the background,
 * the shadowed title, the subtitle and the bars from WaveformGeometry.
 */
#include "Vorlix/deck/WaveformKeyboardFXOverlay.h"

#include "Vorlix/deck/WaveformGeometry.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace vorlix {

namespace {

// Both fonts serve the height calculations and the painting, so the layout matches the drawn text.
QFont overlayTitleFont() {
    return Fonts::system(22, QFont::Black, FontDesign::rounded);
}

QFont overlaySubtitleFont() {
    return Fonts::system(15, QFont::DemiBold, FontDesign::monospaced);
}

} // namespace

WaveformKeyboardFXOverlay::WaveformKeyboardFXOverlay(VorlixViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), frameClock_(model.clock().makeTimer()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    shownOn_ = model_.waveformKeyboardFXOn;
    setVisible(shownOn_);
    connect(&model_, &VorlixViewModel::keyboardChanged, this, &WaveformKeyboardFXOverlay::followModel);
    connect(&model_, &VorlixViewModel::bannerLevelChanged, this, &WaveformKeyboardFXOverlay::followModel);
}

WaveformKeyboardFXOverlay::~WaveformKeyboardFXOverlay() = default;

// transitionStart_ starts far in the past, so before any flip the progress is 1 and presence is
// simply 1 or 0. For example, 0.1 s after turning on, the progress is 0.5 and OutCubic gives 1 −
// 0.5³ = 0.875.
double WaveformKeyboardFXOverlay::presence() const {
    const double elapsed = model_.clock().mediaTime() - transitionStart_;
    const double progress = std::clamp(elapsed / transitionSeconds, 0.0, 1.0);
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
    return shownOn_ ? eased : 1.0 - eased;
}

bool WaveformKeyboardFXOverlay::isAnimating() const {
    return frameClock_->isActive();
}

int WaveformKeyboardFXOverlay::titleHeight() const {
    return QFontMetrics(overlayTitleFont()).height();
}

int WaveformKeyboardFXOverlay::subtitleHeight() const {
    return QFontMetrics(overlaySubtitleFont()).height();
}

QSize WaveformKeyboardFXOverlay::sizeHint() const {
    // The layout stacks padding, title, spacing, subtitle, spacing, the bar band and padding.
    return {200, verticalPadding * 2 + titleHeight() + spacing + subtitleHeight() + spacing + barBandHeight};
}

QRectF WaveformKeyboardFXOverlay::barBand() const {
    const double top = verticalPadding + titleHeight() + spacing + subtitleHeight() + spacing;
    // The band is inset 20 pixels on each side, and its width is clamped at 0 for narrow widgets.
    return {static_cast<double>(barSidePadding), top, std::max(0.0, width() - 2.0 * barSidePadding),
            static_cast<double>(barBandHeight)};
}

void WaveformKeyboardFXOverlay::followModel() {
    const bool on = model_.waveformKeyboardFXOn;
    if (on != shownOn_) {
        // A reversal mid-way starts from where the banner stands now.
        const double now = model_.clock().mediaTime();
        const double stand = presence();
        shownOn_ = on;
        // The new direction needs the eased value it would have shown at this presence.
        // Back-dating the start by that value's progress continues the fade without a jump. For
        // example, turning off at presence 0.875 needs OutCubic(p) = 0.125, so p ≈ 0.0435 and the
        // start moves back about 0.0087 s.
        const double progressFrom = on ? stand : 1.0 - stand;
        const double inverse = std::clamp(progressFrom, 0.0, 1.0);
        // The eased curve's progress for that presence, found by bisection: cheap and exact enough.
        double low = 0.0;
        double high = 1.0;
        const QEasingCurve curve(QEasingCurve::OutCubic);
        // Twenty halvings narrow p to about one millionth; low ends just below the target.
        for (int i = 0; i < 20; ++i) {
            const double middle = (low + high) / 2.0;
            (curve.valueForProgress(middle) < inverse ? low : high) = middle;
        }
        transitionStart_ = now - low * transitionSeconds;
        // A fade-out leaves the widget visible; tick hides it once presence reaches zero.
        if (on) {
            show();
        }
        // showEvent may already have started the timer through show(), so the timer starts only if
        // it is not running.
        if (isVisible() && !isAnimating()) {
            frameClock_->start(intervalOfSeconds(frameIntervalSeconds), true, [this] { tick(); });
        }
    }
    // This repaint also covers title, subtitle or level changes that do not flip the flag.
    if (isVisible()) {
        update();
    }
}

void WaveformKeyboardFXOverlay::tick() {
    // Hiding here triggers hideEvent, which stops the timer.
    if (!shownOn_ && presence() <= 0.0) {
        hide();
        return;
    }
    update();
}

void WaveformKeyboardFXOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isAnimating()) {
        frameClock_->start(intervalOfSeconds(frameIntervalSeconds), true, [this] { tick(); });
    }
}

void WaveformKeyboardFXOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frameClock_->stop();
}

void WaveformKeyboardFXOverlay::paintEvent(QPaintEvent*) {
    const double shown = presence();
    if (shown <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shown);
    const QRectF area = rect();
    // The widget is scaled about its centre from 0.98 up to 1; presence 0.5 gives 0.99.
    const double scale = smallestScale + (1.0 - smallestScale) * shown;
    painter.translate(area.center());
    painter.scale(scale, scale);
    painter.translate(-area.center());

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 158));
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);

    const QString title = model_.waveformKeyboardFXTitle;
    const QFont tf = overlayTitleFont();
    const QRectF titleArea(0, verticalPadding, area.width(), titleHeight());
    // The title is elided to the widget's width, and the same elided text feeds both the shadow
    // and the visible title.
    const QString shownTitle = QFontMetrics(tf).elidedText(title, Qt::ElideRight, width());
    // The shadow is drawn first, 2 pixels below the title, so the white text lands on top of it.
    const QRectF shadowArea = titleArea.translated(0, 2);
    GlowSprites::shared().drawMask(
        painter, QStringLiteral("fx-title:%1:%2").arg(width()).arg(shownTitle), shadowArea.size(),
        shadowArea.topLeft(),
        [&](QPainter& mask) {
            mask.setFont(tf);
            mask.setPen(Qt::black);
            mask.drawText(QRectF(QPointF(0, 0), shadowArea.size()), Qt::AlignCenter, shownTitle);
        },
        QColor(0, 0, 0, 115), 4.0);
    painter.setFont(tf);
    painter.setPen(Qt::white);
    painter.drawText(titleArea, Qt::AlignCenter, shownTitle);

    const QFont sf = overlaySubtitleFont();
    const QRectF subtitleArea(0, titleArea.bottom() + spacing, area.width(), subtitleHeight());
    painter.setFont(sf);
    painter.setPen(Color::hex(u"7dd3fc"));
    painter.drawText(subtitleArea, Qt::AlignCenter,
                     QFontMetrics(sf).elidedText(model_.waveformKeyboardFXSubtitle, Qt::ElideRight, width()));

    const QRectF band = barBand();
    const QColor bottom = Color::withOpacity(Color::hex(u"c084fc"), 0.95);
    const QColor top = Color::withOpacity(Color::hex(u"22d3ee"), 0.88);
    painter.setPen(Qt::NoPen);
    // The bars come in band-local coordinates and are moved into the band. Each bar gets its own
    // bottom-to-top gradient. A radius of half the smaller side rounds the ends fully.
    for (QRectF bar : WaveformGeometry::bannerBars(model_.clock().mediaTime(), model_.waveformKeyboardFXMeter,
                                                   band.size())) {
        bar.translate(band.topLeft());
        QLinearGradient fill(bar.bottomLeft(), bar.topLeft());
        fill.setColorAt(0.0, bottom);
        fill.setColorAt(1.0, top);
        painter.setBrush(fill);
        const double radius = std::min(bar.width(), bar.height()) / 2.0;
        painter.drawRoundedRect(bar, radius, radius);
    }
}

} // namespace vorlix
