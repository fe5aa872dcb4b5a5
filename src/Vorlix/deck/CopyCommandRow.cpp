/*
 * Builds a row from a dark rounded strip holding the command text and a copy button, kept to the
 * left by a trailing stretch. The button's callback calls copy, which writes command_, the string
 * given at construction, and not the label's possibly shortened text.
 */
#include "Vorlix/deck/CopyCommandRow.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/TextLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

namespace vorlix {

CopyCommandRow::CopyCommandRow(const QString& command, QWidget* parent) : QWidget(parent), command_(command) {
    const QColor cyan = Color::named(NamedColor::cyan);

    auto* strip = new RoundedCard({4.0, Color::named(NamedColor::black), Qt::transparent, 1.0});
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 6, 10, 6);
    commandLabel_ = new TextLabel(command, Fonts::system(9, QFont::Medium, FontDesign::monospaced), cyan);
    commandLabel_->setElidesWhenNarrow(true);
    stripLayout->addWidget(commandLabel_);
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    LabelButton::Look look;
    look.symbol = QStringLiteral("doc.on.doc");
    look.symbolPixelSize = 9;
    look.titleFont = Fonts::system(9, QFont::Medium);
    look.foreground = cyan;
    look.padding = QMargins(8, 4, 8, 4);
    look.spacing = 4;
    look.cornerRadius = 4.0;
    look.fill = Color::named(NamedColor::cyan, 0.1);
    // The callback captures this. The button goes into this widget's layout, which makes the row
    // its parent, so the button does not outlive the row.
    copyButton_ = new LabelButton(QStringLiteral("Copy"), look, [this] { copy(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(strip, 0, Qt::AlignVCenter);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void CopyCommandRow::copy() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Clearing first drops any other formats the clipboard held, leaving only the plain text.
    clipboard->clear();
    clipboard->setText(command_, QClipboard::Clipboard);
}

} // namespace vorlix
