/*
 * Draws a row of rounded capsules, one per step, over an uppercase title label that is cut short
 * when narrow. Each capsule owns a SpringAnimation whose current value (0 dim, 1 lit) is read at
 * paint time to blend its fill between the dim and lit colours. setStep picks which capsules are
 * lit and either drives their springs or jumps them. lit_ keeps each capsule's last target so that
 * only capsules that change start a new spring. capsuleRect shares the width that is left after
 * padding and gaps equally among the capsules.
 */
#include "Vorlix/trainer/TrainerProgressHeader.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/TextLabel.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

TrainerProgressHeader::TrainerProgressHeader(int stepCount, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int index = 0; index < stepCount; ++index) {
        // One spring per step, all tuned by capsuleSpring; a stepCount of zero or less gives no
        // capsules and paints nothing.
        auto animation = std::make_unique<SpringAnimation>(capsuleSpring);
        // Every spring tick schedules a repaint, because paintEvent reads each spring's current
        // value rather than a stored colour.
        connect(animation.get(), &QVariantAnimation::valueChanged, this, [this] { update(); });
        capsules_.push_back(std::move(animation));
        // Targets start all unlit, so the first animated setStep starts a spring for each capsule
        // at or below the step.
        lit_.push_back(false);
    }
    QFont font = Fonts::system(12, QFont::Bold, FontDesign::standard, 1.2);
    font.setCapitalization(QFont::AllUppercase);
    title_ = new TextLabel(QString(), font, Color::hex(u"9d9ab0"));
    title_->setElidesWhenNarrow(true);
    // An Ignored width keeps a long title from widening the header; the label elides instead.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(horizontalPadding, topPadding, horizontalPadding, bottomPadding);
    // The capsules are painted in the first capsuleHeight pixels. A layout puts no spacing
    // beside a spacer item, so the spacing below them is part of the spacer.
    stack->setSpacing(0);
    // With the constants this reserves 4 + 10 = 14 pixels above the title for the capsules and the
    // gap.
    stack->addSpacing(capsuleHeight + spacing);
    stack->addWidget(title_);
}

TrainerProgressHeader::~TrainerProgressHeader() = default;

void TrainerProgressHeader::setStep(int step, const QString& title, bool animated) {
    for (std::size_t index = 0; index < capsules_.size(); ++index) {
        // Capsules 0 to step are lit: step 2 lights 0, 1 and 2; a negative step lights none; a
        // step past the end lights all.
        const bool lit = static_cast<int>(index) <= step;
        SpringAnimation& capsule = *capsules_[index];
        // A jump ignores lit_ and settles every capsule at once; an animated call restarts only
        // capsules whose target flipped, so repeating the same step leaves running springs alone.
        if (!animated) {
            capsule.jumpTo(lit ? 1.0 : 0.0);
        } else if (lit != lit_[index]) {
            capsule.animateTo(lit ? 1.0 : 0.0);
        }
        // The target is recorded on both paths, so a later animated call compares against the
        // state that was jumped to.
        lit_[index] = lit;
    }
    title_->setText(title);
    update();
}

QColor TrainerProgressHeader::litColour() {
    return Color::hex(u"e879f9");
}

QColor TrainerProgressHeader::dimColour() {
    return Color::named(NamedColor::white, 0.12);
}

QRectF TrainerProgressHeader::capsuleRect(int index) const {
    const int count = capsuleCount();
    // Example: width 560 with 6 capsules leaves 560 − 48 − 30 = 482 pixels, so each capsule is
    // about 80.3 wide.
    const qreal available = width() - 2.0 * horizontalPadding - capsuleSpacing * (count - 1.0);
    // A zero width is used when the widget is too narrow for the gaps; max(1, count) avoids
    // dividing by zero.
    const qreal capsuleWidth = std::max<qreal>(0.0, available / std::max(1, count));
    return {horizontalPadding + index * (capsuleWidth + capsuleSpacing), static_cast<qreal>(topPadding),
            capsuleWidth, static_cast<qreal>(capsuleHeight)};
}

QColor TrainerProgressHeader::capsuleColour(int index) const {
    // The spring may swing past its end; the fill stays between the two colours.
    const double amount = std::clamp(capsules_[static_cast<std::size_t>(index)]->current(), 0.0, 1.0);
    const QColor from = dimColour();
    const QColor to = litColour();
    // Linear blend of each channel, alpha included: amount 0.5 gives the midpoint of each dim and
    // lit channel.
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())),
                            static_cast<float>(mix(from.alphaF(), to.alphaF())));
}

// True while any capsule's spring is still running; false when there are no capsules.
bool TrainerProgressHeader::isAnimating() const {
    return std::any_of(capsules_.begin(), capsules_.end(),
                       [](const auto& capsule) { return capsule->state() == QAbstractAnimation::Running; });
}

void TrainerProgressHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int index = 0; index < capsuleCount(); ++index) {
        painter.setBrush(capsuleColour(index));
        // A radius of half the height, 2 pixels, rounds both ends fully.
        const qreal radius = capsuleHeight / 2.0;
        painter.drawRoundedRect(capsuleRect(index), radius, radius);
    }
}

} // namespace vorlix
