#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vorlix {

class MixerPeakBar;
class TextLabel;
class TintedSlider;

// One channel of the mixer: the LVL meter beside the title, a one-line hint, the gain row
// and gain slider (0…1.2 in steps of 0.01, only when the block `showsLevel`) and the pan
// slider between L and R (0 left … 1 right). It shows what it is given and reports the
// user's moves; the mixer binds both to the model.
class MixerChannelBlock : public QWidget {
    Q_OBJECT

  public:
    MixerChannelBlock(const QString& title, const QString& subtitle, const QColor& meterTint, bool showsLevel,
                      QWidget* parent = nullptr);

    void setMeter(double level);
    void setLevel(double level);
    void setPan(double pan);

    MixerPeakBar* meter() const { return meter_; }
    TextLabel* gainReadout() const { return gainReadout_; }
    TintedSlider* gainSlider() const { return gainSlider_; }
    TintedSlider* panSlider() const { return panSlider_; }

  signals:
    void levelMoved(double level);
    void panMoved(double pan);

  private:
    MixerPeakBar* meter_ = nullptr;
    TextLabel* gainReadout_ = nullptr;
    TintedSlider* gainSlider_ = nullptr;
    TintedSlider* panSlider_ = nullptr;
};

} // namespace vorlix
