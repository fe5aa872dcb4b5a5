/*
 * A QScrollBar that paints from a KeptPicture while it is neither hovered nor held. stateKey()
 * folds the style option's geometry, range, position, state, direction, palette and style into one
 * string. A change of that string clears the picture, so the next paint() draws it anew.
 */
#include "Vorlix/kit/KeptScrollBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace vorlix {

KeptScrollBar::KeptScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

QString KeptScrollBar::stateKey() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style pointer is part of the key, so a style swap with otherwise equal values still
    // redraws.
    const QList<qint64> values{option.rect.width(),
                               option.rect.height(),
                               static_cast<qint64>(option.state),
                               option.minimum,
                               option.maximum,
                               option.sliderPosition,
                               option.sliderValue,
                               option.singleStep,
                               option.pageStep,
                               static_cast<qint64>(option.orientation),
                               option.upsideDown ? 1 : 0,
                               static_cast<qint64>(option.direction),
                               option.palette.cacheKey(),
                               static_cast<qint64>(reinterpret_cast<quintptr>(style()))};
    QString key;
    for (const qint64 value : values) {
        key += QString::number(value) + QLatin1Char(',');
    }
    return key;
}

void KeptScrollBar::paintEvent(QPaintEvent* event) {
    if (underMouse() || isSliderDown()) {
        QScrollBar::paintEvent(event);
        return;
    }
    const QString key = stateKey();
    // Here a clear() takes the place of changed(): it drops the image, and paint() without
    // makeLater then builds a new one at once.
    if (key != pictureKey_) {
        pictureKey_ = key;
        picture_.clear();
    }
    QPainter painter(this);
    picture_.paint(painter, event->region(), size(), devicePixelRatioF(), [this](QPainter& picture) {
        // What the scroll bar itself draws when no part of it is hovered or pressed.
        QStyleOptionSlider option;
        initStyleOption(&option);
        // All subcontrols with none active, so the kept image shows the resting look and not
        // whichever part was last hovered.
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &picture, this);
    });
}

} // namespace vorlix
