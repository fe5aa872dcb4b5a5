/*
 * Paints and edits the model's step pattern: a row of step numbers, then one row per pad with its
 * name and one cell per step. The geometry helpers derive every rectangle from the class constants
 * and a centred left edge, and stepAt inverts the same arithmetic for clicks. Cells are drawn from
 * pictures held in sprites_, one for off and one per row for on. A click toggles a cell only when
 * the press and the release land on the same cell, and repaints follow the model's
 * sequencerChanged signal.
 */
#include "Vorlix/deck/StepSequencerGrid.h"

#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace vorlix {

namespace {

const QFont& numberFont() {
    // Each font is built once, on first use, and shared by every grid.
    static const QFont font = Fonts::system(8, QFont::Medium, FontDesign::monospaced);
    return font;
}

const QFont& nameFont() {
    static const QFont font = Fonts::system(10, QFont::Medium);
    return font;
}

} // namespace

StepSequencerGrid::StepSequencerGrid(VorlixViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Any sequencer change repaints the whole grid; qOverload picks the update overload that takes
    // no arguments.
    connect(&model, &VorlixViewModel::sequencerChanged, this, qOverload<>(&QWidget::update));
}

qreal StepSequencerGrid::numberRowHeight() const {
    // Rounded up so the cell rows start at a whole-pixel offset.
    return std::ceil(QFontMetricsF(numberFont()).height());
}

qreal StepSequencerGrid::rowsLeft() const {
    // Centres the block of rows and rounds to a whole pixel. Example: a width 40 above rowWidth
    // puts the rows 20 pixels in; a narrower widget gives a negative edge.
    return std::round((width() - rowWidth) / 2.0);
}

QRectF StepSequencerGrid::numberRect(int column) const {
    // Step numbers start after the name column and one gap; each further column adds stepWidth +
    // stepSpacing.
    return {rowsLeft() + nameWidth + stepSpacing + column * (stepWidth + stepSpacing), 0.0, stepWidth,
            numberRowHeight()};
}

QRectF StepSequencerGrid::nameRect(int row) const {
    return {rowsLeft(), numberRowHeight() + rowSpacing + row * (stepHeight + rowSpacing), nameWidth,
            stepHeight};
}

QRectF StepSequencerGrid::stepRect(int row, int column) const {
    const QRectF name = nameRect(row);
    return {numberRect(column).left(), name.top(), stepWidth, stepHeight};
}

StepSequencerGrid::Step StepSequencerGrid::stepAt(QPointF point) const {
    // Offsets are measured from the first cell's top-left corner.
    const qreal x = point.x() - (rowsLeft() + nameWidth + stepSpacing);
    const qreal y = point.y() - (numberRowHeight() + rowSpacing);
    // Points left of or above the first cell, which includes the names and the numbers, hit no
    // cell.
    if (x < 0.0 || y < 0.0) {
        return {};
    }
    // floor picks the pitch the point falls in; the test below rejects an offset within that pitch
    // at or past the cell's size. Example: x = column·(stepWidth + stepSpacing) + stepWidth lies
    // in the gap.
    const auto column = static_cast<int>(std::floor(x / (stepWidth + stepSpacing)));
    const auto row = static_cast<int>(std::floor(y / (stepHeight + rowSpacing)));
    if (row >= rows || column >= columns || x - column * (stepWidth + stepSpacing) >= stepWidth ||
        y - row * (stepHeight + rowSpacing) >= stepHeight) {
        return {};
    }
    return {row, column};
}

QSize StepSequencerGrid::sizeHint() const {
    // One number row, then each cell row with its spacing above it.
    const qreal height = numberRowHeight() + rows * (rowSpacing + stepHeight);
    return {static_cast<int>(std::ceil(rowWidth)), static_cast<int>(std::ceil(height))};
}

QSize StepSequencerGrid::minimumSizeHint() const {
    // The grid cannot shrink below its rows, so the minimum equals the hint.
    return sizeHint();
}

qreal StepSequencerGrid::spriteMargin() const {
    return std::ceil(GlowSprites::margin(glowRadius));
}

const QImage& StepSequencerGrid::stepSprite(int row, bool on) {
    // Slot 0 holds the shared off picture and slot row + 1 holds that row's on picture, because
    // the lit colour differs per row.
    KeptPicture& sprite = sprites_[on ? static_cast<std::size_t>(row) + 1 : 0];
    const auto margin = static_cast<int>(spriteMargin());
    const QSize size(static_cast<int>(stepWidth) + 2 * margin, static_cast<int>(stepHeight) + 2 * margin);
    // The picture leaves room for the glow on every side and is drawn at the widget's device pixel
    // ratio.
    sprite.make(size, devicePixelRatioF(), [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(margin, margin, stepWidth, stepHeight);
        if (on) {
            const QColor colour = VorlixDeckView::padColor(row);
            GlowSprites::shared().drawRoundedRect(painter, shape, stepCornerRadius,
                                                  Color::withOpacity(colour, 0.8), glowRadius);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(shape, stepCornerRadius, stepCornerRadius);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::named(NamedColor::white, 0.05));
            painter.drawRoundedRect(shape, stepCornerRadius, stepCornerRadius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Color::named(NamedColor::white, 0.1), 0.5));
            painter.drawRoundedRect(shape, stepCornerRadius, stepCornerRadius);
        }
    });
    return sprite.picture();
}

void StepSequencerGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Limits drawing to the region that needs repainting.
    painter.setClipRegion(event->region());

    // Only the current step's number gets the cyan backdrop; a value outside 0 to columns − 1
    // marks none.
    const int marked = model_.sequencerStep;
    painter.setFont(numberFont());
    for (int column = 0; column < columns; ++column) {
        const QRectF frame = numberRect(column);
        if (column == marked) {
            // Antialiasing is on only for the rounded backdrop and is turned off again for the
            // text.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::named(NamedColor::cyan, 0.2));
            painter.drawRoundedRect(frame, stepCornerRadius, stepCornerRadius);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(Color::named(NamedColor::cyan));
        } else {
            painter.setPen(Color::named(NamedColor::gray, 0.5));
        }
        painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, QString::number(column + 1));
    }

    const QStringList& names = VorlixViewModel::padLabels();
    const qreal margin = spriteMargin();
    painter.setFont(nameFont());
    for (int row = 0; row < rows; ++row) {
        painter.setPen(VorlixDeckView::padColor(row));
        painter.drawText(nameRect(row), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         row < names.size() ? names[row] : QString());
        for (int column = 0; column < columns; ++column) {
            const QRectF step = stepRect(row, column);
            // Offsetting by the margin puts the cell shape exactly on stepRect, while the glow
            // spills into the gaps around it.
            painter.drawImage(step.topLeft() - QPointF(margin, margin),
                              stepSprite(row, model_.sequencerCell(row, column)));
        }
    }
}

void StepSequencerGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Remembers the cell under the press, or an invalid Step for a miss.
    pressed_ = stepAt(event->position());
    event->accept();
}

void StepSequencerGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // exchange clears the remembered press in every case, so a later release cannot reuse it.
    const Step pressed = std::exchange(pressed_, Step{});
    // Releasing off the pressed cell cancels the toggle.
    if (pressed.isValid() && stepAt(event->position()) == pressed) {
        model_.toggleSequencerCell(pressed.row, pressed.column);
    }
    event->accept();
}

} // namespace vorlix
