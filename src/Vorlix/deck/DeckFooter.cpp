/*
 * Builds the deck's bottom bar and keeps it in step with the view model. The playbackChanged and
 * audioEngineChanged signals call showLamp and showEngineState, and the constructor calls each
 * once so the bar is filled before any signal arrives. showLamp reads only importPlaying.
 * showEngineState turns the engine state into a badge text, one colour shared by the symbol and
 * the text, and a tool tip. paintEvent draws the translucent backing and a one-pixel cyan rule
 * along the top edge.
 */
#include "Vorlix/deck/DeckFooter.h"

#include "Vorlix/deck/StatusLamp.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vorlix {

DeckFooter::DeckFooter(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(8);

    auto* lampGroup = new QHBoxLayout;
    // The lamp's box holds its glow; the 8 pixels between lamp and text count from the lamp.
    lamp_ = new StatusLamp;
    // The lamp's box is wider than its disc so the glow fits, and half of the extra width already
    // lies between the disc and the text. If the box were 6 pixels wider than the diameter, the
    // spacing would be 8 - 3 = 5.
    lampGroup->setSpacing(8 - (lamp_->width() - StatusLamp::diameter) / 2);
    lampText_ = new TextLabel(QString(), Fonts::system(9, QFont::Bold), Color::named(NamedColor::gray));
    lampGroup->addWidget(lamp_);
    lampGroup->addWidget(lampText_);
    row->addLayout(lampGroup);
    row->addStretch(1);
    // The two stretches have equal weight, so the caption keeps the same distance from the lamp
    // group as from the engine badge.
    row->addWidget(new TextLabel(caption, Fonts::system(10), Color::named(NamedColor::gray, 0.6)));
    row->addStretch(1);

    auto* badge = new QHBoxLayout;
    badge->setSpacing(4);
    engineSymbol_ = new SymbolView(QStringLiteral("cpu"), Color::named(NamedColor::cyan, 0.8),
                                   Fonts::pixelSize(TextStyle::caption));
    engineText_ =
        new TextLabel(QString(), Fonts::system(9, QFont::Bold), Color::named(NamedColor::cyan, 0.8));
    badge->addWidget(engineSymbol_);
    badge->addWidget(engineText_);
    row->addLayout(badge);

    connect(&model, &VorlixViewModel::playbackChanged, this, &DeckFooter::showLamp);
    connect(&model, &VorlixViewModel::audioEngineChanged, this, &DeckFooter::showEngineState);
    // Without these two calls the lamp text and badge would stay empty until the model first
    // changes.
    showLamp();
    showEngineState();
}

bool DeckFooter::lampLit() const {
    return lamp_->isLit();
}

void DeckFooter::showLamp() {
    const bool playing = model_.importPlaying;
    lamp_->setLit(playing);
    lampText_->setText(playing ? QStringLiteral("PLAYING") : QStringLiteral("READY"));
    lampText_->setColour(Color::named(playing ? NamedColor::green : NamedColor::gray));
}

void DeckFooter::showEngineState() {
    // The defaults are the running look: the running case keeps them, and its empty reason clears
    // the tool tip.
    QString text = QStringLiteral("FX ENGINE ACTIVE");
    QColor colour = Color::named(NamedColor::cyan, 0.8);
    QString reason;
    switch (model_.audioEngineState()) {
    case VorlixViewModel::AudioEngineState::starting:
        text = QStringLiteral("FX ENGINE STARTING");
        colour = Color::named(NamedColor::gray);
        break;
    case VorlixViewModel::AudioEngineState::running:
        break;
    case VorlixViewModel::AudioEngineState::reconnecting:
        text = QStringLiteral("FX ENGINE RECONNECTING");
        colour = Color::named(NamedColor::orange, 0.9);
        // Reconnecting and stopped show the output's health error, while failedToStart shows the
        // engine's own error.
        reason = model_.outputHealth().error;
        break;
    case VorlixViewModel::AudioEngineState::waitingForSoundServer:
        // Not a failure: the desk plays as soon as a server comes.
        text = QStringLiteral("FX ENGINE WAITING FOR SOUND SERVER");
        colour = Color::named(NamedColor::orange, 0.9);
        // The explanation comes first, then the output error on its own line; if the error is
        // empty, the tip ends with the newline.
        reason = QStringLiteral("No sound server has taken the desk's output yet; it plays as soon as one "
                                "does.\n") +
                 model_.outputHealth().error;
        break;
    case VorlixViewModel::AudioEngineState::stopped:
        text = QStringLiteral("FX ENGINE STOPPED");
        colour = Color::named(NamedColor::red, 0.9);
        reason = model_.outputHealth().error;
        break;
    case VorlixViewModel::AudioEngineState::failedToStart:
        text = QStringLiteral("FX ENGINE FAILED TO START");
        colour = Color::named(NamedColor::red, 0.9);
        reason = model_.audioEngineError();
        break;
    }
    engineText_->setText(text);
    engineText_->setColour(colour);
    // The symbol and the text get the same colour, so the whole badge changes together.
    engineSymbol_->setBrush(colour);
    setToolTip(reason);
}

void DeckFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget is translucent, so this 60 % black fill is the bar's whole backing; the second
    // fill covers only the top pixel row.
    painter.fillRect(rect(), Color::named(NamedColor::black, 0.6));
    painter.fillRect(QRect(0, 0, width(), 1), Color::named(NamedColor::cyan, 0.2));
}

} // namespace vorlix
