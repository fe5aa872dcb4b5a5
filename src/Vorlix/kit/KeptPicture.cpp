#include "Vorlix/kit/KeptPicture.h"

#include <QPainter>

namespace vorlix {

void KeptPicture::paint(QPainter& painter, const QRegion& region, QSize size, qreal ratio,
                        const std::function<void(QPainter&)>& draw) {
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
