#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QWidget>

#include <array>

namespace vorlix {

class VorlixViewModel;

// The sequencer's step numbers over its 8 × 16 steps, drawn as one widget from the model:
// each row starts with its pad's name in the pad's colour; a set step is filled with that
// colour and glows, an unset one is a faint outline. The number of the step the clock
// plays next is marked in cyan. The rows are 498 pixels wide, centred in the widget. A
// click (press and release on one step) toggles that step; anywhere else does nothing.
class StepSequencerGrid : public QWidget {
    Q_OBJECT

  public:
    static constexpr int rows = 8;
    static constexpr int columns = 16;
    static constexpr qreal nameWidth = 50.0;
    static constexpr qreal stepWidth = 24.0;
    static constexpr qreal stepHeight = 28.0;
    static constexpr qreal stepSpacing = 4.0;
    static constexpr qreal rowSpacing = 12.0;
    static constexpr qreal stepCornerRadius = 2.0;
    static constexpr qreal glowRadius = 4.0;
    static constexpr qreal rowWidth = nameWidth + columns * (stepSpacing + stepWidth);

    struct Step {
        int row = -1;
        int column = -1;
        bool isValid() const { return row >= 0 && column >= 0; }
        bool operator==(const Step&) const = default;
    };

    explicit StepSequencerGrid(VorlixViewModel& model, QWidget* parent = nullptr);

    // Where things lie, in the grid's coordinates.
    qreal rowsLeft() const;
    qreal numberRowHeight() const;
    QRectF numberRect(int column) const;
    QRectF nameRect(int row) const;
    QRectF stepRect(int row, int column) const;
    // The step under `point`, or an invalid one.
    Step stepAt(QPointF point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // A step as drawn, its glow included, with its top-left corner `spriteMargin` pixels
    // up and left of the step's.
    const QImage& stepSprite(int row, bool on);
    qreal spriteMargin() const;

    VorlixViewModel& model_;
    Step pressed_;
    // Unset, then one set step per row colour.
    std::array<KeptPicture, rows + 1> sprites_;
};

} // namespace vorlix
