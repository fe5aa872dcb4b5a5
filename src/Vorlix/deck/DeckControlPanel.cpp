/*
 * Builds the deck panel: two fixed-width blocks, tempo and master output, side by side under a
 * section title, each wrapped by vorlixTuningPulse for its own target. Data flows both ways.
 * Moving a slider writes to the model, through setBpm for tempo and by assigning masterVolume for
 * the level. The model's transportChanged, mixChanged and metersChanged signals call showTempo,
 * showMaster and showMeter, which read the model back into the readouts, sliders and meter. The
 * panel holds the model by reference, so the model must outlive it.
 */
#include "Vorlix/deck/DeckControlPanel.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/DividerLine.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/MixerPeakBar.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/TuningPulseHighlight.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// A block's header row: symbol, caption, and the readout at the right end.
QHBoxLayout* headerRow(const QString& symbol, const QColor& tint, const QString& caption,
                       TextLabel* readout) {
    // Returned without a parent; the caller's addLayout takes ownership.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new SymbolView(symbol, tint, Fonts::pixelSize(TextStyle::body)));
    row->addWidget(new TextLabel(caption, Fonts::style(TextStyle::caption), Color::named(NamedColor::gray)));
    row->addStretch(1);
    row->addWidget(readout);
    return row;
}

// Wraps a block's layout in a translucent widget of blockWidth, so both blocks get the same width
// whatever their readouts show.
QWidget* block(QLayout* contents) {
    auto* widget = new QWidget;
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setLayout(contents);
    widget->setFixedWidth(DeckControlPanel::blockWidth);
    return widget;
}

} // namespace

DeckControlPanel::DeckControlPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const QColor cyan = Color::named(NamedColor::cyan);
    const QColor pink = Color::named(NamedColor::pink);

    tempoReadout_ = new TextLabel(QString(), Fonts::system(24, QFont::Bold, FontDesign::monospaced), cyan);
    tempoSlider_ = new TintedSlider(60, 190, 1, cyan);
    auto* tempo = new QVBoxLayout;
    tempo->setContentsMargins(0, 0, 0, 0);
    tempo->setSpacing(8);
    tempo->addLayout(headerRow(QStringLiteral("metronome"), cyan, QStringLiteral("BPM"), tempoReadout_));
    tempo->addWidget(tempoSlider_);
    tempoBlock_ = block(tempo);

    masterReadout_ = new TextLabel(QString(), Fonts::system(20, QFont::Bold, FontDesign::monospaced), pink);
    masterSlider_ = new TintedSlider(0, 1, 0, pink);
    mainMeter_ = new MixerPeakBar(model.meterMaster, pink);
    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(6);
    meterRow->addWidget(
        new TextLabel(QStringLiteral("MAIN"), Fonts::system(8, QFont::Bold), Color::named(NamedColor::gray)));
    meterRow->addWidget(mainMeter_);
    meterRow->addStretch(1);
    auto* master = new QVBoxLayout;
    master->setContentsMargins(0, 0, 0, 0);
    master->setSpacing(8);
    master->addLayout(
        headerRow(QStringLiteral("speaker.wave.3"), pink, QStringLiteral("MASTER OUT"), masterReadout_));
    master->addWidget(masterSlider_);
    master->addLayout(meterRow);
    masterBlock_ = block(master);

    // Stretches on both sides centre the tempo block, the divider and the master block within the
    // panel's width.
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    row->addStretch(1);
    row->addWidget(vorlixTuningPulse(tempoBlock_, VorlixViewModel::TuningPulseTarget::bpm, model), 0,
                   Qt::AlignVCenter);
    row->addWidget(new DividerLine(Qt::Vertical, 60, Color::named(NamedColor::white, 0.1)), 0,
                   Qt::AlignVCenter);
    row->addWidget(vorlixTuningPulse(masterBlock_, VorlixViewModel::TuningPulseTarget::master, model), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(TextLabel::sectionTitle(QStringLiteral("DECK CONTROL")));
    column->addLayout(row);

    // The panel is the context object, so these connections end when the panel is destroyed.
    connect(tempoSlider_, &TintedSlider::valueMoved, this, [this](double bpm) { model_.setBpm(bpm); });
    connect(masterSlider_, &TintedSlider::valueMoved, this,
            [this](double level) { model_.masterVolume = level; });
    connect(&model, &VorlixViewModel::transportChanged, this, &DeckControlPanel::showTempo);
    connect(&model, &VorlixViewModel::mixChanged, this, &DeckControlPanel::showMaster);
    connect(&model, &VorlixViewModel::metersChanged, this, &DeckControlPanel::showMeter);
    // Fills the readouts and sliders from the model now rather than waiting for the first change
    // signal. The meter starts from the meterMaster value passed to it at construction.
    showTempo();
    showMaster();
}

void DeckControlPanel::showTempo() {
    tempoReadout_->setText(NumberFormat::wholeNumber(model_.bpm));
    tempoSlider_->setValue(model_.bpm);
}

void DeckControlPanel::showMaster() {
    // Truncated, as the panels' readouts are: 0.29 reads 28%. The flash rounds.
    masterReadout_->setText(NumberFormat::wholePercent(model_.masterVolume));
    masterSlider_->setValue(model_.masterVolume);
}

void DeckControlPanel::showMeter() {
    // Only the bar shows the meter; no text readout follows it.
    mainMeter_->setLevel(model_.meterMaster);
}

} // namespace vorlix
