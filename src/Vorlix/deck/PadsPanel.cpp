#include "Vorlix/deck/PadsPanel.h"

#include "Vorlix/kit/TextLabel.h"

#include <QVBoxLayout>

namespace vorlix {

PadsPanel::PadsPanel(VorlixViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(TextLabel::sectionTitle(QStringLiteral("PERFORMANCE PADS")));
}

} // namespace vorlix
