/*
 * Fills a shape with a blurred, lightly washed copy of what lies behind a view and keeps that
 * picture. paint() works out where the view's bounds fall in the backdrop widget and rebuilds the
 * picture only when the source widget, its generation or that rectangle changes. makePicture()
 * fetches a larger area, blurs it and crops back, so the edges are blurred with their real
 * neighbours.
 */
#include "SharedUI/Material.h"

#include "SharedUI/SoftBlur.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace SharedUI {

namespace {

struct Backdrop {
    QWidget* widget = nullptr;
    const BackdropSource* source = nullptr;
};

// Walks up from the parent; without a BackdropSource ancestor the parent itself is returned with
// no source, and a view with no parent gives both null.
Backdrop findBackdrop(const QWidget* view) {
    for (QWidget* ancestor = view->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (const auto* source = dynamic_cast<const BackdropSource*>(ancestor)) {
            return {ancestor, source};
        }
    }
    return {view->parentWidget(), nullptr};
}

// The parent's own painting renders other materials too; they must not recurse into it.
bool renderingFallback = false;

} // namespace

void MaterialLayer::paint(QPainter& painter, const QWidget* view, const QPainterPath& shape,
                          const QRectF& bounds, double opacity) {
    // The negated comparison also rejects a NaN opacity; while the flag is set, a paint that
    // happens inside a fallback render draws nothing.
    if (!(opacity > 0.0) || bounds.isEmpty() || renderingFallback) {
        return;
    }
    const QRect pixelBounds = bounds.toAlignedRect();
    const Backdrop backdrop = findBackdrop(view);
    const QRect rectInSource =
        backdrop.widget != nullptr
            ? QRect(view->mapTo(backdrop.widget, pixelBounds.topLeft()), pixelBounds.size())
            : pixelBounds;
    // Without a source the generation stays 0, so a fallback picture is rebuilt only when the view
    // moves within its parent or invalidate() drops it.
    const quint64 generation = backdrop.source != nullptr ? backdrop.source->backdropGeneration() : 0;
    if (picture_.isNull() || source_ != backdrop.widget || generation_ != generation ||
        rectInSource_ != rectInSource) {
        // rectInSource_ must be set before makePicture, which reads it to choose the area to
        // fetch.
        source_ = backdrop.widget;
        generation_ = generation;
        rectInSource_ = rectInSource;
        picture_ = makePicture(view, pixelBounds);
        ++renderCount_;
    }
    if (picture_.isNull()) {
        return;
    }
    QBrush brush(picture_);
    QTransform toBounds;
    toBounds.translate(bounds.x(), bounds.y());
    // Scales the brush so the picture spans bounds exactly at any resolution: a 30 × 20 picture
    // under 120 × 80 bounds is scaled by 4.
    toBounds.scale(bounds.width() / picture_.width(), bounds.height() / picture_.height());
    brush.setTransform(toBounds);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    painter.fillPath(shape, brush);
    painter.restore();
}

QImage MaterialLayer::makePicture(const QWidget* view, const QRect& bounds) {
    // The blur needs what lies around the view too, or its edges would darken.
    const int margin = blurExtent(blurRadius);
    const QRect around = rectInSource_.adjusted(-margin, -margin, margin, margin);
    const Backdrop backdrop = findBackdrop(view);
    QImage picture;
    if (backdrop.source != nullptr) {
        picture = backdrop.source->backdrop(around);
    } else if (backdrop.widget != nullptr) {
        // The parent is rendered at fallbackScale: a 200 × 100 area becomes 50 × 25 pixels, never
        // below 1 × 1, with only its own background drawn.
        const QSize size = (QSizeF(around.size()) * fallbackScale).toSize().expandedTo(QSize(1, 1));
        picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.scale(static_cast<double>(size.width()) / around.width(),
                      static_cast<double>(size.height()) / around.height());
        // Set around render() so a material that the parent's own painting draws returns early
        // instead of rendering the parent again.
        renderingFallback = true;
        backdrop.widget->render(&painter, QPoint(), QRegion(around), QWidget::DrawWindowBackground);
        renderingFallback = false;
    }
    if (picture.isNull()) {
        picture = QImage(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Measured from the picture's real width, since a BackdropSource returns its own reduced
    // resolution: at 0.25 the blur sigma and the crop offsets shrink by four as well.
    const double scale = static_cast<double>(picture.width()) / around.width();
    blurImage(picture, blurSigma(blurRadius) * scale);
    // Crops the margin back off, keeping only the part under bounds at the picture's scale, at
    // least one pixel each way.
    const QRect inner(qRound(margin * scale), qRound(margin * scale),
                      std::max(1, qRound(bounds.width() * scale)),
                      std::max(1, qRound(bounds.height() * scale)));
    picture = picture.copy(inner);
    QPainter wash(&picture);
    wash.fillRect(picture.rect(), QColor::fromRgbF(1, 1, 1, static_cast<float>(washOpacity)));
    return picture;
}

} // namespace SharedUI
