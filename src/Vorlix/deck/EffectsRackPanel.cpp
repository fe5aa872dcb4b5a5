/*
 * Builds the deck's FX rack: a header with a RESET FX button above a four-column grid of knobs,
 * one per row of a static table. Each row pairs a knob's title, colour and icon with a pointer to
 * a model field and, for knobs with a display, a range and a readout function. The constructor
 * turns each row into a knob and wires the knob's moves to writes through that pointer. showValues
 * walks the same table in the same order to push the model's current values back into the knobs,
 * so the table, knobs_ and the grid cells must stay index-aligned.
 */
#include "Vorlix/deck/EffectsRackPanel.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/EffectKnob.h"
#include "Vorlix/kit/FXControl.h"
#include "Vorlix/kit/FXControlWithDisplay.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TuningPulseHighlight.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

using Readout = QString (*)(double);

// One knob of the rack: a percent knob on 0…1 when `readout` is null, else a knob over
// `lower`…`upper` whose readout the panel formats.
struct RackControl {
    const char16_t* title;
    // Pointer to a member of the model. A knob's moves are written through it, and showValues
    // reads through it.
    Published<double> VorlixViewModel::*value;
    // lower and upper reach only FXControlWithDisplay; a knob with a null readout never sees them.
    double lower;
    double upper;
    // Null picks FXControl. The same test later picks the cast in showValues, so the two must
    // agree.
    Readout readout;
    NamedColor color;
    const char16_t* icon;
};

// Built once on the first call and shared afterwards. Row order is knob order: knob(0) is REVERB,
// and the row's index also sets its grid cell.
const std::array<RackControl, EffectsRackPanel::knobCount>& rackControls() {
    static const std::array<RackControl, EffectsRackPanel::knobCount> controls{{
        {u"REVERB", &VorlixViewModel::reverbMix, 0.0, 1.0, nullptr, NamedColor::blue, u"waveform"},
        {u"DELAY", &VorlixViewModel::delayMix, 0.0, 1.0, nullptr, NamedColor::green,
         u"clock.arrow.2.circlepath"},
        {u"FILTER", &VorlixViewModel::filterCutoff, 0.0, 1.0, nullptr, NamedColor::purple,
         u"slider.vertical.3"},
        {u"DISTORT", &VorlixViewModel::distortionMix, 0.0, 1.0, nullptr, NamedColor::red, u"flame"},
        {u"PITCH", &VorlixViewModel::pitchShift, -1.0, 1.0, &EffectsRackPanel::pitchReadout,
         NamedColor::yellow, u"music.note"},
        {u"SPEED", &VorlixViewModel::importRate, 0.5, 2.0, &EffectsRackPanel::speedReadout, NamedColor::cyan,
         u"gauge.with.dots.needle.67percent"},
        {u"DLY TIME", &VorlixViewModel::delayTime, 0.05, 1.25, &EffectsRackPanel::delayTimeReadout,
         NamedColor::mint, u"timer"},
        {u"DLY FB", &VorlixViewModel::delayFeedback, 0.0, 1.0, nullptr, NamedColor::teal,
         u"arrow.triangle.2.circlepath"},
        {u"AIR / LIFT", &VorlixViewModel::masterToneLiftDB, -6.0, 6.0, &EffectsRackPanel::liftReadout,
         NamedColor::orange, u"wind"},
        {u"BASS", &VorlixViewModel::lowShelfGain, -12.0, 12.0, &EffectsRackPanel::bandReadout,
         NamedColor::brown, u"speaker.wave.1"},
        {u"MID / CUT", &VorlixViewModel::midPresenceDB, -12.0, 12.0, &EffectsRackPanel::bandReadout,
         NamedColor::mint, u"dot.scope"},
        {u"TREBLE", &VorlixViewModel::highShelfGain, -12.0, 12.0, &EffectsRackPanel::bandReadout,
         NamedColor::indigo, u"speaker.wave.3"},
        {u"METRO", &VorlixViewModel::deckBBlend, 0.0, 1.0, nullptr, NamedColor::gray,
         u"dot.radiowaves.forward"},
    }};
    return controls;
}

// Orange symbol and title with a half-opacity orange one-pixel outline; this look sets no fill.
LabelButton::Look resetLook() {
    const QColor orange = Color::named(NamedColor::orange);
    LabelButton::Look look;
    look.symbol = QStringLiteral("arrow.uturn.backward");
    look.symbolPixelSize = Fonts::pixelSize(TextStyle::caption);
    look.titleFont = Fonts::system(9, QFont::Bold);
    look.foreground = orange;
    look.padding = QMargins(10, 4, 10, 4);
    look.spacing = 4;
    look.cornerRadius = 4.0;
    look.stroke = Color::withOpacity(orange, 0.5);
    look.strokeWidth = 1.0;
    return look;
}

} // namespace

