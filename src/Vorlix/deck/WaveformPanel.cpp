/*
 * Builds the waveform section as one vertical column: a header with the erase switch and the
 * clear-cues button, the hint text, a fixed-height Stack that layers the display, the mix strip
 * and the banner, and a readout of position, duration and cue count. Erase mode goes through the
 * deck. The switch writes the deck's mode, and the deck's change signal updates both the switch
 * and the display, so the deck holds the one copy of that state. showReadout reads the model again
 * on playback, position and cue changes, and once when the panel is built.
 */
#include "Vorlix/deck/WaveformPanel.h"

#include "Vorlix/deck/FuturisticWaveformView.h"
#include "Vorlix/deck/TimeText.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/deck/WaveformActiveMixStrip.h"
#include "Vorlix/deck/WaveformKeyboardFXOverlay.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/MarkdownText.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

// The display with the strip and the banner over it, back to front.
class WaveformPanel::Stack : public QWidget {
  public:
    // The three layers overlap, so no layout places them. Each is reparented to the stack here and
    // positioned by resizeEvent.
    Stack(QWidget* display, WaveformActiveMixStrip* strip, WaveformKeyboardFXOverlay* banner)
        : display_(display), strip_(strip), banner_(banner) {
        setAttribute(Qt::WA_TranslucentBackground);
        // Only the height is fixed, at displayHeight (200). The width follows the column through
        // the Expanding policy.
        setFixedHeight(displayHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A braced list needs one element type, so the strip and the banner are cast to QWidget*.
        // Reparenting in this order leaves the display at the back and the banner in front.
        for (QWidget* layer : {display, static_cast<QWidget*>(strip), static_cast<QWidget*>(banner)}) {
            layer->setParent(this);
        }
    }

  protected:
    // The display fills the stack. The strip is inset by stripInset on the left and top and loses
    // twice that from the width: at width 300 it sits at (10, 10) and is 280 wide; below width 20
    // its width clamps to 0. The banner spans the full top edge at its hinted height. The raise
    // calls reassert the back-to-front order after every resize.
    void resizeEvent(QResizeEvent*) override {
        display_->setGeometry(rect());
        strip_->setGeometry(stripInset, stripInset, std::max(0, width() - 2 * stripInset),
                            strip_->rowHeight());
        banner_->setGeometry(0, 0, width(), banner_->sizeHint().height());
        strip_->raise();
        banner_->raise();
    }

  private:
    QWidget* display_;
    WaveformActiveMixStrip* strip_;
    WaveformKeyboardFXOverlay* banner_;
};

WaveformPanel::WaveformPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent)
    : QWidget(parent), model_(model), deck_(deck) {
    const QColor gray = Color::named(NamedColor::gray);
    const QColor orange = Color::named(NamedColor::orange);

    // The switch starts from the deck's current mode, not from a default.
    eraseSwitch_ = new ToggleSwitch(QStringLiteral("Erase Mode"), ToggleSwitch::neon());
    eraseSwitch_->setOn(deck_.eraseCueMode());
    // A bare text button: small bold red at 0.8 opacity with no padding.
    LabelButton::Look plain;
    plain.titleFont = Fonts::system(9, QFont::Bold);
    plain.foreground = Color::named(NamedColor::red, 0.8);
    plain.padding = QMargins(0, 0, 0, 0);
    clearCues_ = new LabelButton(QStringLiteral("CLEAR CUES"), plain, [this] { model_.clearCues(); });

    auto* header = new QHBoxLayout;
    header->addWidget(TextLabel::sectionTitle(QStringLiteral("WAVEFORM VISUALIZER")));
    header->addStretch(1);
    header->addWidget(eraseSwitch_);
    header->addWidget(clearCues_);

    auto* hintText = new MarkdownText(hint, Fonts::system(9), Color::withOpacity(gray, 0.85));
    hintText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The display receives only the starting erase mode here. Later changes reach it through the
    // eraseCueModeChanged handler below.
    display_ = new FuturisticWaveformView(model_, deck_.eraseCueMode());
    strip_ = new WaveformActiveMixStrip(model_);
    banner_ = new WaveformKeyboardFXOverlay(model_);
    auto* stack = new Stack(display_, strip_, banner_);

    position_ = new TextLabel(QString(), Fonts::system(14, QFont::Medium, FontDesign::monospaced),
                              Color::named(NamedColor::cyan));
    duration_ = new TextLabel(QString(), Fonts::system(14, QFont::Medium, FontDesign::monospaced), gray);
    // The pin and the count share one widget, so showReadout can hide them together.
    cueGroup_ = new QWidget;
    cueGroup_->setAttribute(Qt::WA_TranslucentBackground);
    auto* cues = new QHBoxLayout(cueGroup_);
    cues->setContentsMargins(0, 0, 0, 0);
    cues->setSpacing(4);
    cues->addWidget(
        new SymbolView(QStringLiteral("mappin.circle"), orange, Fonts::pixelSize(TextStyle::body)));
    cueCount_ = new TextLabel(QString(), Fonts::style(TextStyle::caption), orange);
    cues->addWidget(cueCount_);
    auto* readout = new QHBoxLayout;
    readout->addWidget(position_);
    readout->addWidget(new TextLabel(QStringLiteral(" / "), Fonts::style(TextStyle::body), gray));
    readout->addWidget(duration_);
    readout->addStretch(1);
    readout->addWidget(cueGroup_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(hintText);
    column->addWidget(stack);
    column->addLayout(readout);

    // A flip of the switch is not applied to the display directly. It goes to the deck, and the
    // deck's signal then drives both the switch and the display.
    connect(eraseSwitch_, &ToggleSwitch::toggled, &deck_, &VorlixDeckView::setEraseCueMode);
    connect(&deck_, &VorlixDeckView::eraseCueModeChanged, this, [this](bool on) {
        eraseSwitch_->setOn(on);
        display_->setEraseMode(on);
    });
    // Three model signals share one refresh. The direct call afterwards fills the labels before
    // the first change arrives.
    connect(&model_, &VorlixViewModel::playbackChanged, this, &WaveformPanel::showReadout);
    connect(&model_, &VorlixViewModel::trackPositionsChanged, this, &WaveformPanel::showReadout);
    connect(&model_, &VorlixViewModel::cuesChanged, this, &WaveformPanel::showReadout);
    showReadout();
}

// Position and duration are formatted by TimeText. The count reads as "3 CUES" for three cues, and
// at zero cues the whole pin-and-count group is hidden.
void WaveformPanel::showReadout() {
    position_->setText(TimeText::formatSeconds(model_.currentTrackPosition));
    duration_->setText(TimeText::formatSeconds(model_.currentTrackDuration));
    const auto cueCount = model_.hotCues->size();
    cueCount_->setText(QString::number(cueCount) + QStringLiteral(" CUES"));
    cueGroup_->setVisible(cueCount > 0);
}

} // namespace vorlix
