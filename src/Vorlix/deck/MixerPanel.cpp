/*
 * Builds the mixer section: a header with the two preset buttons, then the pads channel, the
 * import channel and the post-FX bus column side by side. User moves are written straight into
 * model properties. The model's mixChanged and metersChanged signals drive showMix and showMeters,
 * which read the values back. Both are called once at the end of construction, so the widgets
 * start from the model rather than from their own defaults.
 */
#include "Vorlix/deck/MixerPanel.h"

#include "Vorlix/deck/MixerChannelBlock.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/DividerLine.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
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

// The two header buttons share this look and differ only in symbol, horizontal padding and fill.
LabelButton::Look toolLook(const QString& symbol, int horizontalPadding, const QColor& fill) {
    LabelButton::Look look;
    look.symbol = symbol;
    look.titleFont = Fonts::system(9, QFont::Bold);
    look.foreground = Qt::black;
    look.padding = QMargins(horizontalPadding, 8, horizontalPadding, 8);
    look.spacing = 6;
    look.cornerRadius = 6.0;
    look.fill = fill;
    return look;
}

} // namespace

MixerPanel::MixerPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const QColor gray = Color::named(NamedColor::gray);
    const QColor purple = Color::named(NamedColor::purple);

    auto* titleGroup = new QHBoxLayout;
    titleGroup->setSpacing(8);
    titleGroup->addWidget(new SymbolView(QStringLiteral("dot.radiowaves.left.and.right"),
                                         Color::named(NamedColor::orange),
                                         Fonts::pixelSize(TextStyle::body)));
    auto* title = TextLabel::sectionTitle(QStringLiteral("MIXER / SOUND CHECK"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleGroup->addWidget(title);
    // The caption may wrap to two lines within 280 pixels, right-aligned against the buttons.
    auto* captionText = new TextLabel(caption, Fonts::system(9), Color::withOpacity(gray, 0.85));
    captionText->setMaximumLines(2);
    captionText->setMaximumWidth(280);
    captionText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boldButton_ =
        new LabelButton(QStringLiteral("BOLD PA"),
                        toolLook(QStringLiteral("megaphone.fill"), 10, Color::named(NamedColor::red, 0.85)),
                        [this] { model_.applyBoldCommandMixPreset(); });
    toneButton_ =
        new LabelButton(QStringLiteral("TEST TONE"),
                        toolLook(QStringLiteral("waveform.path"), 12, Color::named(NamedColor::orange)),
                        [this] { model_.playSoundCheckTone(); });
    auto* header = new QHBoxLayout;
    header->addLayout(titleGroup);
    header->addStretch(1);
    header->addWidget(captionText, 0);
    header->addWidget(boldButton_);
    header->addWidget(toneButton_);

    // Only the pads channel gets a gain slider. The import channel's volume is set in the import
    // section, so its block is built without one and setLevel is never called on it.
    padsBus_ = new MixerChannelBlock(QStringLiteral("PADS BUS"), QStringLiteral("Drums / keys → FX"),
                                     Color::named(NamedColor::yellow), true);
    importBus_ = new MixerChannelBlock(QStringLiteral("IMPORT BUS"), QStringLiteral("Vol in Import section"),
                                       Color::named(NamedColor::cyan), false);

    busReadout_ = new TextLabel(QString(), Fonts::system(16, QFont::Bold, FontDesign::monospaced), purple);
    // The post-FX gain runs from 0.25 to 1.5, so the bus can cut to a quarter or boost to one and
    // a half times.
    busSlider_ = new TintedSlider(0.25, 1.5, 0.01, purple);
    auto* hint = new TextLabel(busHint, Fonts::system(8), Color::withOpacity(gray, 0.75));
    hint->setMaximumLines(0);
    auto* busColumn = new QVBoxLayout;
    busColumn->setSpacing(10);
    busColumn->addWidget(
        new TextLabel(QStringLiteral("BUILD / BUS"), Fonts::system(10, QFont::Bold), purple));
    busColumn->addWidget(new TextLabel(QStringLiteral("Post-FX level"), Fonts::system(9), gray));
    busColumn->addWidget(busReadout_, 0, Qt::AlignLeft);
    busColumn->addWidget(busSlider_);
    busColumn->addWidget(hint);
    busColumn->addStretch(1);
    auto* bus = new QWidget;
    bus->setAttribute(Qt::WA_TranslucentBackground);
    bus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    busColumn->setContentsMargins(0, 0, 0, 0);
    bus->setLayout(busColumn);

    // The two channels and the bus column share spare width equally with stretch 1, while the
    // dividers keep their size.
    auto* channels = new QHBoxLayout;
    channels->setSpacing(16);
    channels->addWidget(padsBus_, 1, Qt::AlignTop);
    channels->addWidget(new DividerLine(Qt::Vertical, 120, Color::named(NamedColor::white, 0.12)), 0,
                        Qt::AlignTop);
    // The import block enters the row through vorlixTuningPulse with the importLevel target, so
    // the row holds the widget that call returns rather than the block itself.
    channels->addWidget(vorlixTuningPulse(importBus_, VorlixViewModel::TuningPulseTarget::importLevel, model),
                        1, Qt::AlignTop);
    channels->addWidget(new DividerLine(Qt::Vertical, 120, Color::named(NamedColor::white, 0.12)), 0,
                        Qt::AlignTop);
    channels->addWidget(bus, 1, Qt::AlignTop);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addLayout(header);
    column->addLayout(channels);

    // Moves write model properties directly; the screen follows only when the model reports
    // mixChanged.
    connect(padsBus_, &MixerChannelBlock::levelMoved, this,
            [this](double level) { model_.padsBusLevel = level; });
    connect(padsBus_, &MixerChannelBlock::panMoved, this, [this](double pan) { model_.stereoPads = pan; });
    connect(importBus_, &MixerChannelBlock::panMoved, this,
            [this](double pan) { model_.stereoImport = pan; });
    connect(busSlider_, &TintedSlider::valueMoved, this, [this](double gain) { model_.postFXGain = gain; });
    // Meters arrive on their own signal, so level updates do not reset the sliders and readouts.
    connect(&model, &VorlixViewModel::mixChanged, this, &MixerPanel::showMix);
    connect(&model, &VorlixViewModel::metersChanged, this, &MixerPanel::showMeters);
    showMix();
    showMeters();
}

void MixerPanel::showMix() {
    // The import channel takes only its pan here, since it has no gain control.
    padsBus_->setLevel(model_.padsBusLevel);
    padsBus_->setPan(model_.stereoPads);
    importBus_->setPan(model_.stereoImport);
    busReadout_->setText(NumberFormat::wholePercent(model_.postFXGain));
    busSlider_->setValue(model_.postFXGain);
}

void MixerPanel::showMeters() {
    padsBus_->setMeter(model_.meterPads);
    importBus_->setMeter(model_.meterImport);
}

} // namespace vorlix
