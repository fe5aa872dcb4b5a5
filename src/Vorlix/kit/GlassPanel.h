#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QWidget>

namespace vorlix {

// The faintly lit card around each deck section: the content padded 16 pixels on every
// side over a rounded rectangle (radius 16) filled white at 3 %, outlined 1 pixel wide in
// a gradient from white 10 % (top left) to white 5 % (bottom right). The panel is as large
// as its content and the padding; it neither clips nor shades the content.
class GlassPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int padding = 16;
    static constexpr qreal cornerRadius = 16.0;
    // A card drawn straight on is drawn in bands this tall.
    static constexpr int bandHeight = 64;

    // Takes ownership of `content` (which may be set later with setContent()).
    explicit GlassPanel(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Replaces the content; the old content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Whether a picture of the card is kept (never for a panel larger than its window).
    bool keepsPicture() const { return card_.isKept(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawCard(QPainter& painter) const;

    QWidget* content_ = nullptr;
    // The card as last drawn; the content's repaints only copy from it.
    KeptPicture card_;
};

} // namespace vorlix
