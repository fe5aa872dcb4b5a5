#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/NeonButton.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/model/KeyCaptions.h"
#include "Vorlix/trainer/TrainerFixture.h"
#include "Vorlix/trainer/TrainerProgressHeader.h"
#include "support/TestSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace vorlix {
namespace {

using test::TrainerFixture;

// Capsules 0 to `step` lit, the rest dim, all at rest.
::testing::AssertionResult capsulesLitThrough(const TrainerProgressHeader& header, int step) {
    for (int index = 0; index < header.capsuleCount(); ++index) {
        const QColor expected =
            index <= step ? TrainerProgressHeader::litColour() : TrainerProgressHeader::dimColour();
        if (header.capsuleColour(index) != expected) {
            return ::testing::AssertionFailure()
                   << "capsule " << index << " is "
                   << header.capsuleColour(index).name(QColor::HexArgb).toStdString() << " on page " << step;
        }
    }
    return ::testing::AssertionSuccess();
}

// Every animation of the sheet stands still.
bool nothingMoves(const VorlixKeyboardTrainerView& sheet) {
    const auto animations = sheet.findChildren<QAbstractAnimation*>();
    const auto timers = sheet.findChildren<QTimer*>();
    return !sheet.progressHeader()->isAnimating() &&
           std::none_of(
               animations.begin(), animations.end(),
               [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; }) &&
           std::none_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); }) &&
           sheet.checklistEntrance().state() != QAbstractAnimation::Running;
}

TEST(TrainerSheet, PagesForwardAndBackWithTheCapsulesTitleAndButtonsFollowing) {
    TrainerFixture f;
    VorlixKeyboardTrainerView& sheet = *f.sheet;
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Keys & training"));
    EXPECT_GE(sheet.minimumWidth(), 560);
    EXPECT_GE(sheet.minimumHeight(), 620);
    EXPECT_EQ(sheet.step(), 0);
    // Opening shows the first page at rest: one capsule lit, nothing moving.
    EXPECT_TRUE(capsulesLitThrough(*sheet.progressHeader(), 0));
    EXPECT_TRUE(nothingMoves(sheet));
    EXPECT_EQ(sheet.progressHeader()->title()->text(), QStringLiteral("Keyboard tuning"));
    EXPECT_EQ(sheet.progressHeader()->title()->font().capitalization(), QFont::AllUppercase);

    // Back does nothing on the first page.
    EXPECT_FALSE(sheet.backButton()->isEnabled());
    f.click(sheet.backButton());
    EXPECT_EQ(sheet.step(), 0);

    const std::array<const char*, 6> titles{"Keyboard tuning", "One mix path", "Imports, YouTube & the wave",
                                            "Hands-on path",   "Shortcut map", "Every monitored key"};
    for (int step = 0; step < VorlixKeyboardTrainerView::stepCount; ++step) {
        SCOPED_TRACE(step);
        if (step > 0) {
            f.click(sheet.nextButton());
            // The capsule just lit changes on its spring.
            EXPECT_TRUE(sheet.progressHeader()->isAnimating());
            f.settle();
        }
        EXPECT_EQ(sheet.step(), step);
        EXPECT_EQ(sheet.progressHeader()->title()->text(),
                  QString::fromUtf8(titles[static_cast<std::size_t>(step)]));
        EXPECT_EQ(VorlixKeyboardTrainerView::stepTitle(step), sheet.progressHeader()->title()->text());
        EXPECT_TRUE(capsulesLitThrough(*sheet.progressHeader(), step));
        EXPECT_EQ(sheet.backButton()->isEnabled(), step > 0);
        const bool last = step == VorlixKeyboardTrainerView::stepCount - 1;
        EXPECT_EQ(sheet.nextButton()->isVisible(), !last);
        EXPECT_EQ(sheet.doneButton()->isVisible(), last);
        EXPECT_TRUE(nothingMoves(sheet));
    }
    EXPECT_EQ(sheet.nextButton()->look().fill, Color::hex(u"e879f9"));
    EXPECT_EQ(sheet.doneButton()->look().fill, Color::hex(u"38bdf8"));
    EXPECT_TRUE(sheet.doneButton()->look().symbol.isEmpty());
    // Nothing lies past the last page: Next reaching it there (a click as it hides) stays put.
    sheet.nextButton()->click();
    EXPECT_EQ(sheet.step(), 5);
    EXPECT_EQ(sheet.page(6), nullptr);
    EXPECT_EQ(sheet.page(-1), nullptr);
    EXPECT_EQ(VorlixKeyboardTrainerView::stepTitle(6), QString());
    EXPECT_EQ(VorlixKeyboardTrainerView::stepTitle(-1), QString());

    // Back from the last page: the last capsule dims and Next is back in place of Done.
    f.click(sheet.backButton());
    f.settle();
    EXPECT_EQ(sheet.step(), 4);
    EXPECT_TRUE(capsulesLitThrough(*sheet.progressHeader(), 4));
    EXPECT_TRUE(sheet.nextButton()->isVisible());
    EXPECT_FALSE(sheet.doneButton()->isVisible());
    EXPECT_EQ(sheet.nextButton()->geometry().right(), sheet.bottomBar()->width() - 21);
    for (int step = 3; step >= 0; --step) {
        f.click(sheet.backButton());
    }
    f.settle();
    EXPECT_EQ(sheet.step(), 0);
    EXPECT_TRUE(capsulesLitThrough(*sheet.progressHeader(), 0));
}

