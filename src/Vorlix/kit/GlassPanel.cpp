#include "Vorlix/kit/GlassPanel.h"

#include "Vorlix/kit/Color.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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
    // A panel larger than its window (a section holding a library of hundreds of tracks) keeps
    // no picture: one would cost more memory than the whole window and be made again at every
    // change of the panel's size. It draws what is asked of it straight on.
    if (width() > window()->width() || height() > window()->height()) {
        card_.clear();
        painter.setClipRegion(event->region());
        drawCard(painter);
        return;
    }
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
    if (!painter.hasClipping()) {
        painter.drawRoundedRect(card, cornerRadius, cornerRadius);
        return;
    }
    // Drawn straight on in part (a panel larger than its window keeps no picture), the card is
    // drawn in bands, each shaped only around itself: its top and bottom edges, corners and all,
    // move to just out of the band's sight, which leaves every pixel in it as it was. So the
    // rasterizer never walks a shape thousands of pixels tall, and no fill is tall enough for
    // the raster engine to hand to helper threads, whose wake-ups cost more than the fill.
    const QRectF drawn = painter.clipBoundingRect();
    const qreal margin = cornerRadius + 2.0;
    for (qreal top = std::floor(drawn.top()); top < drawn.bottom(); top += bandHeight) {
        const QRectF band(drawn.left(), top, drawn.width(),
                          std::min<qreal>(bandHeight, drawn.bottom() - top));
        QRectF shaped = card;
        shaped.setTop(std::max(card.top(), band.top() - margin));
        shaped.setBottom(std::min(card.bottom(), band.bottom() + margin));
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        painter.drawRoundedRect(shaped, cornerRadius, cornerRadius);
        painter.restore();
    }
}

} // namespace vorlix
