/*
 * Tests the shared settings form and the container that hosts it. The form shows the defaults when
 * nothing is stored, and each change writes a full six-member preferences record to the shared
 * store. That record keeps the stored shortcuts, and when a write fails the form takes up what the
 * store holds. The container puts the host's content and the form in two scrolling tabs. The
 * fixture clears the preferences key before and after each test, so every form starts from the
 * defaults. Helpers write raw JSON, read the stored record back as a JSON object, and click
 * controls where a user would. Results are read from the store, so each check covers the path from
 * a click through the form's copy of the preferences to StorageManager.
 */
#include "SharedUI/AppLaunchContainer.h"
#include "SharedUI/SegmentedControl.h"

#include "support/FileSizeLimit.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

using SharedCore::AppPreferences;
using SharedCore::StorageManager;
using Theme = AppPreferences::Theme;

// Tests read and write this key directly, bypassing AppPreferences, when they need partial,
// malformed or foreign records.
const QString preferencesKey = QStringLiteral("appPreferences");

// Every test starts with nothing stored under the preferences' key.
class SettingsForm : public testing::Test {
  protected:
    // Clearing in both SetUp and TearDown keeps a record left by an earlier test or run from
    // changing what a fresh form shows.
    void SetUp() override { StorageManager::shared().remove(preferencesKey); }
    void TearDown() override { StorageManager::shared().remove(preferencesKey); }

    // Raw bytes let a test place records AppPreferences would never write, such as a missing
    // member or text that is not JSON.
    static void store(const QByteArray& json) {
        StorageManager::shared().set(QVariant(json), preferencesKey);
    }
    static QJsonObject stored() {
        const auto bytes = StorageManager::shared().get(preferencesKey);
        // An absent record, or text that does not parse as a JSON object, gives an empty object,
        // so a size of 6 shows that a full record was written.
        return bytes ? QJsonDocument::fromJson(bytes->toByteArray()).object() : QJsonObject();
    }
    static void click(QAbstractButton* toggle) {
        // Clicks near the leading edge, where the box sits, at half the toggle's height.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    }
    static void choose(SegmentedControl* picker, int segment) {
        // Aims at the centre of the rectangle the picker itself reports, so the test follows the
        // picker's layout rather than assuming equal segments.
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(segment).center().toPoint());
    }
};

TEST_F(SettingsForm, ShowsTheDefaultsWhenNothingIsStored) {
    SharedAppSettingsFormView form;
    form.show();
    EXPECT_FALSE(form.launchAtLoginToggle()->isChecked());
    EXPECT_TRUE(form.showMenuBarIconToggle()->isChecked());
    EXPECT_EQ(form.themePicker()->selectedIndex(), 0);
    // This order fixes the segment indices the later tests use: 0 System, 1 Light, 2 Dark.
    EXPECT_EQ(form.themePicker()->titles(), (QStringList{"System", "Light", "Dark"}));
    EXPECT_FALSE(form.reduceMotionToggle()->isChecked());
    EXPECT_FALSE(form.reduceTransparencyToggle()->isChecked());
    EXPECT_TRUE(stored().isEmpty()) << "showing stores nothing";

    // The eight rows in order: headline, two toggles, divider, headline, picker, two toggles.
    QStringList texts;
    // Direct children come back in creation order; the divider and the picker are neither QLabel
    // nor QCheckBox, so six of the eight rows give text.
    for (QObject* child : form.children()) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            texts << label->text();
        } else if (auto* toggle = qobject_cast<QCheckBox*>(child)) {
            texts << toggle->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{"General", "Launch at login", "Show menu bar icon", "Appearance",
                                  "Reduce motion", "Reduce transparency"}));
}

