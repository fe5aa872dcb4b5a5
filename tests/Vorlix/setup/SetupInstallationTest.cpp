/*
 * Tests the setup screen's installer, which runs a script in a login shell against a private home.
 * The installer reports already_installed when yt-dlp is at one of the places, lets a stub brew
 * install it, and otherwise downloads a binary checked against a SHA-256 list served by a loopback
 * server. Each fixture test builds an installation with make() and drives it through run(). It
 * then checks the exit status, the merged output, the signals emitted, and which files and server
 * requests result. Standalone tests cover a shell that cannot start and the script's text and
 * arguments.
 */
#include "Vorlix/setup/SetupInstallation.h"

#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/setup/SetupShellHome.h"
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/LoopbackServer.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vorlix {
namespace {

using test::LoopbackServer;
using test::SetupShellHome;

// The installation in a private home: brew is whatever the test puts among the home's stub
// commands, and the download comes from a loopback server.
class SetupInstallationTest : public ::testing::Test {
  protected:
    // The server starts with a matching checksum list and binary, so the download succeeds unless
    // a case overrides a route. The list line is the hex digest, two spaces, then the file name.
    SetupInstallationTest() {
        server_.set(QStringLiteral("/releases/latest/SHA2-256SUMS"),
                    {200, test::sha256Hex(binary_) + "  yt-dlp_linux\n", {}});
        server_.set(QStringLiteral("/releases/latest/yt-dlp_linux"), {200, binary_, {}});
    }

    // Each call gives a fresh installation aimed at the private home: its environment, its places
    // as search paths, and a download hook that lands at target(). The hook fetches through the
    // shared network manager from the loopback base URL and fixes the architecture to x86_64,
    // matching the yt-dlp_linux route served here.
    std::unique_ptr<SetupInstallation> make() {
        SetupInstallation::Config config;
        config.environment = home_.environment();
        config.searchPaths = home_.places;
        config.configureDownload = [this](YtDlpInstaller& installer) {
            installer.setTargetPath(target());
            installer.setNetworkAccessManager(&network_);
            installer.setReleaseBaseUrl(QUrl(server_.base()));
            installer.setCpuArchitecture(QStringLiteral("x86_64"));
        };
        auto installation = std::make_unique<SetupInstallation>(config);
        // Every outputReceived chunk is appended to arrived_, which tests compare with the final
        // output to check that output was announced as it arrived.
        QObject::connect(installation.get(), &SetupInstallation::outputReceived,
                         [this](const QString& text) { arrived_.append(text); });
        return installation;
    }

    // The installation must report running right after start() and emit finished exactly once
    // before it stops running.
    SetupInstallResult run(int timeoutMs = 20000) {
        auto installation = make();
        std::optional<SetupInstallResult> result;
        int ends = 0;
        QObject::connect(installation.get(), &SetupInstallation::finished, [&](const SetupInstallResult& r) {
            result = r;
            ++ends;
        });
        installation->start();
        EXPECT_TRUE(installation->isRunning());
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, timeoutMs)) << arrived_.toStdString();
        // The extra 50 ms lets a second finished signal arrive and be counted before ends is
        // checked.
        test::spinEventLoop(50);
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(installation->isRunning());
        // On timeout the result is status -99, distinct from the 0 and 1 the cases expect, so the
        // failure shows up in their comparisons too.
        return result.value_or(SetupInstallResult{-99, {}});
    }

    // ~/.local/bin/yt-dlp of the private home, one of its places.
    QString target() const { return home_.places[3]; }
    // True only when the target holds exactly binary_ and is executable, so a yt-dlp placed by the
    // stub brew or a test never counts as downloaded.
    bool downloaded() const {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) && file.readAll() == binary_ &&
               QFileInfo(target()).isExecutable();
    }
    // A brew that prints what it does and, when told to, puts yt-dlp where Homebrew would.
    void writeBrew(const QByteArray& body) const { home_.writeStub(QStringLiteral("brew"), body); }

    // Captures the vorlix.library log category for the test's lifetime.
    test::LogCapture log_{"vorlix.library"};
    SetupShellHome home_;
    QNetworkAccessManager network_;
    LoopbackServer server_;
    QString arrived_;
    // The literal is split so that the E after \x7f is not read as another hex digit of the
    // escape. Each piece is 23 bytes, so 2000 copies give 46000 bytes.
    const QByteArray binary_ = QByteArray("\x7f"
                                          "ELF standalone yt-dlp\n")
                                   .repeated(2000);
};

