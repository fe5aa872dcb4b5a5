// The trainer's four lesson pages and the pieces they are built from.
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/MarkdownText.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/KeyCaptions.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// A text that wraps onto as many lines as the width needs and is never cut.
TextLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new TextLabel(text, font, colour);
    // A maximum of 0 lifts the line limit, as the wrapping behaviour above needs.
    label->setMaximumLines(0);
    // Top alignment keeps the text at the top when its row is taller than the text.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A page's content: a column with the page's spacing (the frame adds the padding).
QWidget* pageColumn(int spacing, QVBoxLayout*& column) {
    auto* content = new QWidget;
    // The layout is handed back through the reference so the page builder can add to it; buildPage
    // later casts content->layout() to QVBoxLayout and adds the padding.
    column = new QVBoxLayout(content);
    column->setSpacing(spacing);
    return content;
}

} // namespace

QString VorlixKeyboardTrainerView::localized(const char* key) {
    // The key is first translated in this class's context (Qt gives back the key itself when there
    // is no translation), then its key glyphs are renamed for this desktop.
    return KeyCaptions::platformText(QCoreApplication::translate("VorlixKeyboardTrainerView", key));
}

MarkdownText* VorlixKeyboardTrainerView::markdownText(const QString& source, const QFont& font,
                                                      const QColor& colour) {
    // One place that builds every markdown text on these pages.
    return new MarkdownText(source, font, colour);
}

QWidget* VorlixKeyboardTrainerView::heroTitle(const QString& title, const QString& subtitle) {
    auto* hero = new QWidget;
    auto* stack = new QVBoxLayout(hero);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // No solid colour is given because the gradient set on the next line colours the heading.
    auto* heading = wrappingLabel(title, Fonts::system(22, QFont::Bold, FontDesign::rounded), QColor());
    heading->setHorizontalGradient(Color::hex(u"e879f9"), Color::hex(u"38bdf8"));
    stack->addWidget(heading);
    stack->addWidget(wrappingLabel(subtitle, Fonts::system(14), Color::hex(u"9d9ab0")));
    return hero;
}

QWidget* VorlixKeyboardTrainerView::tipCard(const QString& icon, const QString& title, const QString& body) {
    auto* card = new RoundedCard({14.0, Color::named(NamedColor::white, 0.05)});
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* symbol = new SymbolView(icon, Color::hex(u"fcd34d"), 22);
    // A fixed width makes the text column start at the same x on every tip card, whatever the
    // icon's width.
    symbol->setFixedWidth(36);
    // Top alignment keeps the icon beside the title when the body wraps onto several lines.
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(
        wrappingLabel(title, Fonts::system(14, QFont::DemiBold), Color::named(NamedColor::white)));
    texts->addWidget(markdownText(body, Fonts::system(13), Color::hex(u"9d9ab0")));
    // Stretch 1 gives the texts all of the width beside the icon.
    row->addLayout(texts, 1);
    return card;
}

QWidget* VorlixKeyboardTrainerView::pathCard(const QString& title, const QColor& tint, QStringList items,
                                             const QString& symbol) {
    auto* card =
        new RoundedCard({16.0, Color::named(NamedColor::white, 0.04), Color::withOpacity(tint, 0.25)});
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto* header = new QHBoxLayout;
    // The symbol is sized to the body text's pixel size so that it matches the title row.
    header->addWidget(new SymbolView(symbol, tint, Fonts::pixelSize(TextStyle::body)));
    header->addWidget(wrappingLabel(title, Fonts::system(15, QFont::Bold), Color::named(NamedColor::white)),
                      1);
    stack->addLayout(header);
    // Items are told apart by their text: a repeated one is shown once.
    items.removeDuplicates();
    for (const QString& item : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* dotPlace = new QWidget;
        auto* dotColumn = new QVBoxLayout(dotPlace);
        // The 6-pixel dot is lowered 5 pixels inside a top-aligned holder, so it stays beside the
        // first line of a wrapped item.
        dotColumn->setContentsMargins(0, 5, 0, 0);
        auto* dot = new RoundedCard({3.0, Color::withOpacity(tint, 0.85)});
        dot->setFixedSize(6, 6);
        dotColumn->addWidget(dot);
        row->addWidget(dotPlace, 0, Qt::AlignTop);
        row->addWidget(wrappingLabel(item, Fonts::system(12), Color::hex(u"c4c2d4")), 1);
        stack->addLayout(row);
    }
    return card;
}

QWidget* VorlixKeyboardTrainerView::trainingStepAnimated(const QString& number, const QString& text,
                                                         double delay) {
    // Example: with a side of 28 and a padding of 4, the badge occupies y 4 to 32 of the line.
    constexpr int badgeSide = 28;
    constexpr int rowPadding = 4;
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, rowPadding, 0, rowPadding);
    row->setSpacing(12);
    // A radius of half the side turns the 28-pixel square into a circle.
    auto* badge = new RoundedCard({badgeSide / 2.0, Color::hex(u"e879f9")});
    badge->setFixedSize(badgeSide, badgeSide);
    auto* badgeStack = new QVBoxLayout(badge);
    badgeStack->setContentsMargins(0, 0, 0, 0);
    auto* badgeNumber = new TextLabel(number, Fonts::system(12, QFont::Black, FontDesign::rounded),
                                      Color::named(NamedColor::black));
    badgeNumber->setAlignment(Qt::AlignCenter);
    badgeStack->addWidget(badgeNumber);
    row->addWidget(badge, 0, Qt::AlignTop);
    row->addWidget(markdownText(text, Fonts::system(13), Color::hex(u"d4d2e0")), 1);

    // The badge's glow: its circle 2 pixels lower, blurred.
    auto* effect = new GlowEffect(line);
    // The glow rect is (0, 6, 28, 28) in the line's coordinates: the badge's top at 4 plus 2, with
    // a corner radius of 14 and a blur of 8.
    effect->setGlow(Color::withOpacity(Color::hex(u"e879f9"), 0.45), 8.0, badgeSide / 2.0,
                    QRectF(0, rowPadding + 2, badgeSide, badgeSide));
    // The effect is created with line as its parent, and each row draws through its own effect,
    // which presentChecklist later moves and fades.
    line->setGraphicsEffect(effect);
    // Out of sight until the entrance brings it in.
    effect->setPresentation(0.0, QPointF());
    // Rows register only when the hands-on page is first built, so until then checklist_ is empty
    // and presentChecklist changes nothing.
    checklist_.push_back({line, effect, delay});
    return line;
}

