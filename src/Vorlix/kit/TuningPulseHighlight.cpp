/*
 * Brings a control to attention when the view model's keyboard tuning pulse names it. The modifier
 * watches keyboardChanged, and each new pulse generation for its target lights the glow and starts
 * a timer that later dims it. A graphics effect set on the control reads the modifier's emphasis
 * and accent colour at every draw to scale the control and to paint its glow and badge. While lit,
 * a control whose swollen area would not fit in its parent is moved into a wider ancestor over a
 * placeholder, follows that placeholder through event filters, and is moved back once the spring
 * has settled.
 */
#include "Vorlix/kit/TuningPulseHighlight.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/model/DeskClock.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace vorlix {

namespace {

// Holds a lifted control's place in its layout: it asks for the room the control asks for.
class PlaceHolder : public QWidget {
  public:
    // The size policy and the minimum and maximum sizes are copied once; the hint methods below
    // ask the control each time.
    explicit PlaceHolder(const QWidget& control) : control_(control) {
        setSizePolicy(control.sizePolicy());
        setMinimumSize(control.minimumSize());
        setMaximumSize(control.maximumSize());
        // The placeholder is invisible and never takes clicks, so it only holds space.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return control_.sizeHint(); }
    QSize minimumSizeHint() const override { return control_.minimumSizeHint(); }
    bool hasHeightForWidth() const override { return control_.hasHeightForWidth(); }
    int heightForWidth(int width) const override { return control_.heightForWidth(width); }

  private:
    const QWidget& control_;
};

// Where a control that has no room in its own widget is drawn while it glows: the content
// of the scroll area around it, so it scrolls and is clipped with its neighbours, or its
// window.
QWidget* stageFor(QWidget& control) {
    // The search starts at the control's parent and walks up until a widget's parent is the
    // viewport of a scroll area, which makes that widget the scroll area's content.
    for (QWidget* widget = control.parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        QWidget* parent = widget->parentWidget();
        if (parent != nullptr && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
            static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent) {
            return widget;
        }
    }
    // With no scroll area among the ancestors, the control is drawn from its window.
    return control.window();
}

} // namespace

// Draws the highlighted control: its glow, the control scaled about its centre and the
// badge. Idle (no glow, nothing moving) it is switched off, so the control paints as if it
// had no effect at all.
class TuningPulseEffect : public QGraphicsEffect {
  public:
    explicit TuningPulseEffect(const TuningPulseHighlightModifier& modifier, QObject* parent)
        : QGraphicsEffect(parent), modifier_(modifier) {}

    // The glow is made from the control as it looks when the highlight begins.
    void takeNewSnapshot() { glow_ = QPixmap(); }

    // What the fully lit highlight of a control at `rect` covers: the control swollen about
    // its centre, and its glow around that.
    static QRectF litArea(const QRectF& rect) {
        const QPointF centre = rect.center();
        const QSizeF swollen = rect.size() * TuningPulseHighlightModifier::glowScale;
        const qreal pad = GlowSprites::margin(TuningPulseHighlightModifier::shadowRadius);
        return QRectF(centre - QPointF(swollen.width(), swollen.height()) / 2.0, swollen)
            .adjusted(-pad, -pad, pad, pad);
    }

  protected:
    // Both sides grow by the larger side's share of the swell: a 200 × 40 control grows by 200 ×
    // 0.045 = 9 on every side, plus the glow's margin.
    QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal grow =
            std::max(rect.width(), rect.height()) * (TuningPulseHighlightModifier::glowScale - 1.0);
        const qreal pad = grow + GlowSprites::margin(TuningPulseHighlightModifier::shadowRadius);
        return rect.adjusted(-pad, -pad, pad, pad);
    }

