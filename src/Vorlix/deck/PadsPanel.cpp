/*
 * Builds the pads section: one DrumPad per model pad label, each triggering its pad through the
 * model when clicked, under a title row that holds the keyboard switch. The switch writes the
 * model's keyboard flag, and the model's keyboardChanged signal writes the flag back into the
 * switch, so the switch also follows changes made elsewhere.
 */
#include "Vorlix/deck/PadsPanel.h"

#include "Vorlix/deck/DrumPadGrid.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

PadsPanel::PadsPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    std::vector<DrumPad> pads;
    const QStringList& labels = VorlixViewModel::padLabels();
    const QStringList& keys = VorlixViewModel::padKeyLetters();
    for (int index = 0; index < labels.size(); ++index) {
        // A label with no matching key letter gets an empty key, so a key list shorter than the
        // label list still works; key letters are shown upper-cased.
        pads.push_back(DrumPad{labels[index], index < keys.size() ? keys[index].toUpper() : QString(),
                               VorlixDeckView::padColor(index),
                               [this, index] { model_.triggerPad(index, true, QString()); }});
    }
    pads_ = new DrumPadGrid(std::move(pads), model.clock());

    keyboardSwitch_ = makeNeonToggle(QStringLiteral("KEYBOARD 1-8"));
    auto* header = new QHBoxLayout;
    header->addWidget(TextLabel::sectionTitle(QStringLiteral("PERFORMANCE PADS")), 1, Qt::AlignVCenter);
    header->addWidget(keyboardSwitch_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addLayout(header);
    column->addWidget(pads_);

    connect(keyboardSwitch_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.keyboardShortcutsEnabled = on; });
    connect(&model, &VorlixViewModel::keyboardChanged, this, &PadsPanel::showKeyboardSwitch);
    // Sets the switch from the model now, because the connection above only covers changes made
    // after this point.
    showKeyboardSwitch();
}

void PadsPanel::showKeyboardSwitch() {
    keyboardSwitch_->setOn(model_.keyboardShortcutsEnabled);
}

} // namespace vorlix
