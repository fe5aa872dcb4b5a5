/*
 * Checks how privacy settings panes are opened. Each pane's anchor becomes a system-preferences
 * address, and on a desktop the first installed program from a per-pane list is started with that
 * pane's argument. A fixture points PATH at a temporary folder of shell scripts that append their
 * own name and arguments to a log, so the tests see which program ran and how, with no real
 * settings program started.
 */
#include "SharedCore/SettingsPanes.h"
#include "SharedCore/EventTapManager.h"
#include "SharedCore/PermissionsManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedCore {
namespace {

TEST(SettingsPanesTest, AddressesArePrefixAndAnchorOnly) {
    // Each address is the fixed prefix followed by the anchor, with nothing added.
    const std::vector<std::pair<const char*, QString>> cases{
        {SettingsPane::accessibility,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
        {SettingsPane::inputMonitoring,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"},
        {SettingsPane::microphone,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
        {SettingsPane::calendars,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"},
        {SettingsPane::fullDiskAccess,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"},
    };
    for (const auto& [anchor, address] : cases) {
        EXPECT_EQ(detail::settingsPaneAddress(QLatin1String(anchor)), address);
    }
    // Calendars and full disk access have no desktop launcher at all.
    EXPECT_TRUE(detail::settingsLaunchersFor(SettingsPane::calendars).empty());
    EXPECT_TRUE(detail::settingsLaunchersFor(SettingsPane::fullDiskAccess).empty());
}

// Fake desktop settings programs on a PATH of their own record how they were started.
class SettingsLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedPath = qgetenv("PATH");
        // PATH holds only the temporary folder, so only the installed fake scripts can be found.
        qputenv("PATH", bin.path().toUtf8());
    }
    void TearDown() override { qputenv("PATH", savedPath); }
    void install(const QString& program) {
        const QString path = bin.filePath(program);
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each script appends its basename and its arguments as one line to the log; Qt fills in
        // the log path before the script is written.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"${0##*/}\" \"$*\" >> '%1'\n")
                         .arg(log.fileName())
                         .toUtf8());
        script.close();
        // The owner execute bit is needed for the script to run when looked up on PATH.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString logged() {
        // The launch is not awaited, so the log is polled for up to 20 s. On timeout whatever is
        // there is returned, and the comparison fails.
        [[maybe_unused]] const bool written = QTest::qWaitFor([&] { return log.size() > 0; }, 20000);
        QFile file(log.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir bin;
    QTemporaryDir logFolder;
    // Declared after logFolder so that folder already exists when this path is built, since
    // members initialise in declaration order.
    QFile log{logFolder.filePath("launched.txt")};
    QByteArray savedPath;
};

TEST_F(SettingsLauncherTest, TheFirstInstalledSettingsProgramOpens) {
    install("systemsettings");
    // Both programs are installed; systemsettings is expected to win for every pane shown here.
    install("xfce4-keyboard-settings");
    EventTapManager::openAccessibilitySettings();
    EXPECT_EQ(logged(), "systemsettings kcm_access\n");
    // The log is deleted so the next logged() waits for a fresh line instead of rereading the old
    // one.
    log.remove();
    EventTapManager::openInputMonitoringSettings();
    EXPECT_EQ(logged(), "systemsettings kcm_keyboard\n");
    log.remove();
    PermissionsManager::shared().openMicrophoneSettings();
    EXPECT_EQ(logged(), "systemsettings kcm_pulseaudio\n");
}

TEST_F(SettingsLauncherTest, NothingInstalledDoesNothing) {
    // With nothing on PATH the open reports failure.
    EXPECT_FALSE(detail::openSettingsPane(SettingsPane::accessibility));
    install("gnome-control-center");
    // An installed program does not help a pane that has no launcher.
    EXPECT_FALSE(detail::openSettingsPane(SettingsPane::calendars));
    PermissionsManager::shared().openFullDiskAccessSettings();
    // The short wait gives any wrongly started program time to write before the log's absence is
    // checked.
    QTest::qWait(100);
    EXPECT_FALSE(log.exists());
    EXPECT_TRUE(detail::openSettingsPane(SettingsPane::accessibility));
    EXPECT_EQ(logged(), "gnome-control-center universal-access\n");
}

} // namespace
} // namespace SharedCore
