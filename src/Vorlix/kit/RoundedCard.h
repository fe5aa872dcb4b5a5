#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

namespace vorlix {

// A rounded rectangle filled (and optionally outlined) behind whatever its layout holds:
// the cards of the trainer's pages, a tinted dot. The caller gives it a layout and the
// padding; the card neither clips nor shades its content.
class RoundedCard : public QWidget {
    Q_OBJECT

  public:
    struct Look {
        qreal cornerRadius = 0.0;
        QColor fill = Qt::transparent;
        QColor stroke = Qt::transparent;
        qreal strokeWidth = 1.0;
    };

    explicit RoundedCard(const Look& look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }

    // Draws a card of `look` filling `area` (its outline inside the area).
    static void paint(QPainter& painter, const QRectF& area, const Look& look);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

} // namespace vorlix