TEST(TrainerSheet, DoneAndCloseCloseTheSheet) {
    {
        TrainerFixture f;
        f.goTo(5);
        f.click(f.sheet->doneButton());
        EXPECT_FALSE(f.sheet->isVisible());
        EXPECT_EQ(f.sheet->result(), QDialog::Accepted);
    }
    for (int step : {0, 3, 5}) {
        SCOPED_TRACE(step);
        TrainerFixture f;
        f.goTo(step);
        f.click(f.sheet->closeButton());
        EXPECT_FALSE(f.sheet->isVisible());
        EXPECT_EQ(f.sheet->result(), QDialog::Rejected);
    }
}

TEST(TrainerSheet, LOpensTheSheetOnceAndEveryOpeningStartsOnTheFirstPage) {
    test::DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    const KeyboardEvent l{
        KeyboardEvent::Type::keyDown, QStringLiteral("l"), QStringLiteral("l"), Qt::Key_L, {}};
    EXPECT_TRUE(fixture.keys.press(l));
    EXPECT_FALSE(model.keyboardTrainerRequested);
    QPointer<VorlixKeyboardTrainerView> sheet =
        qobject_cast<VorlixKeyboardTrainerView*>(fixture.deck->keyboardTrainer());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());

    // L again while it is open: the request comes and goes, and no second sheet opens.
    QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(fixture.keys.press(l));
    EXPECT_FALSE(model.keyboardTrainerRequested);
    EXPECT_EQ(fixture.deck->keyboardTrainer(), sheet.data());
    EXPECT_EQ(fixture.deck->findChildren<VorlixKeyboardTrainerView*>().size(), 1);
    EXPECT_EQ(sheet->step(), 2);

    // Closed on page 2; opened again, by L or by KEYS, it starts over on page 0.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }, 20000));
    EXPECT_TRUE(fixture.keys.press(l));
    sheet = qobject_cast<VorlixKeyboardTrainerView*>(fixture.deck->keyboardTrainer());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_FALSE(sheet->backButton()->isEnabled());
    QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
    sheet->reject();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isNull(); }, 20000));
    QTest::mouseClick(fixture.deck->neonHeader()->keysButton(), Qt::LeftButton);
    sheet = qobject_cast<VorlixKeyboardTrainerView*>(fixture.deck->keyboardTrainer());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->step(), 0);
}

