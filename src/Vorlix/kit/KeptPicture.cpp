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
        makePending_ = true;
        runOnALaterTurn(makeLater, [this, size, ratio, draw] {
            makePending_ = false;
            make(size, ratio, draw);
        });
        return;
    }
    make(size, ratio, draw);
    for (const QRect& area : region) {
        painter.drawPixmap(area, picture_,
                           QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

void KeptPicture::make(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    if (picture_.isNull() || picture_.size() != size * ratio || picture_.devicePixelRatio() != ratio) {
        picture_ = QPixmap(size * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter picture(&picture_);
        draw(picture);
    }
}

} // namespace vorlix
