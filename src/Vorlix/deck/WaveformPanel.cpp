#include "Vorlix/deck/WaveformPanel.h"

#include "Vorlix/kit/TextLabel.h"

#include <QVBoxLayout>

namespace vorlix {

WaveformPanel::WaveformPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent)
    : QWidget(parent), model_(model), deck_(deck) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(TextLabel::sectionTitle(QStringLiteral("WAVEFORM VISUALIZER")));
}

} // namespace vorlix
