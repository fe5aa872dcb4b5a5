/*
 * Builds one mixer channel as a meter column beside a control column. The setters push model
 * values in, and slider moves leave as the block's own signals.
 */
#include "Vorlix/deck/MixerChannelBlock.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/MixerPeakBar.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

TextLabel* smallCaption(const QString& text) {
    return new TextLabel(text, Fonts::system(8, QFont::Bold), Color::named(NamedColor::gray));
}

} // namespace

MixerChannelBlock::MixerChannelBlock(const QString& title, const QString& subtitle, const QColor& meterTint,
                                     bool showsLevel, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* meterColumn = new QVBoxLayout;
    meterColumn->setSpacing(4);
    meterColumn->addWidget(smallCaption(QStringLiteral("LVL")), 0, Qt::AlignHCenter);
    meter_ = new MixerPeakBar(0.0, meterTint);
    meterColumn->addWidget(meter_, 0, Qt::AlignHCenter);
    meterColumn->addStretch(1);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(4);
    controls->addWidget(
        new TextLabel(title, Fonts::system(10, QFont::Bold), Color::named(NamedColor::white)));
    controls->addWidget(new TextLabel(subtitle, Fonts::system(8), Color::named(NamedColor::gray)));
    // Without showsLevel the gain readout and slider are never created and stay null, which
    // setLevel checks.
    if (showsLevel) {
        auto* gainRow = new QHBoxLayout;
        gainRow->addWidget(smallCaption(QStringLiteral("GAIN")));
        gainRow->addStretch(1);
        gainReadout_ =
            new TextLabel(QString(), Fonts::system(11, QFont::Bold, FontDesign::monospaced), meterTint);
        gainRow->addWidget(gainReadout_);
        controls->addLayout(gainRow);
        // The range tops out at 1.2, so the level can go past unity.
        gainSlider_ = new TintedSlider(0.0, 1.2, 0.01, meterTint);
        controls->addWidget(gainSlider_);
        // The slider's move is re-emitted as levelMoved, so listeners connect to the block rather
        // than to its slider.
        connect(gainSlider_, &TintedSlider::valueMoved, this, &MixerChannelBlock::levelMoved);
    }
    auto* panRow = new QHBoxLayout;
    panRow->addWidget(smallCaption(QStringLiteral("L")));
    panSlider_ = new TintedSlider(0.0, 1.0, 0.01, Color::named(NamedColor::white, 0.8));
    panRow->addWidget(panSlider_, 1);
    panRow->addWidget(smallCaption(QStringLiteral("R")));
    controls->addLayout(panRow);
    controls->addStretch(1);
    connect(panSlider_, &TintedSlider::valueMoved, this, &MixerChannelBlock::panMoved);

    // The controls column takes all spare width, while the meter column keeps its natural width.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addLayout(meterColumn);
    row->addLayout(controls, 1);
}

// Only the meter changes here; the sliders are untouched, so meter updates leave a drag alone.
void MixerChannelBlock::setMeter(double level) {
    meter_->setLevel(level);
}

// Readout and slider are set together from one value, so they cannot disagree. On a block built
// without gain this does nothing.
void MixerChannelBlock::setLevel(double level) {
    if (gainSlider_ != nullptr) {
        gainReadout_->setText(NumberFormat::wholePercent(level));
        gainSlider_->setValue(level);
    }
}

void MixerChannelBlock::setPan(double pan) {
    panSlider_->setValue(pan);
}

} // namespace vorlix