// The sheet is modal over the deck, yet the shortcuts stay awake while it is the open
// dialog: its lessons ask for the keys.
TEST(TrainerSheet, KeepsTheShortcutsAwakeWhileItIsTheOpenModalDialog) {
    QWidget deck;
    deck.show();
    auto* sheet = new VorlixKeyboardTrainerView(&deck);
    sheet->open();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeModalWidget() == sheet; }, 20000));
    EXPECT_FALSE(ShortcutGate::shortcutsSuspended());
    // No control of the sheet takes the keyboard.
    for (QWidget* child : sheet->findChildren<QWidget*>()) {
        EXPECT_FALSE(ShortcutGate::isTextInput(child));
        EXPECT_EQ(child->focusPolicy() & Qt::TabFocus, 0) << child->metaObject()->className();
    }
    sheet->reject();
    QDialog other(&deck);
    other.open();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeModalWidget() == &other; }, 20000));
    EXPECT_TRUE(ShortcutGate::shortcutsSuspended());
    other.reject();
}

// The caption of a key as the trainer's all-keys page shows it: the modifiers in the order
// Ctrl, Shift, Alt, Super (the order of the glyphs ⌘ ⇧ ⌥ ⌃), then the key.
TEST(TrainerShortcutKeyLabel, CaptionsEveryCaseThroughTheDesktopsKeyNames) {
    const KeyModifiers none;
    const struct {
        const char* key;
        KeyModifiers modifiers;
        const char* caption;
    } cases[] = {
        {"a", KeyModifier::ctrl, "Ctrl+A"},
        {" ", none, "Space"},
        {" ", KeyModifier::ctrl, "Ctrl+Space"},
        {"q", none, "Q"},
        {"1", none, "1"},
        {"[", none, "["},
        {"", none, ""},
        // Two spaces are not the space bar.
        {"  ", none, "  "},
        // Caps Lock and the keypad add nothing.
        {"k", KeyModifier::capsLock, "K"},
        {"k", KeyModifier::keypad, "K"},
        // Several characters are upper-cased whole, with the full Unicode mapping.
        {"tab", none, "TAB"},
        {"straße", KeyModifier::shift, "Shift+STRASSE"},
        {"k", KeyModifier::alt | KeyModifier::shift, "Shift+Alt+K"},
        {"k", KeyModifier::super | KeyModifier::ctrl, "Ctrl+Super+K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QString::fromUtf8(c.key), c.modifiers),
                  QString::fromUtf8(c.caption))
            << '"' << c.key << '"';
    }
    // All four modifiers, whatever order they are set in.
    std::array<KeyModifier, 4> order{KeyModifier::ctrl, KeyModifier::shift, KeyModifier::alt,
                                     KeyModifier::super};
    std::sort(order.begin(), order.end());
    do {
        KeyModifiers modifiers;
        for (KeyModifier modifier : order) {
            modifiers |= modifier;
        }
        EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral("k"), modifiers | KeyModifier::capsLock),
                  QStringLiteral("Ctrl+Shift+Alt+Super+K"));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(TrainerShortcutPages, TheAllKeysPageListsEveryCatalogueRowInOrderWithItsCaption) {
    TrainerFixture f;
    f.goTo(5);
    QWidget* page = f.pageContent(5);
    auto* panel = page->findChild<RoundedCard*>();
    ASSERT_NE(panel, nullptr);
    QList<TextLabel*> captions;
    QList<TextLabel*> actions;
    for (TextLabel* label : test::inReadingOrder<TextLabel>(panel, f.sheet.get())) {
        (label->width() == 100 ? captions : actions) << label;
    }
    const auto& catalogue = VorlixViewModel::allShortcuts();
    ASSERT_EQ(captions.size(), catalogue.size());
    ASSERT_EQ(actions.size(), catalogue.size());
    for (qsizetype index = 0; index < catalogue.size(); ++index) {
        const VorlixViewModel::ShortcutEntry& entry = catalogue[index];
        EXPECT_EQ(captions[index]->text(), KeyCaptions::shortcutKeyLabel(entry.key, entry.modifiers))
            << index;
        EXPECT_EQ(actions[index]->text(), entry.action) << index;
        // Side by side on one row.
        EXPECT_NEAR(captions[index]->geometry().center().y(), actions[index]->geometry().center().y(), 2);
        EXPECT_LT(captions[index]->geometry().right(), actions[index]->geometry().left());
    }
    EXPECT_EQ(captions[16]->text(), QStringLiteral("Space"));
    EXPECT_EQ(actions[16]->text(), QStringLiteral("Play/Pause"));
    QStringList commandRows;
    for (TextLabel* caption : captions) {
        if (caption->text().startsWith(QStringLiteral("Ctrl+"))) {
            commandRows << caption->text();
        }
    }
    EXPECT_EQ(commandRows, (QStringList{"Ctrl+A", "Ctrl+Y", "Ctrl+R"}));
    EXPECT_EQ(captions[0]->colour(), Color::named(NamedColor::cyan));
    EXPECT_EQ(actions[0]->colour(), Color::named(NamedColor::gray));

    // The header names the page above the page's own heading.
    const auto texts = test::inReadingOrder<MarkdownText>(page, f.sheet.get());
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0]->shownText(), QStringLiteral("All monitored keys"));
    EXPECT_LT(f.sheet->progressHeader()->title()->mapTo(f.sheet.get(), QPoint()).y(),
              texts[0]->mapTo(f.sheet.get(), QPoint()).y());
}