TEST_F(SettingsForm, EveryControlStoresTheWholeRecordAtOnce) {
    SharedAppSettingsFormView form;
    form.show();
    const struct {
        const char* member;
        QAbstractButton* toggle;
        bool before;
    } toggles[] = {
        {"launchAtLogin", form.launchAtLoginToggle(), false},
        {"showMenuBarIcon", form.showMenuBarIconToggle(), true},
        {"reduceMotion", form.reduceMotionToggle(), false},
        {"reduceTransparency", form.reduceTransparencyToggle(), false},
    };
    // The clicks act in turn on one form, so each record also carries the earlier flips; checking
    // for six members each time shows every click writes the whole record.
    for (const auto& row : toggles) {
        SCOPED_TRACE(row.member);
        click(row.toggle);
        const QJsonObject record = stored();
        EXPECT_EQ(record.size(), 6);
        // The expected value is the negation of the starting state; showMenuBarIcon starts true,
        // so its click stores false.
        EXPECT_EQ(record.value(QLatin1String(row.member)), QJsonValue(!row.before));
        EXPECT_EQ(row.toggle->isChecked(), !row.before);
    }
    const QJsonObject record = stored();
    // Theme and shortcuts were never touched, yet they are stored, taken from the form's defaults.
    EXPECT_EQ(record.value("theme"), QJsonValue("system"));
    EXPECT_EQ(record.value("keyboardShortcuts"), QJsonValue(QJsonObject()));

    const struct {
        int segment;
        const char* theme;
    } segments[] = {{2, "dark"}, {1, "light"}, {0, "system"}, {2, "dark"}};
    for (const auto& segment : segments) {
        choose(form.themePicker(), segment.segment);
        EXPECT_EQ(stored().value("theme"), QJsonValue(segment.theme));
        EXPECT_EQ(form.preferences().theme, AppPreferences::themeFromRawValue(segment.theme));
    }
    // An index one past the last segment, or before the first, chooses nothing.
    for (const int outside : {3, -1}) {
        // Dark (2) is chosen after the loop, and indices 3 and -1 leave it as it is rather than
        // clamping or clearing.
        form.themePicker()->setSelectedIndex(outside);
        EXPECT_EQ(form.themePicker()->selectedIndex(), 2) << outside;
    }
    // Built without show(), a second form still loads from the store, so it reflects the clicks
    // above: launchAtLogin on, showMenuBarIcon off, Dark.
    SharedAppSettingsFormView afresh;
    EXPECT_EQ(afresh.themePicker()->selectedIndex(), 2) << "a new form shows Dark chosen";
    EXPECT_TRUE(afresh.launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(afresh.showMenuBarIconToggle()->isChecked());
}

TEST_F(SettingsForm, ReduceMotionFromNothingStoresACompleteRecord) {
    SharedAppSettingsFormView form;
    form.show();
    click(form.reduceMotionToggle());
    // Reading back through AppPreferences::load means the record written from an empty store must
    // decode as a whole, with the untouched members at their defaults.
    const AppPreferences loaded = AppPreferences::load();
    EXPECT_TRUE(loaded.reduceMotion);
    EXPECT_TRUE(loaded.showMenuBarIcon);
    EXPECT_EQ(loaded.theme, Theme::system);
    EXPECT_FALSE(loaded.launchAtLogin);
    EXPECT_FALSE(loaded.reduceTransparency);
    EXPECT_TRUE(loaded.keyboardShortcuts.isEmpty());
}

TEST_F(SettingsForm, KeepsTheStoredShortcutsThroughEveryChange) {
    // The form has no control for shortcuts, so these two survive only if each write starts from
    // the record that was loaded.
    store(
        R"({"launchAtLogin":false,"showMenuBarIcon":true,"keyboardShortcuts":{"toggle":"Ctrl+Shift+K","show":"Ctrl+1"},"theme":"light","reduceMotion":false,"reduceTransparency":false})");
    SharedAppSettingsFormView form;
    form.show();
    // Segment 1 is Light, which shows the stored theme was read before any change.
    EXPECT_EQ(form.themePicker()->selectedIndex(), 1);
    // A toggle, the picker and another toggle: each kind of change writes the record once.
    click(form.launchAtLoginToggle());
    choose(form.themePicker(), 2);
    click(form.reduceTransparencyToggle());
    const QJsonObject shortcuts = stored().value("keyboardShortcuts").toObject();
    EXPECT_EQ(shortcuts, (QJsonObject{{"toggle", "Ctrl+Shift+K"}, {"show", "Ctrl+1"}}));
}

TEST_F(SettingsForm, ARecordItCannotReadWhollyKeepsItsShortcutsWhenOneChoiceChanges) {
    // No "reduceTransparency" and a theme outside the three: the record does not decode as a
    // whole. Its first change must still keep the shortcuts stored beside it.
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        {"missing member",
         R"({"launchAtLogin":false,"showMenuBarIcon":true,"keyboardShortcuts":{"toggle":"Ctrl+K"},"theme":"dark","reduceMotion":false})"},
        {"unknown theme",
         R"({"launchAtLogin":false,"showMenuBarIcon":true,"keyboardShortcuts":{"toggle":"Ctrl+K"},"theme":"Dark","reduceMotion":false,"reduceTransparency":false})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case overwrites the previous case's record under the same key before a new form
        // reads it.
        store(testCase.json);
        SharedAppSettingsFormView form;
        form.show();
        click(form.reduceMotionToggle());
        const QJsonObject record = stored();
        // In the second case the stored theme "Dark" differs in case from "dark", so it counts as
        // outside the three.
        EXPECT_EQ(record.value("keyboardShortcuts").toObject(), (QJsonObject{{"toggle", "Ctrl+K"}}));
        EXPECT_EQ(record.value("reduceMotion"), QJsonValue(true));
        // A successful fromJson shows that the record written back has all six members with valid
        // values, unlike the one stored before.
        EXPECT_TRUE(AppPreferences::fromJson(QJsonValue(record)).has_value())
            << "a complete record is stored";
    }
    // Text that is not JSON gives the defaults, with showMenuBarIcon on, and the first click
    // writes a full six-member record.
    store("{not json");
    SharedAppSettingsFormView form;
    EXPECT_TRUE(form.showMenuBarIconToggle()->isChecked()) << "unreadable text shows the defaults";
    click(form.showMenuBarIconToggle());
    EXPECT_EQ(stored().size(), 6);
}

TEST_F(SettingsForm, KeepsItsOwnCopyWhileShown) {
    SharedAppSettingsFormView form;
    form.show();
    // Another writer replaces the record behind the form: launchAtLogin on, icon off, theme light,
    // both reductions on, and its own shortcut.
    AppPreferences(true, false, {{"other", "writer"}}, Theme::light, true, true).save();
    EXPECT_FALSE(form.launchAtLoginToggle()->isChecked()) << "another writer's values do not appear";
    click(form.reduceMotionToggle());
    const QJsonObject record = stored();
    // The other writer's record is replaced whole by the form's copy plus the one change.
    EXPECT_EQ(record.value("launchAtLogin"), QJsonValue(false))
        << "the form's next change stores its own copy";
    EXPECT_EQ(record.value("theme"), QJsonValue("system"));
    EXPECT_EQ(record.value("reduceMotion"), QJsonValue(true));
}

// A change that cannot be stored (the disk takes no more: a file-size limit below the file's size)
// is not shown as made: the form shows what the store holds, another writer's values included,
// and edits that from then on.
TEST_F(SettingsForm, AChangeThatCannotBeStoredShowsWhatTheStoreHolds) {
    SharedAppSettingsFormView form;
    form.show();
    // The store will hold launchAtLogin on, showMenuBarIcon off, theme light, reduceMotion off,
    // reduceTransparency on and one shortcut, which the checks below expect the form to take up.
    const AppPreferences others(true, false, {{"other", "writer"}}, Theme::light, false, true);
    ASSERT_TRUE(others.save());
    // Captures stdout so the store's failure messages can be compared exactly.
    testing::internal::CaptureStdout();
    {
        // The limit sits one byte below the settings file's present size, so rewriting the file
        // fails; it lasts only for this block.
        vorlix::test::FileSizeLimit limit(QFileInfo(QSettings().fileName()).size() - 1);
        ASSERT_TRUE(limit.active());
        click(form.reduceMotionToggle());
        choose(form.themePicker(), 2);
    }
    const std::string line = "❌ StorageManager: The settings file could not be written; the change was not "
                             "saved: File too large\n";
    // The toggle and the picker each fail, and each prints one line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
    EXPECT_FALSE(form.reduceMotionToggle()->isChecked());
    EXPECT_FALSE(form.preferences().reduceMotion);
    // After the failed toggle the form took up the store's record, so the picker's failed write
    // leaves Light (1) shown.
    EXPECT_EQ(form.themePicker()->selectedIndex(), 1) << "Light, as stored";
    EXPECT_TRUE(form.launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(form.showMenuBarIconToggle()->isChecked());
    EXPECT_TRUE(form.reduceTransparencyToggle()->isChecked());
    EXPECT_EQ(stored().value("theme"), QJsonValue("light"));
    EXPECT_EQ(stored().value("reduceMotion"), QJsonValue(false));

    // With the limit gone the next change is written, starting from the taken-up record, so the
    // other writer's launchAtLogin and theme are kept.
    click(form.reduceMotionToggle());
    const QJsonObject record = stored();
    EXPECT_EQ(record.value("reduceMotion"), QJsonValue(true));
    EXPECT_EQ(record.value("launchAtLogin"), QJsonValue(true));
    EXPECT_EQ(record.value("theme"), QJsonValue("light"));
}

TEST_F(SettingsForm, TheContainerHoldsTheHostsContentAndTheFormInTwoTabs) {
    QStringList calls;
    QWidget* main = nullptr;
    QWidget* extra = nullptr;
    // The first builder fills the Control tab; the second builds an extra placed under the
    // settings form.
    AppLaunchContainer container(
        QStringLiteral("Settings"),
        [&] {
            calls << "main";
            auto content = std::make_unique<QLabel>(QStringLiteral("host content"));
            // 2000 pixels is far taller than the container's 560-pixel floor, so the Control
            // scroll area must scroll.
            content->setMinimumHeight(2000);
            main = content.get();
            return content;
        },
        [&] {
            calls << "extra";
            auto content = std::make_unique<QCheckBox>(QStringLiteral("Host option"));
            extra = content.get();
            return content;
        });
    // Sizing to the minimum makes the scroll check depend on the 420 by 560 floor.
    container.resize(container.minimumSize());
    container.show();
    EXPECT_EQ(calls, (QStringList{"main", "extra"})) << "each builder once, main first";
    EXPECT_EQ(container.titleLabel()->text(), QStringLiteral("Settings")) << "shown verbatim, not translated";
    // Plain text means markup in a host's title would be shown as typed.
    EXPECT_EQ(container.titleLabel()->textFormat(), Qt::PlainText);

    QTabWidget* tabs = container.tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Control"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Settings"));
    EXPECT_FALSE(tabs->tabIcon(0).isNull());
    EXPECT_FALSE(tabs->tabIcon(1).isNull());
    EXPECT_EQ(tabs->currentIndex(), 0) << "starts on Control";

    QScrollArea* control = container.scrollArea(AppLaunchContainer::ControlTab);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->widget()->isAncestorOf(main));
    // Equal widths show the scroll area stretches its widget to the viewport, so only height
    // scrolls.
    EXPECT_EQ(main->width(), control->viewport()->width()) << "the host's content takes the whole width";
    EXPECT_GT(control->verticalScrollBar()->maximum(), 0) << "tall content scrolls";

    // Shows the Settings tab before the geometry of its children is read.
    tabs->setCurrentIndex(1);
    QScrollArea* settings = container.scrollArea(AppLaunchContainer::SettingsTab);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->widget()->isAncestorOf(container.settingsForm()));
    EXPECT_TRUE(settings->widget()->isAncestorOf(extra));
    EXPECT_EQ(container.settingsExtra(), extra);
    EXPECT_LT(container.settingsForm()->geometry().bottom(), extra->geometry().top());
    // QRect bottom is inclusive, so the gap is top - bottom - 1; a form ending at y 199 and an
    // extra starting at 212 leave 12 pixels.
    EXPECT_EQ(extra->geometry().top() - container.settingsForm()->geometry().bottom() - 1,
              AppLaunchContainer::settingsSpacing);
}

TEST_F(SettingsForm, TheContainerNeverLaysOutSmallerThan420By560) {
    // No extra builder is given here.
    AppLaunchContainer container(QStringLiteral("Host"),
                                 [] { return std::make_unique<QLabel>(QStringLiteral("x")); });
    EXPECT_EQ(container.minimumSize(), QSize(420, 560));
    EXPECT_GE(container.minimumSizeHint().width(), 0);
    container.resize(200, 200);
    // QWidget clamps a resize below the minimum, so 200 by 200 becomes 420 by 560.
    EXPECT_EQ(container.size(), QSize(420, 560));
    EXPECT_EQ(container.settingsExtra(), nullptr) << "only the shared form in Settings";
    QWidget* settings = container.scrollArea(AppLaunchContainer::SettingsTab)->widget();
    int widgets = 0;
    // Layouts are child QObjects but not widgets, so only widgets are counted; one means only the
    // shared form.
    for (QObject* child : settings->children()) {
        widgets += child->isWidgetType() ? 1 : 0;
    }
    EXPECT_EQ(widgets, 1);
}

} // namespace
} // namespace SharedUI
