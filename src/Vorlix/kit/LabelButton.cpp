/*
 * Paints a padded button whose label, an optional symbol from Symbols beside a title, is centred
 * on a rounded rectangle, with a GlowEffect attached or removed as the look asks. setLook() is
 * where the look changes after construction, so it refreshes the effect, the geometry and the
 * paint together. sizeHint() and paintEvent() measure the label the same way: symbol box, plus
 * spacing when there is a title, plus title width.
 */
#include "Vorlix/kit/LabelButton.h"

#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vorlix {

LabelButton::LabelButton(const QString& title, const Look& look, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLook(look);
    if (action) {
        // The action is moved into the lambda; an empty std::function connects nothing, so the
        // button only emits clicked.
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void LabelButton::setLook(const Look& look) {
    look_ = look;
    // A glow needs both a visible colour and a radius; the existing GlowEffect is reused, and
    // otherwise whatever effect is set, of any type, is removed.
    if (look_.glow.alpha() > 0 && look_.glowRadius > 0.0) {
        auto* glow = qobject_cast<GlowEffect*>(graphicsEffect());
        if (glow == nullptr) {
            glow = new GlowEffect(this);
            setGraphicsEffect(glow);
        }
        glow->setGlow(look_.glow, look_.glowRadius, look_.cornerRadius);
    } else if (graphicsEffect() != nullptr) {
        setGraphicsEffect(nullptr);
    }
    updateGeometry();
    update();
}

int LabelButton::symbolSize() const {
    return look_.symbolPixelSize > 0 ? look_.symbolPixelSize : look_.titleFont.pixelSize();
}

QSize LabelButton::sizeHint() const {
    const QFontMetricsF metrics(look_.titleFont);
    qreal width = metrics.horizontalAdvance(text());
    qreal height = metrics.height();
    if (!look_.symbol.isEmpty()) {
        const int box = Symbols::boxSize(symbolSize());
        // Spacing goes only between symbol and title: with no title, a box of 16 adds 16, not 16
        // plus 6.
        width += box + (text().isEmpty() ? 0 : look_.spacing);
        height = std::max<qreal>(height, box);
    }
    return {static_cast<int>(std::ceil(width)) + look_.padding.left() + look_.padding.right(),
            static_cast<int>(std::ceil(height)) + look_.padding.top() + look_.padding.bottom()};
}

void LabelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(disabledOpacity);
    } else if (isDown()) {
        painter.setOpacity(look_.pressedOpacity);
    }
    // Inset by half a pixel so a 1-pixel stroke lands on whole pixels inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(look_.stroke.alpha() > 0 ? QPen(look_.stroke, look_.strokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(look_.fill);
    painter.drawRoundedRect(shape, look_.cornerRadius, look_.cornerRadius);

    const QRect content = rect().marginsRemoved(look_.padding);
    const QFontMetricsF metrics(look_.titleFont);
    const qreal titleWidth = metrics.horizontalAdvance(text());
    const int box = look_.symbol.isEmpty() ? 0 : Symbols::boxSize(symbolSize());
    const qreal labelWidth = titleWidth + box + (box > 0 && !text().isEmpty() ? look_.spacing : 0);
    // Centres the whole label in the content: a label 40 wide in content 100 wide starts 30 in
    // from its left.
    qreal x = content.left() + (content.width() - labelWidth) / 2.0;
    if (box > 0) {
        Symbols::draw(painter, QRectF(x, content.top(), box, content.height()), look_.symbol,
                      look_.foreground, symbolSize());
        x += box + look_.spacing;
    }
    painter.setFont(look_.titleFont);
    painter.setPen(look_.foreground);
    painter.drawText(QRectF(x, content.top(), titleWidth + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vorlix