EffectsRackPanel::EffectsRackPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    resetButton_ =
        new LabelButton(QStringLiteral("RESET FX"), resetLook(), [this] { model_.resetEffects(); });
    auto* header = new QHBoxLayout;
    header->addWidget(TextLabel::sectionTitle(QStringLiteral("FX RACK")));
    // The stretch pushes the reset button to the header's right edge.
    header->addStretch(1);
    header->addWidget(resetButton_);

    grid_ = new QWidget;
    grid_->setAttribute(Qt::WA_TranslucentBackground);
    auto* cells = new QGridLayout(grid_);
    cells->setContentsMargins(0, 0, 0, 0);
    // The knobs keep room above their rings for the rings' glow; the rows stand that much closer.
    cells->setVerticalSpacing(rowSpacing - EffectKnob::overdraw);
    // Equal stretch on every column, so the four columns share the width evenly.
    for (int column = 0; column < columns; ++column) {
        cells->setColumnStretch(column, 1);
    }
    const auto& controls = rackControls();
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const RackControl& control = controls[index];
        const QString title = QString::fromUtf16(control.title);
        const QString icon = QString::fromUtf16(control.icon);
        const QColor colour = Color::named(control.color);
        // The static_cast gives both branches of the conditional the common type EffectKnob*.
        EffectKnob* knob = control.readout == nullptr
                               ? static_cast<EffectKnob*>(new FXControl(title, colour, icon))
                               : new FXControlWithDisplay(title, control.lower, control.upper, colour, icon);
        knobs_[index] = knob;
        const int cell = static_cast<int>(index);
        // Row-major placement. Index 5 (SPEED) lands at row 1, column 1. Index 12 (METRO) lands at
        // row 3, column 0, alone on the last row.
        cells->addWidget(knob, cell / columns, cell % columns, Qt::AlignCenter);
        const auto value = control.value;
        // The member pointer is captured by value, so each move is assigned straight into that
        // model field.
        connect(knob, &EffectKnob::valueMoved, this, [this, value](double moved) { model_.*value = moved; });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // As with the grid's rows, the gap between header and grid is shortened by the knobs' glow
    // room.
    column->setSpacing(spacing - EffectKnob::overdraw);
    column->addLayout(header);
    // The grid, not the header, is wrapped in the highlight for the postFX pulse target.
    column->addWidget(vorlixTuningPulse(grid_, VorlixViewModel::TuningPulseTarget::postFX, model));

    // METRO's level belongs to the transport's group; the rest to the mix's.
    connect(&model, &VorlixViewModel::mixChanged, this, &EffectsRackPanel::showValues);
    connect(&model, &VorlixViewModel::transportChanged, this, &EffectsRackPanel::showValues);
    // Fills the knobs once, so they show the model's values before any change signal arrives.
    showValues();
}

void EffectsRackPanel::showValues() {
    const auto& controls = rackControls();
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const RackControl& control = controls[index];
        const double value = model_.*control.value;
        if (control.readout == nullptr) {
            // This cast relies on the constructor having made an FXControl for every row whose
            // readout is null.
            static_cast<FXControl*>(knobs_[index])->setValue(value);
        } else {
            // The text comes from the row's readout applied to the same value the knob is given.
            static_cast<FXControlWithDisplay*>(knobs_[index])->setValue(value, control.readout(value));
        }
    }
}

QString EffectsRackPanel::pitchReadout(double pitchShift) {
    // Scales the −1…1 knob to ±24 semitones: 0.5 gives 12, shown as "12st".
    return NumberFormat::wholeNumber(pitchShift * 24.0) + QStringLiteral("st");
}

QString EffectsRackPanel::speedReadout(double rate) {
    // Two decimals: 1.0 shows as "1.00x".
    return NumberFormat::fixed(rate, 2) + QLatin1Char('x');
}

QString EffectsRackPanel::delayTimeReadout(double seconds) {
    // Two decimals: 0.05 shows as "0.05s".
    return NumberFormat::fixed(seconds, 2) + QLatin1Char('s');
}

QString EffectsRackPanel::liftReadout(double decibels) {
    // One decimal: 3.0 shows as "3.0 dB".
    return NumberFormat::fixed(decibels, 1) + QStringLiteral(" dB");
}

QString EffectsRackPanel::bandReadout(double decibels) {
    // No decimals: 6.4 shows as "6 dB".
    return NumberFormat::fixed(decibels, 0) + QStringLiteral(" dB");
}

} // namespace vorlix
