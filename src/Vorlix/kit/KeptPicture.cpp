/*
 * Keeps a widget's layer as an image between paints and copies only the region asked for. On a
 * first frame with a makeLater object, paint() draws the layer straight onto the widget and asks
 * runOnALaterTurn to build the image afterwards; otherwise it builds the image through make().
 * make() and makePixels() share prepare(), which uses isCurrent() to test the key (size, ratio,
 * generation) and otherwise reallocates or just clears the image.
 */
#include "Vorlix/kit/KeptPicture.h"

#include "Vorlix/kit/LaterTurns.h"

#include <QPainter>

namespace vorlix {

void KeptPicture::paint(QPainter& painter, const QRegion& region, QSize size, qreal ratio,
                        const std::function<void(QPainter&)>& draw, QObject* makeLater) {
    // Only once before the turn comes: a second paint ahead of it makes the picture now.
    if (makeLater != nullptr && picture_.isNull() && !makePending_) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        draw(painter);
        painter.restore();
        // Set before queuing, so further paints ahead of the turn take the make-now path below
        // instead of queuing the work again.
        makePending_ = true;
        runOnALaterTurn(makeLater, [this, size, ratio, draw] {
            makePending_ = false;
            make(size, ratio, draw);
        });
        return;
    }
    make(size, ratio, draw);
    // The source rectangle is in device pixels: at ratio 2, a logical area at (10,4) of 20×8 reads
    // from (20,8) of 40×16 in the image.
    for (const QRect& area : region) {
        painter.drawImage(QRectF(area), picture_,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

bool KeptPicture::isCurrent(QSize size, qreal ratio) const {
    return !picture_.isNull() && pictureGeneration_ == generation_ && picture_.size() == size * ratio &&
           picture_.devicePixelRatio() == ratio;
}

bool KeptPicture::prepare(QSize size, qreal ratio) {
    if (isCurrent(size, ratio)) {
        return false;
    }
    if ((size * ratio).isEmpty()) {
        // Nothing to draw on; a widget laid out later paints again.
        picture_ = QImage();
        return false;
    }
    if (picture_.isNull() || picture_.size() != size * ratio) {
        // Memory is reused when only the generation or ratio changed; the fill below wipes the old
        // content either way.
        picture_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    }
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    pictureGeneration_ = generation_;
    return true;
}

bool KeptPicture::make(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    if (!prepare(size, ratio)) {
        return false;
    }
    QPainter picture(&picture_);
    draw(picture);
    return true;
}

bool KeptPicture::makePixels(QSize size, qreal ratio, const std::function<void(QImage&)>& write) {
    if (!prepare(size, ratio)) {
        return false;
    }
    write(picture_);
    return true;
}

} // namespace vorlix
