#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace vorlix {

// One performance pad: its name, the key caption under it, its colour and what a click
// does. `isPressed` is the pad's light; the pad grid that holds it sets and clears it.
struct DrumPad {
    // Looks of the pad, unlit and lit; it changes between them at once.
    struct Look {
        qreal fillOpacity;
        qreal borderOpacity;
        qreal borderWidth;
        qreal glowOpacity;
        qreal glowRadius;
    };
    static constexpr Look unlit{0.15, 0.4, 1.0, 0.2, 4.0};
    static constexpr Look lit{0.6, 1.0, 2.0, 0.8, 12.0};
    static constexpr qreal minimumHeight = 70.0;
    static constexpr qreal cornerRadius = 10.0;
    static constexpr qreal labelSpacing = 6.0;

    QString label;
    QString key;
    QColor color;
    std::function<void()> action;
    bool isPressed = false;

    const Look& look() const { return isPressed ? lit : unlit; }
    // Draws the pad filling `frame`: its glow, fill and border, and the name over the key.
    void paint(QPainter& painter, const QRectF& frame) const;
};

} // namespace vorlix
