/*
 * Builds a frosted card widget from three layers painted in a fixed order: a cached shadow image,
 * the material (a blurred backdrop clipped to the rounded card shape), then a cached face image
 * holding the white gradient fill and the optional border, with child content on top. The
 * constructor reserves the shadow margins plus padding around the content, so the content sits
 * inside cardRect. updateSprites rebuilds both cached images only when the card size or device
 * pixel ratio changes, and paintEvent runs it before drawing them.
 */
#include "SharedUI/ModernCardView.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/SoftBlur.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace SharedUI {

ModernCardView::ModernCardView(const ContentBuilder& content, QWidget* parent)
    : ModernCardView(Options{}, content, parent) {}

ModernCardView::ModernCardView(const Options& options, const ContentBuilder& content, QWidget* parent)
    : QWidget(parent), options_(options) {
    // The layout margins are the shadow room plus the padding, so the content lands inside
    // cardRect with padding on every side.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    const QMargins padding(Metrics::defaultPadding, Metrics::defaultPadding, Metrics::defaultPadding,
                           Metrics::defaultPadding);
    layout->setContentsMargins(shadowMargins() + padding);
    // A null builder or a null result leaves content_ null and the card empty; otherwise the
    // layout reparents the released widget to this card, which then owns it.
    if (content) {
        std::unique_ptr<QWidget> built = content();
        if (built) {
            content_ = built.release();
            layout->addWidget(content_);
        }
    }
}

QList<ModernCardView::Layer> ModernCardView::layers() const {
    // Material and GradientFill are always present; this order matches the paint order, material
    // first and then the face image carrying fill and border.
    QList<Layer> result{Layer::Material, Layer::GradientFill};
    if (options_.showBorder) {
        result.append(Layer::Border);
    }
    return result;
}

QMargins ModernCardView::shadowMargins() const {
    return SharedUI::shadowMargins(options_.shadowRadius, shadowOffset);
}

QRectF ModernCardView::cardRect() const {
    // If the widget is no larger than the shadow margins, this rectangle is empty and paintEvent
    // draws nothing.
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void ModernCardView::updateSprites(const QSizeF& card, qreal devicePixelRatio) {
    // Both the shadow and the face are rebuilt together, so this one check guards both caches.
    if (!shadow_.isNull() && spriteSize_ == card && shadow_.devicePixelRatio() == devicePixelRatio) {
        return;
    }
    spriteSize_ = card;
    // The shadow image reaches extent beyond the card, and paintEvent draws it extent to the left
    // and extent minus shadowOffset above the card; the hole at (extent, extent - shadowOffset)
    // therefore lines up exactly with the card.
    const double extent = blurExtent(options_.shadowRadius);
    shadow_ = roundedRectShadow(card, options_.cornerRadius, options_.shadowRadius,
                                withOpacity(Qt::black, shadowOpacity), devicePixelRatio);
    {
        // The card is translucent: cut its own shape out, so the shadow darkens only around it.
        QPainter cut(&shadow_);
        cut.setRenderHint(QPainter::Antialiasing);
        // Clear mode erases every pixel the path covers, so the brush colour used below has no
        // effect.
        cut.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath hole;
        hole.addRoundedRect(QRectF(QPointF(extent, extent - shadowOffset), card), options_.cornerRadius,
                            options_.cornerRadius);
        cut.fillPath(hole, Qt::black);
    }

    // The white fill and the border lie over the material and never change with it.
    face_ = QImage((card * devicePixelRatio).toSize().expandedTo(QSize(1, 1)),
                   QImage::Format_ARGB32_Premultiplied);
    // The image is allocated in device pixels, and expandedTo keeps it non-null for tiny cards;
    // setting the ratio makes it draw at the card's logical size.
    face_.setDevicePixelRatio(devicePixelRatio);
    face_.fill(Qt::transparent);
    QPainter painter(&face_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(), card);
    QPainterPath shape;
    shape.addRoundedRect(bounds, options_.cornerRadius, options_.cornerRadius);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
    fill.setColorAt(0.0, withOpacity(Qt::white, fillTopOpacity));
    fill.setColorAt(1.0, withOpacity(Qt::white, fillBottomOpacity));
    painter.fillPath(shape, fill);
    if (options_.showBorder) {
        QLinearGradient border(bounds.topLeft(), bounds.bottomRight());
        border.setColorAt(0.0, withOpacity(Qt::white, borderTopOpacity));
        border.setColorAt(1.0, withOpacity(Qt::white, borderBottomOpacity));
        // Insetting by half the pen width keeps the whole stroke inside the card, and shrinking
        // the radius by the same amount keeps the curve parallel to the edge: width 1 gives an
        // inset of 0.5 and a radius of 19.5.
        const double inset = borderWidth / 2.0;
        QPainterPath edge;
        edge.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), options_.cornerRadius - inset,
                            options_.cornerRadius - inset);
        painter.strokePath(edge, QPen(QBrush(border), borderWidth));
    }
}

void ModernCardView::paintEvent(QPaintEvent*) {
    const QRectF card = cardRect();
    if (card.isEmpty()) {
        return;
    }
    updateSprites(card.size(), devicePixelRatioF());
    QPainter painter(this);
    const double extent = blurExtent(options_.shadowRadius);
    // Drawing the image at this origin shifts the shadow down by shadowOffset relative to the
    // card.
    painter.drawImage(card.topLeft() + QPointF(-extent, shadowOffset - extent), shadow_);
    QPainterPath shape;
    shape.addRoundedRect(card, options_.cornerRadius, options_.cornerRadius);
    // The material paints the blurred picture behind the card inside the shape at the card's
    // opacity; options_.blurRadius plays no part.
    material_.paint(painter, this, shape, card, options_.opacity);
    // The face goes over the material; child content paints after this event, above it.
    painter.drawImage(card.topLeft(), face_);
}

} // namespace SharedUI
