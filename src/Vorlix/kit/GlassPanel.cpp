#include "Vorlix/kit/GlassPanel.h"

#include "Vorlix/kit/Color.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

GlassPanel::GlassPanel(QWidget* content, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    setContent(content);
}

void GlassPanel::setContent(QWidget* content) {
    if (content == content_) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_ != nullptr) {
        layout()->addWidget(content_);
    }
}

void GlassPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    card_.paint(
        painter, event->region(), size(), devicePixelRatioF(),
        [this](QPainter& picture) { drawCard(picture); }, this);
}

void GlassPanel::drawCard(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-pixel outline lies on whole pixels.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient outline(card.topLeft(), card.bottomRight());
    outline.setColorAt(0.0, Color::named(NamedColor::white, 0.10));
    outline.setColorAt(1.0, Color::named(NamedColor::white, 0.05));
    painter.setPen(QPen(QBrush(outline), 1.0));
    painter.setBrush(Color::named(NamedColor::white, 0.03));
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
}

} // namespace vorlix