// The brew stub would print a line and exit 1 if it ran, so the bare already_installed output and
// the empty request list show that neither brew nor the download ran.
TEST_F(SetupInstallationTest, StopsAtOnceWhenYtDlpIsAlreadyThere) {
    SetupShellHome::writeTool(home_.places[1]);
    writeBrew("echo 'brew must not run'; exit 1");
    const SetupInstallResult result = run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, QStringLiteral("already_installed\n"));
    EXPECT_TRUE(server_.requests().isEmpty());
}

// The stub echoes its arguments, so the expected output shows that brew was called with "install
// yt-dlp". It then places an executable yt-dlp at places[4], and nothing is downloaded or written
// to the target.
TEST_F(SetupInstallationTest, HomebrewInstallsWhenBrewExists) {
    const QByteArray installsTool =
        "echo \"==> Fetching yt-dlp ($*)\"\nprintf '#!/bin/sh\\n' > \"$HOME/linuxbrew/bin/yt-dlp\"\n"
        "chmod +x \"$HOME/linuxbrew/bin/yt-dlp\"\necho '==> Pouring yt-dlp'";
    writeBrew(installsTool);
    const SetupInstallResult result = run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, QStringLiteral("==> Fetching yt-dlp (install yt-dlp)\n==> Pouring yt-dlp\n"));
    EXPECT_EQ(arrived_, result.output) << "the output is announced as it arrives";
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(SetupInstallationTest, WithoutHomebrewOrWhenItFailsTheCheckedDownloadInstalls) {
    struct Case {
        const char* name;
        const char* brew; // empty: no brew at all
        std::function<void(LoopbackServer&)> serve;
        int exitStatus;
        QString lineOfOutput;
        // A folder of the home that cannot be written, and whether the folder the download
        // lands in is missing; nothing is then fetched but the checksum list.
        const char* readOnly = nullptr;
        // Set only by the last row, together with a read-only .local.
        bool noLandingFolder = false;
    };
    const Case cases[] = {
        {"no brew, good checksum", "", {}, 0, "SHA-256 checksum verified"},
        {"brew fails, good checksum",
         "echo 'Error: yt-dlp: no bottle available!' >&2; exit 1",
         {},
         0,
         "Error: yt-dlp: no bottle available!"},
        {"no brew, bad checksum", "",
         [](LoopbackServer& server) {
             server.set(QStringLiteral("/releases/latest/yt-dlp_linux"), {200, "#!/bin/sh\nrm -rf ~\n", {}});
         },
         1, "Download failed: The SHA-256 checksum of yt-dlp_linux does not match the release's list."},
        {"no brew, HTTP 404", "",
         [](LoopbackServer& server) { server.remove(QStringLiteral("/releases/latest/yt-dlp_linux")); }, 1,
         "Download failed: HTTP status 404"},
        {"brew fails, HTTP 404", "echo 'Error: brew is broken'; exit 1",
         [](LoopbackServer& server) { server.remove(QStringLiteral("/releases/latest/yt-dlp_linux")); }, 1,
         "Error: brew is broken"},
        // Last, since a machine that can make no folder read-only skips them.
        {"no brew, the folder it lands in read-only", "", {}, 1, "Download failed: ", ".local/bin"},
        {"no brew, no folder to land in and none can be made",
         "",
         {},
         1,
         "Download failed: The folder " + QFileInfo(target()).absolutePath() + " could not be created.",
         ".local",
         true},
    };
    // The rows share the fixture's home and server, so each row first resets the target, the brew
    // stub and the binary route.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(target());
        if (row.noLandingFolder) {
            // Removes .local/bin so the installer has to create it. The row's read-only .local
            // then stops that.
            ASSERT_TRUE(QFileInfo(target()).absoluteDir().removeRecursively());
        }
        std::optional<test::ReadOnlyFolder> readOnly;
        if (row.readOnly != nullptr) {
            readOnly.emplace(home_.path(QString::fromUtf8(row.readOnly)));
            // Skipping here also skips any rows after it, which is why the read-only rows come
            // last.
            if (!readOnly->active()) {
                GTEST_SKIP() << "no folder can be made read-only here";
            }
        }
        // Counting earlier requests lets the check below look only at this row's requests.
        const qsizetype requestsBefore = server_.requests().size();
        QFile::remove(home_.stubBin(QStringLiteral("brew")));
        // An empty brew string means no brew command exists in the stub folder at all.
        if (*row.brew != '\0') {
            writeBrew(row.brew);
        }
        // The good binary is restored before the row's own serve step, because earlier rows
        // removed or replaced it.
        server_.set(QStringLiteral("/releases/latest/yt-dlp_linux"), {200, binary_, {}});
        if (row.serve) {
            row.serve(server_);
        }
        arrived_.clear();
        const SetupInstallResult result = run();
        EXPECT_EQ(result.exitStatus, row.exitStatus);
        EXPECT_TRUE(result.output.contains(row.lineOfOutput)) << result.output.toStdString();
        // Every row fetches the checksum list, even the read-only rows where nothing else is
        // fetched.
        EXPECT_TRUE(result.output.contains(QStringLiteral("Fetching the checksum list")))
            << result.output.toStdString();
        // A file is left at the target only on success. A bad checksum, a 404 or a folder that
        // cannot be written leaves nothing behind.
        EXPECT_EQ(downloaded(), row.exitStatus == 0);
        if (row.exitStatus != 0) {
            EXPECT_FALSE(QFileInfo::exists(target()));
        }
        if (row.readOnly != nullptr) {
            EXPECT_FALSE(server_.requests()
                             .mid(requestsBefore)
                             .contains(QStringLiteral("/releases/latest/yt-dlp_linux")))
                << "downloaded with nowhere to write it";
        }
        EXPECT_EQ(arrived_, result.output);
    }
}

