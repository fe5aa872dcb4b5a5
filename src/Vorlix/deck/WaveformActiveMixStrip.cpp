/*
 * Shows the mix's chips as one row of rounded capsules inside a frameless, transparent scroll area
 * whose bars are hidden. The strip rebuilds its chip list from the model whenever the model
 * signals a mix or playback change, and it lays the capsules out from left to right. The inner Row
 * widget asks the strip for those rectangles both to size itself and to paint, so the layout lives
 * in one place. The area does not resize its widget, so after any change to the chips the row must
 * be resized from its size hint. The wheel scrolls the row sideways.
 */
#include "Vorlix/deck/WaveformActiveMixStrip.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace vorlix {

namespace {

// Layout, row height and painting all measure with this one font, so the measured widths match the
// drawn text.
QFont chipFont() {
    return Fonts::system(8, QFont::Bold, FontDesign::monospaced);
}

} // namespace

// The chips themselves, painted in one pass.
class WaveformActiveMixStrip::Row : public QWidget {
  public:
    explicit Row(WaveformActiveMixStrip& strip) : strip_(strip) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The width runs to the last capsule's right edge, rounded up, plus one pixel; chips ending at
    // 120.3 give 122. With no chips the width is 1.
    QSize sizeHint() const override {
        const QList<QRectF> rects = strip_.chipRects();
        const double width = rects.isEmpty() ? 0.0 : rects.last().right();
        return {static_cast<int>(std::ceil(width)) + 1, strip_.rowHeight()};
    }

  protected:
    // chipRects returns one rectangle per chip in chips_ order, so index i pairs each capsule with
    // its chip. A radius of half the height makes both ends semicircular.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(chipFont());
        const QList<QRectF> rects = strip_.chipRects();
        const QColor textColour = Color::named(NamedColor::white, 0.95);
        const QPen outline(Color::named(NamedColor::white, 0.2), 1.0);
        for (qsizetype i = 0; i < rects.size(); ++i) {
            const QRectF& capsule = rects[i];
            const double radius = capsule.height() / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(strip_.chips_[i].fill);
            painter.drawRoundedRect(capsule, radius, radius);
            painter.setPen(outline);
            painter.setBrush(Qt::NoBrush);
            // Insetting by half a pixel keeps the 1-pixel outline wholly inside the filled
            // capsule.
            painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
            painter.setPen(textColour);
            painter.drawText(capsule, Qt::AlignCenter, strip_.chips_[i].text);
        }
    }

  private:
    WaveformActiveMixStrip& strip_;
};

WaveformActiveMixStrip::WaveformActiveMixStrip(VorlixViewModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), row_(new Row(*this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // The row keeps its own width and may be wider than the viewport, which is what lets it
    // scroll; every chip change therefore resizes it explicitly.
    setWidgetResizable(false);
    setWidget(row_);
    // The chips and the row's size are set before the first paint, so the strip is correct before
    // any signal arrives.
    chips_ = MixTags::chips(MixTags::Values::of(model_));
    row_->resize(row_->sizeHint());
    setFixedHeight(rowHeight());
    // Both signals run followModel, which rebuilds the chips and compares them, so frequent
    // playback signals cost no repaint when nothing changed.
    connect(&model_, &VorlixViewModel::mixChanged, this, &WaveformActiveMixStrip::followModel);
    connect(&model_, &VorlixViewModel::playbackChanged, this, &WaveformActiveMixStrip::followModel);
}

int WaveformActiveMixStrip::rowHeight() const {
    // The font's line height is rounded up, with padding above and below; a 12.4-pixel line gives
    // 13 + 8 = 21.
    return static_cast<int>(std::ceil(QFontMetricsF(chipFont()).height())) + 2 * chipVerticalPadding;
}

// Each capsule is as wide as its text rounded up, plus padding on both sides, and starts
// chipSpacing after the previous one; text 30.2 wide gives 31 + 16 = 47, and the next chip starts
// at 53.
QList<QRectF> WaveformActiveMixStrip::chipRects() const {
    const QFontMetricsF metrics(chipFont());
    const double height = rowHeight();
    QList<QRectF> rects;
    rects.reserve(chips_.size());
    double x = 0.0;
    for (const MixTags::Chip& chip : chips_) {
        const double width = std::ceil(metrics.horizontalAdvance(chip.text)) + 2 * chipHorizontalPadding;
        rects.append(QRectF(x, 0.0, width, height));
        x += width + chipSpacing;
    }
    return rects;
}

QSize WaveformActiveMixStrip::sizeHint() const {
    return row_->sizeHint();
}

void WaveformActiveMixStrip::followModel() {
    // Track positions publish 30 times a second; the chips change far more rarely.
    QList<MixTags::Chip> chips = MixTags::chips(MixTags::Values::of(model_));
    // Returning here leaves the size and the painting untouched when the values are unchanged.
    if (chips == chips_) {
        return;
    }
    chips_ = std::move(chips);
    row_->resize(row_->sizeHint());
    row_->update();
}

// The horizontal delta wins if there is one; otherwise the vertical one scrolls, so a plain mouse
// wheel moves the row sideways too.
void WaveformActiveMixStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    // The event is ignored when there is no delta or nothing to scroll, so it can pass on to the
    // parent.
    if (step == 0 || bar->maximum() == 0) {
        event->ignore();
        return;
    }
    // Half the angle delta, in pixels: one standard notch of 120 moves 60 pixels, and wheeling up
    // moves toward the first chip.
    bar->setValue(bar->value() - step / 2);
    event->accept();
}

} // namespace vorlix
