// The one yt-dlp resolver and the one processor test.
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YtDlpInstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlix {
namespace {

// Mode the fake tools get: owner may read, write and run, group may read and run; any file with it
// counts as runnable when it is a regular file.
constexpr QFileDevice::Permissions kLocatorToolMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                      QFileDevice::ExeGroup;

// Creates the parent folders, then writes a bare shell header and sets the given mode; an ASSERT
// here leaves only this helper, so the calling test goes on.
void writeScript(const QString& path, QFileDevice::Permissions permissions) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

TEST(YtDlpResolver, LooksInTheFixedPlacesTheUsersBinAndHomebrewsLinuxPrefixes) {
    // With home "/home/ada" the order is the three fixed system places, then the user's
    // .local/bin, then the shared linuxbrew prefix, then the one in the home folder.
    EXPECT_EQ(ytDlpSearchPaths(QStringLiteral("/home/ada")),
              (QStringList{"/opt/homebrew/bin/yt-dlp", "/usr/local/bin/yt-dlp", "/usr/bin/yt-dlp",
                           "/home/ada/.local/bin/yt-dlp", "/home/linuxbrew/.linuxbrew/bin/yt-dlp",
                           "/home/ada/.linuxbrew/bin/yt-dlp"}));
    // Without an argument the search uses the current user's home folder.
    EXPECT_EQ(ytDlpSearchPaths(), ytDlpSearchPaths(QDir::homePath()));
    // The installer's own place is one the resolver searches.
    EXPECT_TRUE(ytDlpSearchPaths().contains(YtDlpInstaller::defaultTargetPath()));
}

TEST(YtDlpResolver, FindsTheFirstExecutableRegularFile) {
    QTemporaryDir home;
    // Only the places inside the test's home: the system's own may hold a real yt-dlp.
    const QString userBin = home.filePath(QStringLiteral(".local/bin/yt-dlp"));
    const QString linuxbrew = home.filePath(QStringLiteral(".linuxbrew/bin/yt-dlp"));
    // Only places inside the temporary home are searched, in this order, so the userBin slot is
    // checked before linuxbrew.
    const QStringList search{userBin, linuxbrew};
    for (const QString& place : search) {
        EXPECT_TRUE(ytDlpSearchPaths(home.path()).contains(place)) << place.toStdString();
    }
    // Nothing exists yet, so the resolver returns an empty string.
    EXPECT_EQ(resolveYtDlp(search), QString());

    // Homebrew's prefix in the home folder, where `brew install yt-dlp` links the tool.
    const QString cellar = home.filePath(QStringLiteral(".linuxbrew/Cellar/yt-dlp/bin/yt-dlp"));
    writeScript(cellar, kLocatorToolMode);
    QDir().mkpath(QFileInfo(linuxbrew).absolutePath());
    // The linuxbrew place is a symbolic link to the cellar script; the link is followed for the
    // check, but the link's own path is what comes back.
    ASSERT_TRUE(QFile::link(cellar, linuxbrew));
    EXPECT_EQ(resolveYtDlp(search), linuxbrew);

    // What is not an executable regular file is passed over: a folder, a file without execute
    // permission, a named pipe and a dangling link with execute bits.
    QDir().mkpath(userBin);
    // Each case below puts something unrunnable in the earlier place and removes it again, so
    // linuxbrew must keep winning.
    EXPECT_EQ(resolveYtDlp(search), linuxbrew);
    QDir(userBin).removeRecursively();
    writeScript(userBin, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(resolveYtDlp(search), linuxbrew);
    QFile::remove(userBin);
    // Mode 0755 gives the pipe execute bits, so it is refused for its type alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(userBin).constData(), 0755), 0);
    EXPECT_EQ(resolveYtDlp(search), linuxbrew);
    QFile::remove(userBin);
    // The link points at a file that never exists.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("gone")), userBin));
    EXPECT_EQ(resolveYtDlp(search), linuxbrew);
    QFile::remove(userBin);

    // An executable in an earlier place wins.
    writeScript(userBin, kLocatorToolMode);
    EXPECT_EQ(resolveYtDlp(search), userBin);
    // An empty list yields an empty string, and an empty path is not executable.
    EXPECT_EQ(resolveYtDlp({}), QString());
    EXPECT_FALSE(isExecutableFile(QString()));
}

// Scripts that look for yt-dlp judge a file as the resolver does.
TEST(YtDlpResolver, TheShellFormOfTheRuleAgreesWithTheResolver) {
    QTemporaryDir folder;
    const auto at = [&folder](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
    writeScript(at("runs"), kLocatorToolMode);
    writeScript(at("cannot-run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(QDir().mkpath(at("folder")));
    // The folder gets execute bits too, so only its type rules it out.
    ASSERT_TRUE(QFile::setPermissions(at("folder"), kLocatorToolMode));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(at("runs"), at("link-to-runs")));
    ASSERT_TRUE(QFile::link(at("cannot-run"), at("link-to-cannot-run")));
    ASSERT_TRUE(QFile::link(at("folder"), at("link-to-folder")));
    ASSERT_TRUE(QFile::link(at("gone"), at("dangling")));
    const struct {
        const char* name;
        bool runnable;
    } cases[] = {
        {"runs", true},         {"cannot-run", false},         {"folder", false},         {"pipe", false},
        {"link-to-runs", true}, {"link-to-cannot-run", false}, {"link-to-folder", false}, {"dangling", false},
        {"missing", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isExecutableFile(at(row.name)), row.runnable);
        // Bash is given the shell rule followed by a call; "rule" fills $0, so the tested path is
        // $1, and exit code 0 means runnable.
        QProcess shell;
        shell.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"), runnableShellFunction + QStringLiteral("runnable \"$1\""),
                     QStringLiteral("rule"), at(row.name)});
        // Waits up to 10000 ms for bash to end.
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(shell.exitCode() == 0, row.runnable);
    }
}

TEST(ProcessorArchitecture, SixtyFourBitArmIsArmWhicheverWayItIsWritten) {
    struct Case {
        const char* name;
        bool arm64;
    };
    for (const Case& c :
         {Case{"arm64", true}, Case{"aarch64", true}, Case{"AArch64", true}, Case{"x86_64", false},
          Case{"i386", false}, Case{"arm", false}, Case{"unknown", false}, Case{"", false}}) {
        EXPECT_EQ(isArm64Architecture(QString::fromLatin1(c.name)), c.arm64) << c.name;
        // Only a 64-bit ARM name picks the aarch64 download; every other name picks the plain
        // Linux asset.
        EXPECT_EQ(YtDlpInstaller::assetName(QString::fromLatin1(c.name)),
                  c.arm64 ? QStringLiteral("yt-dlp_linux_aarch64") : QStringLiteral("yt-dlp_linux"))
            << c.name;
    }
    // The wrapper must report the same name that Qt gives for this machine.
    EXPECT_EQ(currentCpuArchitecture(), QSysInfo::currentCpuArchitecture());
}

} // namespace
} // namespace vorlix
