#include "Vorlix/setup/SetupGlassCard.h"

#include "Vorlix/kit/Color.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vorlix {

SetupGlassCard::SetupGlassCard(QWidget* content, const QColor& accent, QWidget* parent)
    : QWidget(parent), content_(content), accent_(accent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content_ != nullptr) {
        layout->addWidget(content_);
    }
    layout->addStretch(1);
}

QColor SetupGlassCard::defaultAccent() {
    return Color::hex(u"e879f9");
}

void SetupGlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the panel's edge: half of it lies outside the fill.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::hex(u"222030"), 1.0));
    painter.setBrush(Color::hex(u"111018"));
    painter.drawRoundedRect(panel, cornerRadius, cornerRadius);

    // The strip is cut by the card's rounded top corners; its lower edge stays straight.
    QPainterPath mask;
    mask.addRoundedRect(QRectF(0, 0, width(), accentHeight + 100.0), cornerRadius, cornerRadius);
    painter.setClipPath(mask);
    painter.fillRect(QRectF(0, 0, width(), accentHeight), accent_);
}

} // namespace vorlix
