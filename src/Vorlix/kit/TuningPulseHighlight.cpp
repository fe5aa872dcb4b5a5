#include "Vorlix/kit/TuningPulseHighlight.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/model/DeskClock.h"

#include <QGraphicsEffect>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace vorlix {

// Draws the highlighted control: its glow, the control scaled about its centre and the
// badge. Idle (no glow, nothing moving) it is switched off, so the control paints as if it
// had no effect at all.
class TuningPulseEffect : public QGraphicsEffect {
  public:
    explicit TuningPulseEffect(const TuningPulseHighlightModifier& modifier, QObject* parent)
        : QGraphicsEffect(parent), modifier_(modifier) {}

    // The glow is made from the control as it looks when the highlight begins.
    void takeNewSnapshot() { glow_ = QPixmap(); }

  protected:
    QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal grow =
            std::max(rect.width(), rect.height()) * (TuningPulseHighlightModifier::glowScale - 1.0);
        const qreal pad = grow + GlowSprites::margin(TuningPulseHighlightModifier::shadowRadius);
        return rect.adjusted(-pad, -pad, pad, pad);
    }

    void draw(QPainter* painter) override {
        const double emphasis = modifier_.emphasis();
        QPoint offset;
        const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (content.isNull()) {
            drawSource(painter);
            return;
        }
        const QRectF bounds(offset, content.deviceIndependentSize());
        const QColor accent = modifier_.accentColour();
        const double shown = std::clamp(emphasis, 0.0, 1.0);
        if (glow_.isNull() || glowColour_ != accent) {
            const QImage mask = GlowSprites::maskWithMargin(
                bounds.size(), content.devicePixelRatio(), TuningPulseHighlightModifier::shadowRadius,
                [&content](QPainter& maskPainter) { maskPainter.drawPixmap(QPointF(0, 0), content); });
            glow_ = GlowSprites::renderGlow(
                mask, Color::withOpacity(accent, TuningPulseHighlightModifier::shadowOpacity),
                TuningPulseHighlightModifier::shadowRadius);
            glowColour_ = accent;
        }
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal scale = 1.0 + (TuningPulseHighlightModifier::glowScale - 1.0) * emphasis;
        const QPointF centre = bounds.center();
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        const qreal pad = GlowSprites::margin(TuningPulseHighlightModifier::shadowRadius);
        painter->setOpacity(shown);
        painter->drawPixmap(bounds.topLeft() - QPointF(pad, pad), glow_);
        painter->setOpacity(1.0);
        painter->drawPixmap(bounds.topLeft(), content);
        drawBadge(*painter, bounds, accent, shown);
        painter->restore();
    }

  private:
    void drawBadge(QPainter& painter, const QRectF& bounds, const QColor& accent, double shown) const {
        if (shown <= 0.0) {
            return;
        }
        const int box = Symbols::boxSize(TuningPulseHighlightModifier::badgePixelSize);
        const QRectF badge(bounds.right() - TuningPulseHighlightModifier::badgePadding - box,
                           bounds.top() + TuningPulseHighlightModifier::badgePadding, box, box);
        const QString symbol = modifier_.pointsUp() ? QStringLiteral("arrow.up.circle.fill")
                                                    : QStringLiteral("arrow.down.circle.fill");
        painter.save();
        // The badge comes and goes with a scale and a fade of its own.
        painter.translate(badge.center());
        painter.scale(shown, shown);
        painter.translate(-badge.center());
        painter.setOpacity(shown);
        GlowSprites::shared().drawMask(
            painter, QStringLiteral("pulse-badge-") + symbol, badge.size(), badge.topLeft(),
            [&symbol, &badge](QPainter& mask) {
                Symbols::draw(mask, QRectF(QPointF(0, 0), badge.size()), symbol, Qt::black,
                              TuningPulseHighlightModifier::badgePixelSize);
            },
            Color::withOpacity(accent, TuningPulseHighlightModifier::badgeShadowOpacity),
            TuningPulseHighlightModifier::badgeShadowRadius);
        Symbols::draw(painter, badge, symbol, accent, TuningPulseHighlightModifier::badgePixelSize);
        painter.restore();
    }

    const TuningPulseHighlightModifier& modifier_;
    QPixmap glow_;
    QColor glowColour_;
};

TuningPulseHighlightModifier::TuningPulseHighlightModifier(Target match, VorlixViewModel& model,
                                                           QWidget& content)
    : QObject(&content), match_(match), model_(&model), effect_(new TuningPulseEffect(*this, &content)),
      emphasis_(spring), seenGeneration_(model.tuningPulseGeneration), wasPointingUp_(pointsUp()) {
    effect_->setEnabled(false);
    content.setGraphicsEffect(effect_);
    connect(&model, &VorlixViewModel::keyboardChanged, this,
            &TuningPulseHighlightModifier::handleKeyboardChange);
    connect(&emphasis_, &QVariantAnimation::valueChanged, this, [this] { effect_->update(); });
    connect(&emphasis_, &QAbstractAnimation::finished, this, [this] {
        if (!glowing_) {
            effect_->setEnabled(false);
        }
    });
}

TuningPulseHighlightModifier::~TuningPulseHighlightModifier() = default;

double TuningPulseHighlightModifier::emphasis() const {
    return emphasis_.current();
}

bool TuningPulseHighlightModifier::pointsUp() const {
    return model_ == nullptr || model_->tuningPulseDirection >= 0;
}

QColor TuningPulseHighlightModifier::accentColour() const {
    return Color::named(pointsUp() ? NamedColor::cyan : NamedColor::orange);
}

void TuningPulseHighlightModifier::handleKeyboardChange() {
    if (model_ == nullptr) {
        return;
    }
    if (pointsUp() != wasPointingUp_) {
        wasPointingUp_ = pointsUp();
        effect_->update();
    }
    const unsigned generation = model_->tuningPulseGeneration;
    if (generation == seenGeneration_) {
        return;
    }
    seenGeneration_ = generation;
    const std::optional<Target>& target = model_->tuningPulseTarget.get();
    if (!target || *target != match_) {
        return;
    }
    setGlowing(true);
    std::erase_if(resets_, [](const std::unique_ptr<DeskTimer>& timer) { return !timer->isActive(); });
    auto reset = model_->clock().makeTimer();
    reset->start(std::chrono::nanoseconds(static_cast<long long>(glowSeconds * 1e9)), false,
                 [this] { setGlowing(false); });
    resets_.push_back(std::move(reset));
}

void TuningPulseHighlightModifier::setGlowing(bool glowing) {
    if (glowing == glowing_) {
        return;
    }
    glowing_ = glowing;
    if (glowing) {
        effect_->takeNewSnapshot();
        effect_->setEnabled(true);
    }
    emphasis_.animateTo(glowing ? 1.0 : 0.0);
    emit glowingChanged(glowing);
}

QWidget* vorlixTuningPulse(QWidget* view, VorlixViewModel::TuningPulseTarget target, VorlixViewModel& model) {
    new TuningPulseHighlightModifier(target, model, *view);
    return view;
}

} // namespace vorlix
