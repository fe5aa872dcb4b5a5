#include "Vorlix/deck/EffectsRackPanel.h"

#include "Vorlix/kit/TextLabel.h"

#include <QVBoxLayout>

namespace vorlix {

EffectsRackPanel::EffectsRackPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(TextLabel::sectionTitle(QStringLiteral("FX RACK")));
}

} // namespace vorlix