// A yt-dlp the resolver refuses is no installation for the script either: the checked
// download runs and puts a working one in its place.
TEST_F(SetupInstallationTest, AYtDlpThatCannotRunIsReplacedNotTakenForAnInstallation) {
    const struct {
        const char* name;
        QString place;
    } cases[] = {
        {"without its execute bit where the download lands", target()},
        {"without its execute bit in a fixed place", home_.places[1]},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(target());
        SetupShellHome::writeFile(row.place, "#!/bin/sh\necho 2026.01.01\n", false);
        // The resolver must reject a file that lacks the execute bit, so the script cannot report
        // already_installed and has to fall back to the download.
        ASSERT_TRUE(resolveYtDlp(home_.places).isEmpty());
        arrived_.clear();
        const SetupInstallResult result = run();
        EXPECT_EQ(result.exitStatus, 0) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains(QStringLiteral("already_installed")))
            << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QStringLiteral("SHA-256 checksum verified")))
            << result.output.toStdString();
        EXPECT_TRUE(downloaded());
        EXPECT_EQ(resolveYtDlp(home_.places), target());
        // Removes the non-executable copy so the next row starts clean. In the first row this
        // place is the target itself.
        QFile::remove(row.place);
    }
}

// Brew writes to standard output, then standard error, then the invalid bytes 0xff and 0xfe, then
// 0xc3, whose continuation byte 0xa9 comes 0.2 s later in a separate write. The expected text
// keeps both streams in order, turns each invalid byte into U+FFFD and rejoins the split é. With
// the checksum list gone the fallback fails, so only the start of the output is fixed.
TEST_F(SetupInstallationTest, OutputIsMergedInOrderAndBytesThatAreNotUtf8BecomeReplacementCharacters) {
    writeBrew(
        "echo 'to standard output'\necho 'to standard error' >&2\nprintf 'bad \\xff\\xfe bytes, then \\xc3'\n"
        "sleep 0.2\nprintf '\\xa9 split over two reads\\n'\nexit 1");
    server_.remove(QStringLiteral("/releases/latest/SHA2-256SUMS"));
    const SetupInstallResult result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral(
        "to standard output\nto standard error\nbad \uFFFD\uFFFD bytes, then é split over two reads\n")))
        << result.output.toStdString();
}

// Two hundred lines of 1023 x's plus a newline make 204800 characters, and the brew also installs
// a tool, so the run ends with status 0.
TEST_F(SetupInstallationTest, ALongOutputIsReadWhileItArrivesSoTheScriptNeverStalls) {
    // 200 KiB is more than a pipe holds: unread, brew would wait forever.
    writeBrew(
        "line=$(printf 'x%.0s' {1..1023})\nfor i in $(seq 1 200); do echo \"$line\"; done\n"
        "printf '#!/bin/sh\\n' > \"$HOME/linuxbrew/bin/yt-dlp\"\nchmod +x \"$HOME/linuxbrew/bin/yt-dlp\"\n"
        "echo END-OF-OUTPUT");
    const SetupInstallResult result = run();
    EXPECT_EQ(result.exitStatus, 0);
    // arrived_ holds every character announced.
    EXPECT_EQ(arrived_.size(), 200 * 1024 + QStringLiteral("END-OF-OUTPUT\n").size());
    EXPECT_TRUE(result.output.endsWith(QStringLiteral("x\nEND-OF-OUTPUT\n")));
    // The result keeps only the last outputTailCharacters characters.
    EXPECT_EQ(result.output.size(), SetupInstallation::outputTailCharacters);
}

