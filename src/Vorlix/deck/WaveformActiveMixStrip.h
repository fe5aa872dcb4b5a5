#pragma once

#include "Vorlix/deck/MixTags.h"

#include <QScrollArea>

namespace vorlix {

class VorlixViewModel;

// One line of capsule chips over the waveform naming what shapes the mix. A row wider than
// the strip scrolls sideways (with the wheel); it never wraps and shows no scroll bar.
class WaveformActiveMixStrip : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int chipSpacing = 6;
    static constexpr int chipHorizontalPadding = 8;
    static constexpr int chipVerticalPadding = 4;

    explicit WaveformActiveMixStrip(VorlixViewModel& model, QWidget* parent = nullptr);

    const QList<MixTags::Chip>& chips() const { return chips_; }
    // Each chip's capsule, in the row's coordinates.
    QList<QRectF> chipRects() const;
    int rowHeight() const;

    QSize sizeHint() const override;

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    class Row;
    void followModel();

    VorlixViewModel& model_;
    Row* row_;
    QList<MixTags::Chip> chips_;
};

} // namespace vorlix
