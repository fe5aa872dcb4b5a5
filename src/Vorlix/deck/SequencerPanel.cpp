/*
 * Builds the sequencer section: PLAY/STOP and CLEAR buttons that call the model, over a
 * StepSequencerGrid that reads the model itself. showClock runs once at construction and after
 * each sequencerChanged, setting the play button's text and look from the model's running flag.
 */
#include "Vorlix/deck/SequencerPanel.h"

#include "Vorlix/deck/StepSequencerGrid.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Running gives red with a stop symbol and stopped gives green with a play symbol; fill and stroke
// are the same tint at 20% and 50% opacity.
LabelButton::Look clockLook(bool running) {
    const QColor tint = Color::named(running ? NamedColor::red : NamedColor::green);
    LabelButton::Look look;
    look.symbol = running ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    // The symbol keeps the desk's default text size.
    look.symbolPixelSize = Fonts::pixelSize(TextStyle::body);
    look.titleFont = Fonts::system(9, QFont::Bold);
    look.foreground = tint;
    look.padding = QMargins(12, 6, 12, 6);
    look.spacing = 4;
    look.cornerRadius = 4.0;
    look.fill = Color::withOpacity(tint, 0.2);
    look.stroke = Color::withOpacity(tint, 0.5);
    look.strokeWidth = 1.0;
    return look;
}

// A gray outline with no fill, so CLEAR stays quieter than the clock button.
LabelButton::Look clearLook() {
    LabelButton::Look look;
    look.titleFont = Fonts::system(9, QFont::Bold);
    look.foreground = Color::named(NamedColor::gray);
    look.padding = QMargins(12, 6, 12, 6);
    look.cornerRadius = 4.0;
    look.stroke = Color::named(NamedColor::gray, 0.5);
    look.strokeWidth = 1.0;
    return look;
}

} // namespace

SequencerPanel::SequencerPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    playButton_ =
        new LabelButton(QStringLiteral("PLAY"), clockLook(false), [this] { model_.toggleSequencer(); });
    clearButton_ = new LabelButton(QStringLiteral("CLEAR"), clearLook(), [this] { model_.clearSequencer(); });
    grid_ = new StepSequencerGrid(model);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(playButton_);
    buttons->addWidget(clearButton_);
    auto* header = new QHBoxLayout;
    header->addWidget(TextLabel::sectionTitle(QStringLiteral("16-STEP SEQUENCER")), 1, Qt::AlignVCenter);
    header->addLayout(buttons);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addLayout(header);
    column->addWidget(grid_);

    connect(&model, &VorlixViewModel::sequencerChanged, this, &SequencerPanel::showClock);
    // Syncs the button now, because the connection only covers later changes.
    showClock();
}

void SequencerPanel::showClock() {
    const bool running = model_.sequencerRunning;
    playButton_->setText(running ? QStringLiteral("STOP") : QStringLiteral("PLAY"));
    // The symbol is the part of the look that tells the two states apart, so the look is reset
    // only when the running state flips. Signals that leave it unchanged, such as those moving the
    // marked step, set only the text.
    if (playButton_->look().symbol != clockLook(running).symbol) {
        playButton_->setLook(clockLook(running));
    }
}

} // namespace vorlix
