/*
 * Lays out the opening row of a setup card. The mark sits at the left, followed by a column that
 * holds the white title above the detail widget.
 */
#include "Vorlix/setup/SetupStatusRow.h"

#include "Vorlix/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

SetupStatusRow::SetupStatusRow(QWidget* mark, const QString& title, const QFont& titleFont, QWidget* detail,
                               int textSpacing, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title, titleFont, Qt::white)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    texts->addWidget(title_);
    texts->addWidget(detail);
    // A stretch factor of 1 gives the text column all of the row's leftover width, so the mark
    // keeps its own size.
    row->addLayout(texts, 1);
}

} // namespace vorlix
