/*
 * Draws one numbered step as a tinted disc with the number centred in it and the label to its
 * right. sizeHint measures the label with the same font paintEvent uses, so the fixed-size widget
 * fits its text.
 */
#include "Vorlix/setup/SetupStepPill.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vorlix {

namespace {

QFont numberFont() {
    return Fonts::system(10, QFont::Black, FontDesign::monospaced);
}

QFont labelFont() {
    return Fonts::system(11, QFont::DemiBold);
}

} // namespace

SetupStepPill::SetupStepPill(const QString& number, const QString& label, const QColor& colour,
                             QWidget* parent)
    : QWidget(parent), number_(number), label_(label), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SetupStepPill::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // The width adds the disc, the gap and the label's advance rounded up. For example, a label
    // 53.2 pixels wide gives 20 + 6 + 54 = 80. The height is the larger of the disc and the
    // label's line height.
    return {discDiameter + spacing + static_cast<int>(std::ceil(metrics.horizontalAdvance(label_))),
            std::max(discDiameter, static_cast<int>(std::ceil(metrics.height())))};
}

void SetupStepPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, (height() - discDiameter) / 2.0, discDiameter, discDiameter);
    painter.setPen(QPen(Color::withOpacity(colour_, 0.3), 1.0));
    painter.setBrush(Color::withOpacity(colour_, 0.12));
    // Insetting by half a pixel keeps the 1-pixel ring wholly inside the 20-pixel box instead of
    // half outside it.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(numberFont());
    painter.setPen(colour_);
    painter.drawText(disc, Qt::AlignCenter, number_);

    painter.setFont(labelFont());
    painter.setPen(Color::hex(u"9d9ab0"));
    // The label's box starts 6 pixels past the disc and runs to the widget's right edge.
    painter.drawText(QRectF(disc.right() + spacing, 0, width() - disc.right() - spacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
}

} // namespace vorlix
