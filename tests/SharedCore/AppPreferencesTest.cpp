/*
 * Tests how AppPreferences loads and saves its "appPreferences" record through StorageManager. The
 * cases cover defaults on a first load, lenient member-by-member loading against the strict
 * fromJson, keeping members of other names across a save, saves that cannot reach the settings
 * file, and exact theme names. The fixture removes the key before and after each test, so each
 * test starts with nothing stored.
 */
#include "SharedCore/Storage.h"

#include "../support/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace SharedCore {
namespace {

using Theme = AppPreferences::Theme;

// Compares the six fields one by one, so that a failure names the field that differs.
void expectSamePreferences(const AppPreferences& actual, const AppPreferences& expected) {
    EXPECT_EQ(actual.launchAtLogin, expected.launchAtLogin);
    EXPECT_EQ(actual.showMenuBarIcon, expected.showMenuBarIcon);
    EXPECT_EQ(actual.keyboardShortcuts, expected.keyboardShortcuts);
    EXPECT_EQ(actual.theme, expected.theme);
    EXPECT_EQ(actual.reduceMotion, expected.reduceMotion);
    EXPECT_EQ(actual.reduceTransparency, expected.reduceTransparency);
}

// Reads back the raw stored record. It gives an empty object when nothing is stored or when the
// bytes do not parse as a JSON object.
QJsonObject storedRecord() {
    const auto stored = StorageManager::shared().get("appPreferences");
    if (!stored) {
        return {};
    }
    return QJsonDocument::fromJson(stored->toByteArray()).object();
}

class AppPreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override { StorageManager::shared().remove("appPreferences"); }
    void TearDown() override { StorageManager::shared().remove("appPreferences"); }
    // Writes raw bytes straight under the key, bypassing save, to plant records that save itself
    // would never write.
    void store(const QByteArray& json) { StorageManager::shared().set(QVariant(json), "appPreferences"); }
};

TEST_F(AppPreferencesTest, FirstLoadGivesDefaultsAndWritesNothing) {
    const AppPreferences loaded = AppPreferences::load();
    // The defaults: launchAtLogin false, showMenuBarIcon true, no shortcuts, the system theme, and
    // both reductions off.
    expectSamePreferences(loaded, AppPreferences(false, true, {}, Theme::system, false, false));
    EXPECT_FALSE(StorageManager::shared().get("appPreferences"));
    EXPECT_EQ(AppPreferences::settingsKey(), "appPreferences");
}

TEST_F(AppPreferencesTest, SaveThenLoadKeepsAllSixFieldsAsCompactJson) {
    // The non-ASCII key and value check that text survives the round trip unchanged.
    const AppPreferences saved(true, false, {{"toggle", "cmd+shift+k"}, {"ünï", "⌘1"}}, Theme::dark, true,
                               true);
    saved.save();
    expectSamePreferences(AppPreferences::load(), saved);

    const QByteArray bytes = StorageManager::shared().get("appPreferences")->toByteArray();
    // The absence of any space shows the JSON was written compactly; the bytes are printed on
    // failure.
    EXPECT_FALSE(bytes.contains(' ')) << bytes.toStdString();
    const QJsonObject record = storedRecord();
    EXPECT_EQ(record.size(), 6);
    EXPECT_EQ(record.value("theme").toString(), "dark");
    EXPECT_EQ(record.value("keyboardShortcuts").toObject().value("toggle").toString(), "cmd+shift+k");

    // A default-constructed save still writes all six members, not just those that differ from the
    // defaults.
    AppPreferences().save();
    const QJsonObject defaults = storedRecord();
    EXPECT_EQ(defaults.size(), 6) << "defaults are written too";
    EXPECT_EQ(defaults.value("showMenuBarIcon"), QJsonValue(true));
    EXPECT_EQ(defaults.value("keyboardShortcuts"), QJsonValue(QJsonObject{}));
}