QWidget* VorlixKeyboardTrainerView::tuningIntroStep() {
    QVBoxLayout* column = nullptr;
    // The tuning page uses the widest spacing, 24; the other lessons use 20 or 14.
    QWidget* page = pageColumn(24, column);
    column->addWidget(
        heroTitle(QStringLiteral("Tune from the keyboard"),
                  QStringLiteral("Nudges update the real engine — the waveform flashes a short "
                                 "overlay with the control name and an animated level strip.")));
    column->addWidget(
        tipCard(QStringLiteral("keyboard.chevron.compact.left"), QStringLiteral("Try it"),
                KeyCaptions::platformText(QStringLiteral(
                    "Use **`[`** **`]`** for ±5 BPM, **`-`** **`=`** for master steps, **⌥↑ ⌥↓** for ±1 BPM, "
                    "**⇧↑ ⇧↓** for import level. After almost any letter/number, **↑** / **↓** fine-tune "
                    "(master by default; **T**/**[**/**]** tempo, **I** import, **E** rack makeup)."))));
    return page;
}

QWidget* VorlixKeyboardTrainerView::signalPathStep() {
    QVBoxLayout* column = nullptr;
    QWidget* page = pageColumn(20, column);
    column->addWidget(heroTitle(QStringLiteral("Pads, files & YouTube"),
                                QStringLiteral("Everything funnels through the same creative rack before the "
                                               "master.")));
    column->addWidget(pathCard(QStringLiteral("Music & imports rack"), Color::hex(u"38bdf8"),
                               {QStringLiteral("Filter, delay, reverb, distortion"),
                                QStringLiteral("Master tone & stereo pans"),
                                QStringLiteral("Post-FX makeup into main meters")},
                               QStringLiteral("slider.horizontal.3")));
    return page;
}

QWidget* VorlixKeyboardTrainerView::effectsAndImportsStep() {
    QVBoxLayout* column = nullptr;
    QWidget* page = pageColumn(20, column);
    column->addWidget(heroTitle(QStringLiteral("Imports & YouTube"),
                                QStringLiteral("Everything lands on the same creative path as the pads.")));
    // Unlike the literals above, this paragraph goes through localized, so it is translated as
    // well as having its glyphs renamed.
    column->addWidget(markdownText(
        localized("⌘A adds files; ⌘Y jumps to the YouTube field. Both run **preEffects → filter → delay → "
                  "reverb → distortion → master tone → main**. The chip strip above the waveform summarizes "
                  "what is active so you can see the “story” of your mix at a glance."),
        Fonts::system(14), Color::hex(u"c8c6d8")));

    // A card holding a small label and symbol at the leading edge, with a stretch taking up the
    // rest of the row.
    auto* strip = new RoundedCard({12.0, Color::named(NamedColor::white, 0.06)});
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    const QColor tint = Color::hex(u"a5b4fc");
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(new SymbolView(QStringLiteral("waveform.path.ecg"), tint, 12));
    label->addWidget(markdownText(localized("Live waveform tags"), Fonts::system(12, QFont::DemiBold), tint));
    row->addLayout(label);
    row->addStretch(1);
    column->addWidget(strip);
    return page;
}

QWidget* VorlixKeyboardTrainerView::handsOnStep() {
    QVBoxLayout* column = nullptr;
    QWidget* page = pageColumn(14, column);
    column->addWidget(heroTitle(QStringLiteral("Try this order"),
                                QStringLiteral("Short checklist — each line builds on the last.")));
    struct Line {
        const char* number;
        const char* text;
    };
    // The numbers are kept as text because they are shown as-is inside the badges.
    static constexpr Line lines[] = {
        {"1",
         "Nudge **BPM** and **master** with **`[`** **`]`** **`-`** **`=`** — watch the waveform overlay "
         "and deck meters."},
        {"2", "**⌘A** — add a short MP3. Start it, open the FX rack, move **FILTER** — watch the waveform "
              "chips."},
        {"3", "**⌘Y** — focus YouTube URL (yt-dlp required for downloads)."},
        {"4", "Enable **Keyboard 1–8** in Pads, tap **1–8** or **Q–I**, **Space** for transport."},
        {"5", "**B** for Bold PA, **J** test tone, **⌘R** reset FX."},
    };
    auto* checklist = new QVBoxLayout;
    checklist->setSpacing(12);
    // The delays run 0, 0.05, 0.10, 0.15 and 0.20 s for the five rows; the last one matches the
    // constructor's lastDelay of 4 × 0.05.
    double delay = 0.0;
    for (const Line& line : lines) {
        checklist->addWidget(
            trainingStepAnimated(QString::fromUtf8(line.number), localized(line.text), delay));
        delay += checklistStaggerSeconds;
    }
    column->addLayout(checklist);
    return page;
}

} // namespace vorlix