TEST(TrainerShortcutPages, TheShortcutMapShowsTheCatalogueAsItStands) {
    TrainerFixture f;
    f.goTo(4);
    QWidget* page = f.pageContent(4);
    QList<TextLabel*> keys;
    for (TextLabel* label : test::inReadingOrder<TextLabel>(page, f.sheet.get())) {
        if (label->width() == 130) {
            keys << label;
        }
    }
    const auto& rows = VorlixViewModel::shortcutTrainerRows();
    ASSERT_EQ(keys.size(), rows.size());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(keys[index]->text(), rows[index].keys);
    }
    EXPECT_EQ(keys[1]->text(), QStringLiteral("1–8  Q–I"));
    EXPECT_EQ(keys[7]->text(), QStringLiteral("Ctrl+A"));
    EXPECT_EQ(keys[0]->colour(), Color::hex(u"e879f9"));
    const auto labels = page->findChildren<TextLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](TextLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("Main shortcuts")));
    EXPECT_TRUE(shows(QStringLiteral("Hold Alt with arrows — no chord needed.")));
    EXPECT_TRUE(shows(QStringLiteral("Fine nudge")));
}

// The inline Markdown of the lesson texts: bold and code runs, no markers left.
TEST(TrainerLessonPages, MarkdownRunsShowBoldAndCodeWithoutTheirMarkers) {
    TrainerFixture f;
    const auto boldRuns = [](const MarkdownText& text) {
        QStringList runs;
        for (const MarkdownText::Run& run : text.runs()) {
            if (run.bold) {
                runs << run.text;
            }
        }
        return runs;
    };
    const auto noMarkers = [](const MarkdownText& text) {
        return !text.isVerbatim() && !text.shownText().contains(QLatin1Char('*')) &&
               !text.shownText().contains(QLatin1Char('`'));
    };

    // Page 0: the tip body, with bold code keys and the desktop's key names.
    auto* tip = f.pageContent(0)->findChild<MarkdownText*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(noMarkers(*tip));
    EXPECT_TRUE(
        tip->shownText().startsWith(QStringLiteral("Use [ ] for ±5 BPM, - = for master steps, Alt+↑ Alt+↓")));
    const QStringList tipBold = boldRuns(*tip);
    for (const char* run : {"[", "]", "-", "=", "Alt+↑ Alt+↓", "Shift+↑ Shift+↓", "↑", "↓", "T", "I", "E"}) {
        EXPECT_TRUE(tipBold.contains(QString::fromUtf8(run))) << run;
    }
    int boldCode = 0;
    for (const MarkdownText::Run& run : tip->runs()) {
        boldCode += run.bold && run.code ? 1 : 0;
    }
    EXPECT_EQ(boldCode, 4);
    EXPECT_EQ(tip->colour(), Color::hex(u"9d9ab0"));

    // Page 2: only the chain is bold.
    f.goTo(2);
    const auto paragraphs = test::inReadingOrder<MarkdownText>(f.pageContent(2), f.sheet.get());
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_TRUE(noMarkers(*paragraphs[0]));
    EXPECT_EQ(boldRuns(*paragraphs[0]),
              QStringList{
                  QStringLiteral("preEffects → filter → delay → reverb → distortion → master tone → main")});
    EXPECT_TRUE(paragraphs[0]->shownText().startsWith(QStringLiteral("Ctrl+A adds files; Ctrl+Y jumps")));
    EXPECT_TRUE(paragraphs[0]->shownText().contains(QStringLiteral("the “story” of your mix")));
    EXPECT_EQ(paragraphs[1]->shownText(), QStringLiteral("Live waveform tags"));

    // Page 3: every checklist line.
    f.goTo(3);
    const auto lines = test::inReadingOrder<MarkdownText>(f.pageContent(3), f.sheet.get());
    ASSERT_EQ(lines.size(), 5);
    for (const MarkdownText* line : lines) {
        EXPECT_TRUE(noMarkers(*line)) << line->shownText().toStdString();
        EXPECT_FALSE(boldRuns(*line).isEmpty());
    }
    EXPECT_EQ(
        lines[0]->shownText(),
        QStringLiteral("Nudge BPM and master with [ ] - = — watch the waveform overlay and deck meters."));
    EXPECT_EQ(boldRuns(*lines[4]),
              (QStringList{QStringLiteral("B"), QStringLiteral("J"), QStringLiteral("Ctrl+R")}));
    EXPECT_EQ(boldRuns(*lines[3]), (QStringList{QStringLiteral("Keyboard 1–8"), QStringLiteral("1–8"),
                                                QStringLiteral("Q–I"), QStringLiteral("Space")}));

    // Page 5: the footnote.
    f.goTo(5);
    const auto notes = test::inReadingOrder<MarkdownText>(f.pageContent(5), f.sheet.get());
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(noMarkers(*notes[1]));
    EXPECT_EQ(boldRuns(*notes[1]), QStringList{QStringLiteral("Keyboard 1–8")});
}