// What a stored record loads as: each member that is present with its type is taken, the
// default stands for the rest, so that the next save of one field loses nothing else.
TEST_F(AppPreferencesTest, StoredRecordsLoadMemberByMember) {
    // name labels the trace, json is planted as is, and expected is what load must answer.
    struct Case {
        const char* name;
        QByteArray json;
        AppPreferences expected;
    };
    const std::vector<Case> cases{
        {"complete",
         R"({"launchAtLogin":true,"showMenuBarIcon":false,"keyboardShortcuts":{"a":"b"},"theme":"light","reduceMotion":true,"reduceTransparency":true})",
         AppPreferences(true, false, {{"a", "b"}}, Theme::light, true, true)},
        {"missing reduceTransparency",
         R"({"launchAtLogin":true,"showMenuBarIcon":true,"keyboardShortcuts":{},"theme":"dark","reduceMotion":false})",
         AppPreferences(true, true, {}, Theme::dark, false, false)},
        {"theme in other letter case",
         R"({"launchAtLogin":true,"showMenuBarIcon":true,"keyboardShortcuts":{},"theme":"Dark","reduceMotion":false,"reduceTransparency":true})",
         AppPreferences(true, true, {}, Theme::system, false, true)},
        {"wrong member types",
         R"({"launchAtLogin":1,"showMenuBarIcon":"false","keyboardShortcuts":{"a":1},"theme":3,"reduceMotion":null,"reduceTransparency":true})",
         AppPreferences(false, true, {}, Theme::system, false, true)},
        {"seventh member",
         R"({"launchAtLogin":true,"showMenuBarIcon":true,"keyboardShortcuts":{},"theme":"system","reduceMotion":false,"reduceTransparency":false,"accent":"pink"})",
         AppPreferences(true, true, {}, Theme::system, false, false)},
        {"not an object", R"([true,false])", AppPreferences()},
        {"malformed text", R"({"launchAtLogin":tru)", AppPreferences()},
        {"empty", "", AppPreferences()},
    };
    // Each case overwrites the same key, so no case's record leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.json);
        expectSamePreferences(AppPreferences::load(), c.expected);
    }
}

// Unlike load, fromJson answers nothing once any of the six members is missing. A seventh member
// does not stop it, and the typed get is expected to refuse the same incomplete record.
TEST_F(AppPreferencesTest, StrictDecodingNeedsAllSixMembers) {
    const auto complete = QJsonDocument::fromJson(
        R"({"launchAtLogin":true,"showMenuBarIcon":true,"keyboardShortcuts":{},"theme":"dark","reduceMotion":false,"reduceTransparency":false,"extra":1})");
    ASSERT_TRUE(AppPreferences::fromJson(complete.object()));
    EXPECT_EQ(AppPreferences::fromJson(complete.object())->theme, Theme::dark);
    QJsonObject missing = complete.object();
    missing.remove("reduceMotion");
    EXPECT_FALSE(AppPreferences::fromJson(missing));
    EXPECT_FALSE(AppPreferences::fromJson(QJsonValue(true)));
    store(QJsonDocument(missing).toJson());
    EXPECT_FALSE(StorageManager::shared().get<AppPreferences>("appPreferences"));
}

TEST_F(AppPreferencesTest, SavingOneFieldOfAnIncompleteRecordKeepsTheOthers) {
    // This record lacks showMenuBarIcon and reduceTransparency, names no valid theme, and carries
    // an unknown member. Load fills the gaps with defaults and turns "bogus" into system.
    store(R"({"launchAtLogin":true,"keyboardShortcuts":{"x":"y"},"theme":"bogus","futureSetting":[1,2]})");
    AppPreferences form = AppPreferences::load();
    form.reduceMotion = true;
    form.save();

    expectSamePreferences(AppPreferences::load(),
                          AppPreferences(true, true, {{"x", "y"}}, Theme::system, true, false));
    const QJsonObject record = storedRecord();
    EXPECT_EQ(record.value("launchAtLogin"), QJsonValue(true));
    EXPECT_EQ(record.value("theme"), QJsonValue("system"));
    EXPECT_EQ(record.value("futureSetting"), QJsonValue(QJsonArray({1, 2})))
        << "members of other names are kept";
    // Six known members plus futureSetting give seven.
    EXPECT_EQ(record.size(), 7);
}

