/*
 * Shows one named symbol as a fixed-size square widget whose side comes from Symbols::boxSize for
 * the text size; painting hands the whole widget rectangle to Symbols::draw.
 */
#include "Vorlix/kit/SymbolView.h"

#include "Vorlix/kit/Symbols.h"

#include <QPainter>

namespace vorlix {

SymbolView::SymbolView(const QString& name, const QBrush& brush, int textPixelSize, QWidget* parent)
    : QWidget(parent), name_(name), brush_(brush), textPixelSize_(textPixelSize) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A fixed policy, with minimumSizeHint equal to sizeHint, keeps layouts from stretching or
    // squeezing the square.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& name) {
    if (name != name_) {
        name_ = name;
        update();
    }
}

void SymbolView::setBrush(const QBrush& brush) {
    brush_ = brush;
    update();
}

QSize SymbolView::sizeHint() const {
    const int box = Symbols::boxSize(textPixelSize_);
    return {box, box};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, rect(), name_, brush_, textPixelSize_);
}

} // namespace vorlix