    void draw(QPainter* painter) override {
        const double emphasis = modifier_.emphasis();
        QPoint offset;
        // NoPad gives just the control's pixels, and offset says where they sit.
        const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (content.isNull()) {
            // With nothing to capture, the control is drawn as it is.
            drawSource(painter);
            return;
        }
        const QRectF bounds(offset, content.deviceIndependentSize());
        const QColor accent = modifier_.accentColour();
        const double shown = std::clamp(emphasis, 0.0, 1.0);
        // The glow is built once per snapshot and rebuilt only when the accent changes, such as
        // when the pulse direction flips.
        if (glow_.isNull() || glowColour_ != accent) {
            // The mask comes from the control's own pixels with room for the blur, so the glow
            // follows its shape.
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
        // The scale follows the raw emphasis, so a spring overshoot swells past 1.045 for a
        // moment, while opacity uses the value clamped to 0…1.
        const qreal scale = 1.0 + (TuningPulseHighlightModifier::glowScale - 1.0) * emphasis;
        const QPointF centre = bounds.center();
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        const qreal pad = GlowSprites::margin(TuningPulseHighlightModifier::shadowRadius);
        painter->setOpacity(shown);
        // The glow pixmap carries the blur margin, so it is drawn that far up and left of the
        // content.
        painter->drawPixmap(bounds.topLeft() - QPointF(pad, pad), glow_);
        painter->setOpacity(1.0);
        painter->drawPixmap(bounds.topLeft(), content);
        // The badge is drawn inside the same scaled frame, so it moves with the control's corner.
        drawBadge(*painter, bounds, accent, shown);
        painter->restore();
    }

  private:
    void drawBadge(QPainter& painter, const QRectF& bounds, const QColor& accent, double shown) const {
        if (shown <= 0.0) {
            return;
        }
        // The badge is a box sized for the symbol, badgePadding in from the top-right corner.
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
        // The shadow mask is cached under a key that includes the symbol name, so the up and down
        // arrows each keep their own mask.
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

// The modifier is a child of the control, so it is destroyed with the control.
TuningPulseHighlightModifier::TuningPulseHighlightModifier(Target match, VorlixViewModel& model,
                                                           QWidget& content)
    : QObject(&content), match_(match), model_(&model), content_(content),
      effect_(new TuningPulseEffect(*this, &content)), emphasis_(spring),
      seenGeneration_(model.tuningPulseGeneration), wasPointingUp_(pointsUp()) {
    // The effect starts disabled, so the control paints normally until a pulse lights it.
    effect_->setEnabled(false);
    content.setGraphicsEffect(effect_);
    connect(&model, &VorlixViewModel::keyboardChanged, this,
            &TuningPulseHighlightModifier::handleKeyboardChange);
    connect(&emphasis_, &QVariantAnimation::valueChanged, this, [this] { effect_->update(); });
    // The effect is turned off and the control put back only when the animation finishes while
    // dimmed, so the fade runs to its end in the lifted place.
    connect(&emphasis_, &QAbstractAnimation::finished, this, [this] {
        if (!glowing_) {
            effect_->setEnabled(false);
            putBack();
        }
    });
}

TuningPulseHighlightModifier::~TuningPulseHighlightModifier() {
    // Deleting a null QPointer's data deletes nothing, so this only removes a placeholder left in
    // a layout.
    delete placeHolder_.data();
}

double TuningPulseHighlightModifier::emphasis() const {
    return emphasis_.current();
}

bool TuningPulseHighlightModifier::pointsUp() const {
    // Without a model, and for a direction of 0, the arrow points up.
    return model_ == nullptr || model_->tuningPulseDirection >= 0;
}

QColor TuningPulseHighlightModifier::accentColour() const {
    return Color::named(pointsUp() ? NamedColor::cyan : NamedColor::orange);
}

void TuningPulseHighlightModifier::handleKeyboardChange() {
    if (model_ == nullptr) {
        return;
    }
    // A direction flip repaints even without a new pulse, so the colour and arrow follow at once.
    if (pointsUp() != wasPointingUp_) {
        wasPointingUp_ = pointsUp();
        effect_->update();
    }
    const unsigned generation = model_->tuningPulseGeneration;
    if (generation == seenGeneration_) {
        return;
    }
    seenGeneration_ = generation;
    // Pulses aimed at other controls still update the seen generation, so they are not looked at
    // again.
    const std::optional<Target>& target = model_->tuningPulseTarget.get();
    if (!target || *target != match_) {
        return;
    }
    setGlowing(true);
    // Finished timers are dropped before a new one is added, so the list only holds pending
    // resets.
    std::erase_if(resets_, [](const std::unique_ptr<DeskTimer>& timer) { return !timer->isActive(); });
    auto reset = model_->clock().makeTimer();
    // 0.32 s becomes 320,000,000 ns.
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
        // The lift comes before the snapshot and the enabling, so the effect first draws in the
        // control's new parent.
        liftIfCramped();
        effect_->takeNewSnapshot();
        effect_->setEnabled(true);
    }
    // Dimming only animates toward 0; the effect stays on until the animation's finished handler
    // runs.
    emphasis_.animateTo(glowing ? 1.0 : 0.0);
    emit glowingChanged(glowing);
}

void TuningPulseHighlightModifier::liftIfCramped() {
    QWidget* home = content_.parentWidget();
    // A control with no parent layout, or one that is a window, is never lifted.
    if (isLifted() || home == nullptr || home->layout() == nullptr || content_.isWindow()) {
        return;
    }
    const QRect lit = TuningPulseEffect::litArea(QRectF(content_.geometry())).toAlignedRect();
    QWidget* stage = stageFor(content_);
    // No lift is needed when the lit area fits in the control's own parent, or when that parent is
    // already the stage.
    if (home->rect().contains(lit) || stage == home) {
        return;
    }
    auto* placeHolder = new PlaceHolder(content_);
    // replaceWidget() returns null when the control is not in that layout, and then the
    // placeholder is thrown away.
    QLayoutItem* item = home->layout()->replaceWidget(&content_, placeHolder);
    if (item == nullptr) {
        delete placeHolder;
        return;
    }
    // The returned layout item now belongs to this code and is no longer used.
    delete item;
    placeHolder_ = placeHolder;
    // The placeholder takes the control's geometry before any layout pass, so the first follow
    // lines up.
    placeHolder->setGeometry(content_.geometry());
    placeHolder->show();
    // setParent() hides a widget, which is why show() is called last.
    content_.setParent(stage);
    // Raised so it paints over its new siblings.
    content_.raise();
    // Filters go on the placeholder and on every ancestor below the stage, so a move, resize, show
    // or hide anywhere along that chain moves the control.
    for (QWidget* widget = placeHolder; widget != stage; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        followed_ << widget;
    }
    followPlaceHolder();
    content_.show();
}

void TuningPulseHighlightModifier::putBack() {
    if (!isLifted()) {
        return;
    }
    for (const QPointer<QWidget>& widget : std::as_const(followed_)) {
        if (widget != nullptr) {
            widget->removeEventFilter(this);
        }
    }
    followed_.clear();
    QWidget* placeHolder = placeHolder_;
    // The pointer is cleared first, so isLifted() is false if any filtered event arrives during
    // the moves below.
    placeHolder_ = nullptr;
    QWidget* home = placeHolder->parentWidget();
    content_.setParent(home);
    // The placeholder's layout slot is given back to the control, and the returned item is
    // deleted.
    delete home->layout()->replaceWidget(placeHolder, &content_);
    content_.setGeometry(placeHolder->geometry());
    content_.show();
    delete placeHolder;
}

void TuningPulseHighlightModifier::followPlaceHolder() {
    if (!isLifted()) {
        return;
    }
    // The placeholder's top-left corner is mapped into the stage's coordinates.
    const QPoint topLeft = placeHolder_->mapTo(content_.parentWidget(), QPoint(0, 0));
    content_.setGeometry(QRect(topLeft, placeHolder_->size()));
    // If any widget between the placeholder and the stage is hidden, the control hides too.
    content_.setVisible(placeHolder_->isVisibleTo(content_.parentWidget()));
}

bool TuningPulseHighlightModifier::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        followPlaceHolder();
        break;
    default:
        break;
    }
    // Events are only observed; the base class's result lets them go on as usual.
    return QObject::eventFilter(watched, event);
}

QWidget* vorlixTuningPulse(QWidget* view, VorlixViewModel::TuningPulseTarget target, VorlixViewModel& model) {
    // The modifier is owned by the view through its QObject parent, so nothing here needs to keep
    // it.
    new TuningPulseHighlightModifier(target, model, *view);
    return view;
}

} // namespace vorlix
