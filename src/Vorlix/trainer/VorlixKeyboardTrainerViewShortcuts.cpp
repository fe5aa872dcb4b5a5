// The trainer's two reference pages: the shortcut map and every monitored key. Both show
// the model's catalogues as they stand; the catalogues name the keys as this desktop does.
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/MarkdownText.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Verbatim text in a column of fixed width or the rest of a row, wrapped, never cut.
TextLabel* rowText(const QString& text, const QFont& font, const QColor& colour, int fixedWidth = 0) {
    auto* label = new TextLabel(text, font, colour);
    label->setMaximumLines(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (fixedWidth > 0) {
        label->setFixedWidth(fixedWidth);
    }
    return label;
}

} // namespace

QWidget* VorlixKeyboardTrainerView::shortcutMapStep() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(16);
    column->addWidget(
        heroTitle(QStringLiteral("Main shortcuts"),
                  QStringLiteral("Tuning keys pulse matching sliders and show a wave overlay on "
                                 "the waveform.")));
    auto* map = new QVBoxLayout;
    map->setSpacing(8);
    for (const VorlixViewModel::ShortcutTrainerRow& entry : VorlixViewModel::shortcutTrainerRows()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(12);
        row->addWidget(rowText(entry.keys, Fonts::system(12, QFont::Bold, FontDesign::monospaced),
                               Color::hex(u"e879f9"), 130),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            rowText(entry.title, Fonts::system(13, QFont::DemiBold), Color::named(NamedColor::white)));
        texts->addWidget(rowText(entry.detail, Fonts::system(12), Color::hex(u"9d9ab0")));
        row->addLayout(texts, 1);
        map->addLayout(row);
    }
    column->addLayout(map);
    return page;
}

QWidget* VorlixKeyboardTrainerView::allKeysStep() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);
    column->addWidget(markdownText(localized("All monitored keys"),
                                   Fonts::system(11, QFont::Bold, FontDesign::standard, 2.0),
                                   Color::named(NamedColor::gray)));

    // Built with the page, the first time it is shown.
    auto* panel = new RoundedCard({10.0, Color::named(NamedColor::white, 0.04)});
    auto* list = new QVBoxLayout(panel);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(6);
    for (const VorlixViewModel::ShortcutEntry& entry : VorlixViewModel::allShortcuts()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The catalogue captions each key once, through the desktop's key names.
        row->addWidget(rowText(entry.caption, Fonts::system(11, QFont::Bold, FontDesign::monospaced),
                               Color::named(NamedColor::cyan), 100),
                       0, Qt::AlignVCenter);
        row->addWidget(rowText(entry.action, Fonts::system(12), Color::named(NamedColor::gray)), 1,
                       Qt::AlignVCenter);
        list->addLayout(row);
    }
    column->addWidget(panel);
    column->addWidget(
        markdownText(localized("Shortcuts are ignored while you type in a text field. Toggle "
                               "**Keyboard 1–8** in the pad section if pads conflict with typing."),
                     Fonts::system(11), Color::named(NamedColor::orange, 0.9)));
    return page;
}

} // namespace vorlix