TEST_F(AppPreferencesTest, ALaterSaveWins) {
    // The second save replaces the first record whole, so both flags read false afterwards.
    AppPreferences(true).save();
    AppPreferences(false, false).save();
    const AppPreferences loaded = AppPreferences::load();
    EXPECT_FALSE(loaded.launchAtLogin);
    EXPECT_FALSE(loaded.showMenuBarIcon);
}

// A settings file that cannot be written keeps what it held: the save says so, with the reason, on
// the console and to its caller, and a load answers what the file holds, not the value that was
// never written.
TEST_F(AppPreferencesTest, ASaveThatCannotBeWrittenSaysSoAndLoadsWhatIsStored) {
    // The default QSettings file; each case damages this path or its folder.
    const QString file = QSettings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    const AppPreferences stored(true, true, {{"kept", "on disk"}}, Theme::light, false, false);
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::function<void()> repair;
        AppPreferences onDisk;
        std::string reason;
    };
    // Each case damages the file, expects the save to fail with that reason, then repairs it.
    // onDisk is defaults here because the damage removed what stored.save() wrote.
    std::vector<Case> cases{
        {"a folder in the file's place",
         [&] {
             QFile::remove(file);
             // Removes the file and makes a directory at its path, so a write finds a folder
             // there.
             QDir().mkpath(file);
         },
         [&] { QDir(file).removeRecursively(); }, AppPreferences(),
         "The settings file's name is taken by something else."},
        {"a file in its folder's place",
         [&] {
             QDir(folder).removeRecursively();
             // Replaces the folder with an empty plain file, so any path through it fails with the
             // system's "Not a directory".
             QFile(folder).open(QIODevice::WriteOnly);
         },
         [&] { QFile::remove(folder); }, AppPreferences(), "Not a directory"},
    };
    // Root, whom a file's mode does not stop, gets a read-only mount of the file.
    std::unique_ptr<vorlix::test::ReadOnlyFolder> readOnly;
    // Here the file stays readable, so load must still answer what stored.save() wrote.
    cases.push_back({"a read-only file",
                     [&] {
                         readOnly = std::make_unique<vorlix::test::ReadOnlyFolder>(file);
                         // A failing ASSERT here returns only from this lambda, not from the test.
                         ASSERT_TRUE(readOnly->active());
                     },
                     [&] { readOnly.reset(); }, stored, "The settings file is read-only."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Saving stored first gives each case a known file before the damage.
        stored.save();
        c.damage();
        testing::internal::CaptureStdout();
        // Every field differs from stored, so a partly written record would show up in the load
        // below.
        const bool saved = AppPreferences(false, false, {}, Theme::dark, true, true).save();
        // The whole console line is matched, reason included.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "❌ StorageManager: The settings file could not be written; the change was not saved: " +
                      c.reason + "\n");
        EXPECT_FALSE(saved);
        expectSamePreferences(AppPreferences::load(), c.onDisk);
        // Undoes the damage before checking that a later save succeeds silently.
        c.repair();

        // Once the file can be written again, saves reach it.
        const AppPreferences later(false, true, {}, Theme::dark, true, false);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(later.save());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expectSamePreferences(AppPreferences::load(), later);
        // Confirms the key landed in the settings file itself.
        EXPECT_TRUE(QSettings().contains("appPreferences"));
    }
}

TEST(AppPreferencesThemeTest, RawValuesMatchExactly) {
    // Theme names match exactly: letter case and a trailing space both make a name unknown.
    const std::vector<std::pair<QString, std::optional<Theme>>> cases{
        {"light", Theme::light}, {"dark", Theme::dark},  {"system", Theme::system},
        {"", std::nullopt},      {"Dark", std::nullopt}, {"system ", std::nullopt},
    };
    for (const auto& [text, theme] : cases) {
        EXPECT_EQ(AppPreferences::themeFromRawValue(text), theme) << text.toStdString();
        // Only valid themes have a raw value to map back to.
        if (theme) {
            EXPECT_EQ(AppPreferences::rawValue(*theme), text);
        }
    }
}

} // namespace
} // namespace SharedCore
