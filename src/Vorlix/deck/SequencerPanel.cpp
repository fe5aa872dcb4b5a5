#include "Vorlix/deck/SequencerPanel.h"

#include "Vorlix/kit/TextLabel.h"

#include <QVBoxLayout>

namespace vorlix {

SequencerPanel::SequencerPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(TextLabel::sectionTitle(QStringLiteral("16-STEP SEQUENCER")));
}

} // namespace vorlix