// At the sheet's smallest width every text of every page lies inside the sheet and is as
// tall as its lines: long lines wrap and are never cut.
TEST(TrainerSheet, EveryTextWrapsInsideTheNarrowSheetAndLongPagesScroll) {
    TrainerFixture f;
    for (int step = 0; step < VorlixKeyboardTrainerView::stepCount; ++step) {
        SCOPED_TRACE(step);
        f.goTo(step);
        QScrollArea* area = f.sheet->page(step);
        const QRect visible(area->viewport()->mapTo(f.sheet.get(), QPoint()), area->viewport()->size());
        EXPECT_GE(visible.left(), 0);
        EXPECT_LE(visible.right(), f.sheet->width() - 1);
        QList<QWidget*> texts;
        for (TextLabel* label : area->widget()->findChildren<TextLabel*>()) {
            if (label->maximumLines() == 0) {
                EXPECT_EQ(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
                EXPECT_LE(label->linesForWidth(label->width()).join(QString()).size(), label->text().size());
            }
            texts << label;
        }
        for (MarkdownText* text : area->widget()->findChildren<MarkdownText*>()) {
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->shownText().toStdString();
            texts << text;
        }
        for (QWidget* text : texts) {
            const QRect inSheet(text->mapTo(f.sheet.get(), QPoint()), text->size());
            EXPECT_GE(inSheet.left(), visible.left());
            EXPECT_LE(inSheet.right(), visible.right());
        }
    }

    // Page 4 at 560 pixels: the long detail lines wrap under their title while the keys
    // column keeps its width; the page is taller than its place and scrolls.
    f.click(f.sheet->backButton());
    f.settle();
    QScrollArea* map = f.sheet->page(4);
    int wrapped = 0;
    for (TextLabel* label : map->widget()->findChildren<TextLabel*>()) {
        if (label->text().startsWith(QStringLiteral("After almost any key"))) {
            EXPECT_GE(label->linesForWidth(label->width()).size(), 2);
            ++wrapped;
        }
        if (label->text() == QStringLiteral("1–8  Q–I")) {
            EXPECT_EQ(label->width(), 130);
        }
    }
    EXPECT_EQ(wrapped, 1);
    EXPECT_GT(map->verticalScrollBar()->maximum(), 0);
    const QPoint headerBefore = f.sheet->progressHeader()->pos();
    const QPoint barBefore = f.sheet->bottomBar()->pos();
    map->verticalScrollBar()->setValue(map->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sheet->progressHeader()->pos(), headerBefore);
    EXPECT_EQ(f.sheet->bottomBar()->pos(), barBefore);

    // Page 5's footnote wraps at this width and shows whole at the bottom of the scroll.
    f.goTo(5);
    const auto notes = test::inReadingOrder<MarkdownText>(f.pageContent(5), f.sheet.get());
    ASSERT_EQ(notes.size(), 2);
    const int oneLine = notes[1]->fontMetrics().height();
    EXPECT_GE(notes[1]->height(), 2 * oneLine);
}

// The checklist rows come in from the trailing edge while fading in, 50 ms apart on one
// spring; once in, nothing moves and no timer runs.
TEST(TrainerLessonPages, ChecklistRowsEnterOneAfterAnotherAndThenStandStill) {
    TrainerFixture f;
    f.goTo(2);
    f.click(f.sheet->nextButton());
    ASSERT_EQ(f.sheet->step(), 3);
    const auto rows = f.sheet->checklistRows();
    ASSERT_EQ(rows.size(), 5);
    for (const GlowEffect* row : rows) {
        EXPECT_EQ(row->opacity(), 0.0);
    }
    // 30 ms in: only the first row has started; at 80 ms the second too, not the third.
    f.animations.advanceBy(32);
    EXPECT_GT(rows[0]->opacity(), 0.0);
    EXPECT_GT(rows[0]->offset().x(), 0.0);
    EXPECT_EQ(rows[1]->opacity(), 0.0);
    f.animations.advanceBy(48);
    EXPECT_GT(rows[1]->opacity(), 0.0);
    EXPECT_LT(rows[1]->opacity(), rows[0]->opacity());
    EXPECT_GT(rows[1]->offset().x(), rows[0]->offset().x());
    EXPECT_EQ(rows[2]->opacity(), 0.0);
    // Each row on the same spring, shifted by its delay.
    f.animations.advanceBy(96);
    for (int index = 0; index < 5; ++index) {
        const double seconds = 0.176 - 0.05 * index;
        EXPECT_NEAR(rows[index]->opacity(),
                    std::clamp(VorlixKeyboardTrainerView::checklistSpring.value(seconds), 0.0, 1.0), 0.02)
            << index;
    }
    EXPECT_FALSE(nothingMoves(*f.sheet));

    f.settle();
    for (const GlowEffect* row : rows) {
        EXPECT_EQ(row->opacity(), 1.0);
        EXPECT_EQ(row->offset(), QPointF());
    }
    EXPECT_TRUE(nothingMoves(*f.sheet));
    const QImage first = f.sheet->grab().toImage();
    f.animations.advanceBy(500);
    EXPECT_EQ(f.sheet->grab().toImage(), first);

    // Leaving takes the rows with the page; coming back brings them in again.
    f.click(f.sheet->nextButton());
    f.settle();
    f.click(f.sheet->backButton());
    EXPECT_EQ(rows[4]->opacity(), 0.0);
    f.settle();
    EXPECT_EQ(rows[4]->opacity(), 1.0);
    EXPECT_TRUE(nothingMoves(*f.sheet));
}

} // namespace
} // namespace vorlix