// The config's shell path does not exist, so the result is notStarted and its output carries a
// reason.
TEST_F(SetupInstallationTest, AShellThatCannotStartIsAFailureWithItsReason) {
    SetupInstallation::Config config;
    config.shell = home_.path(QStringLiteral("no-such-shell"));
    SetupInstallation installation(config);
    std::optional<SetupInstallResult> result;
    QObject::connect(&installation, &SetupInstallation::finished,
                     [&](const SetupInstallResult& r) { result = r; });
    installation.start();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(result->exitStatus, SetupInstallResult::notStarted);
    EXPECT_FALSE(result->output.isEmpty());
}

// Even a program that left the script's session, and shrugs off hang-ups and polite ends.
TEST_F(SetupInstallationTest, DestroyedWhileRunningItEndsTheScriptAndEverythingItStarted) {
    // Brew records its process number, then starts a shell in a new session that ignores HUP, TERM
    // and INT and records its own, then both sleep.
    writeBrew(test::shellWritesItsPid("\"$HOME/brew.pid\"") + "\nsetsid sh -c 'trap \"\" HUP TERM INT; " +
              test::shellWritesItsPid("\"$HOME/escaped.pid\"") + "; exec sleep 300' &\nsleep 300");
    auto installation = make();
    bool finished = false;
    QObject::connect(installation.get(), &SetupInstallation::finished, [&] { finished = true; });
    installation->start();
    const QStringList pidFiles{home_.path(QStringLiteral("brew.pid")),
                               home_.path(QStringLiteral("escaped.pid"))};
    // Both numbers must be written before the installation is destroyed, or there would be nothing
    // to follow.
    for (const QString& pidFile : pidFiles) {
        ASSERT_TRUE(test::waitUntil(
            [&] { return QFileInfo::exists(pidFile) && QFileInfo(pidFile).size() > 0; }, 10000));
    }
    // The guard kills whatever survives, so a failing run leaves no sleeps behind.
    const auto cleanup = qScopeGuard([&] { home_.killProcesses(pidFiles); });
    // Destroying the installation while it runs must end both processes and never emit finished.
    installation.reset();
    for (const QString& pidFile : pidFiles) {
        EXPECT_TRUE(test::waitUntil([&] { return home_.processEnded(pidFile); }, 20000))
            << pidFile.toStdString() << " outlived the installation";
    }
    test::spinEventLoop(100);
    EXPECT_FALSE(finished);
}

TEST(SetupInstallationScript, KeepsItsSectionsAndNeverElevatesOrPipesIntoAShell) {
    const QString& script = SetupInstallation::script;
    const qsizetype already = script.indexOf(QStringLiteral("# Already there?"));
    const qsizetype brew = script.indexOf(QStringLiteral("# Homebrew install"));
    const qsizetype direct = script.indexOf(QStringLiteral("# Direct binary fallback"));
    EXPECT_GE(already, 0);
    EXPECT_GT(brew, already);
    EXPECT_GT(direct, brew);
    EXPECT_FALSE(script.contains(QStringLiteral("sudo")));
    EXPECT_FALSE(script.contains(QStringLiteral("curl")));
    // No pipe character is allowed anywhere in the script.
    EXPECT_FALSE(script.contains(u'|'));
    EXPECT_TRUE(
        script.trimmed().endsWith(QStringLiteral("exit %1").arg(SetupInstallation::directDownloadStatus)));
    // The places travel as arguments, after the script.
    SetupInstallation::Config config;
    // Paths with a space and with $(...) check that places reach the shell verbatim as arguments.
    config.searchPaths = {QStringLiteral("/a b/yt-dlp"), QStringLiteral("/$(reboot)/yt-dlp")};
    const QStringList arguments = SetupInstallation(config).shellArguments();
    // The arguments start with -l, -c and the script, and the places follow from index 4 in order.
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"-l", "-c", script}));
    EXPECT_EQ(arguments.mid(4), config.searchPaths);
}

} // namespace
} // namespace vorlix
