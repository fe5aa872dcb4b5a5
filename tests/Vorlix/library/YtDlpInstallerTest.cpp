/*
 * Tests YtDlpInstaller, which gets yt-dlp onto the machine either through a brew found on its
 * configured search paths or by downloading a release asset, checking it against a SHA2-256SUMS
 * list and placing it at a target path. Each test gets a temporary home, a captured log for the
 * "vorlix.library" category and a LoopbackServer that serves a good release by default, so a test
 * only breaks what it is about. configure() must run before install(): it points the installer at
 * the test's paths, network manager, server and CPU architecture. install() starts the installer
 * and waits for its single finished signal. Failures are expected to log exactly one line, so the
 * log's line count is asserted throughout.
 */
#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/LoopbackServer.h"
#include "Vorlix/support/ManualClock.h"
#include "Vorlix/support/WriterInTheMiddle.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace vorlix {
namespace {

using test::LoopbackServer;
using test::sha256Hex;

// The fixture lays out bin_ and target_ like the default ~/.local/bin/yt-dlp, but under the
// temporary home, so no test touches the real one.
class YtDlpInstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = home_.filePath(QStringLiteral(".local/bin"));
        target_ = bin_ + QStringLiteral("/yt-dlp");
        serveRelease(server_);
        // The aarch64 asset is answered directly with 200, while the x86_64 one goes through a
        // redirect, so the arm test also covers a download without any redirect.
        server_.set(QStringLiteral("/releases/latest/yt-dlp_linux_aarch64"), {200, armBinary_, {}});
    }

    // The release as its host serves it: the checksum list, and a redirect to where the file lies.
    void serveRelease(LoopbackServer& server) const {
        // The checksum list is asked for before the executable;
        // InstallsTheCheckedReleaseExecutable asserts that order.
        server.set(QStringLiteral("/releases/latest/SHA2-256SUMS"), {200, checksums(), {}});
        // A 302 whose location is a bare path, which the installer must resolve against the same
        // server and follow.
        server.set(QStringLiteral("/releases/latest/yt-dlp_linux"), {302, {}, "/files/yt-dlp_linux"});
        server.set(QStringLiteral("/files/yt-dlp_linux"), {200, linuxBinary_, {}});
    }

    QByteArray checksums() const {
        // Entries for other assets surround the real ones, so checksumFor must pick by exact name;
        // the arm hash is upper case and carries the "*" binary marker, which the parser has to
        // accept as well.
        return sha256Hex("windows build") + "  yt-dlp.exe\n" + sha256Hex(linuxBinary_) + "  yt-dlp_linux\n" +
               sha256Hex(armBinary_).toUpper() + " *yt-dlp_linux_aarch64\n" + sha256Hex("macos") +
               "  yt-dlp_macos\n";
    }

    // finished is connected before start, so an early emission is not missed. The extra 50 ms spin
    // lets a second emission show up in finishedCount. The result is nullopt if finished never
    // came within timeoutMs.
    std::optional<bool> install(YtDlpInstaller& installer, int timeoutMs = 15000) {
        std::optional<bool> result;
        int finishedCount = 0;
        QObject::connect(&installer, &YtDlpInstaller::finished, [&](bool installed) {
            result = installed;
            ++finishedCount;
        });
        installer.start();
        EXPECT_TRUE(installer.isRunning());
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, timeoutMs));
        test::spinEventLoop(50);
        EXPECT_EQ(finishedCount, 1);
        EXPECT_FALSE(installer.isRunning());
        return result;
    }

    void configure(YtDlpInstaller& installer, const QString& architecture = QStringLiteral("x86_64")) {
        // The only brew path points at a file that does not exist, so every test installs by
        // download unless it sets a brew of its own.
        installer.setBrewSearchPaths({home_.filePath(QStringLiteral("no-brew/brew"))});
        installer.setTargetPath(target_);
        installer.setYtDlpSearchPaths(searchPaths());
        installer.setNetworkAccessManager(&network_);
        installer.setReleaseBaseUrl(QUrl(server_.base()));
        // "x86_64" selects the yt-dlp_linux asset; any other architecture passed in must map
        // through assetName.
        installer.setCpuArchitecture(architecture);
    }

    // The places of the test's home folder only: the system's own may hold a real yt-dlp.
    QStringList searchPaths() const {
        // linuxbrewYtDlp() relies on this order: target_ first, the linuxbrew place second.
        return {target_, home_.filePath(QStringLiteral(".linuxbrew/bin/yt-dlp"))};
    }
    QString linuxbrewYtDlp() const { return searchPaths()[1]; }

    QStringList filesInBin() const {
        // Hidden and system entries are listed too, so a leftover temporary file in bin_ shows up
        // even if its name starts with a dot.
        return QDir(bin_).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QString writeBrew(const QByteArray& script) {
        const QString path = home_.filePath(QStringLiteral("brew-bin/brew"));
        EXPECT_TRUE(test::writeExecutable(path, script));
        return path;
    }

    // Tests compare exact line counts and contents, so any extra warning in this category fails
    // them.
    test::LogCapture log_{"vorlix.library"};
    QTemporaryDir home_;
    QString bin_;
    QString target_;
    QNetworkAccessManager network_;
    LoopbackServer server_;
    // "\x7f" stands apart from "ELF" because E and F are hex digits that the escape would
    // otherwise swallow. Each piece is 28 bytes, so the executable is 5000 × 28 = 140000 bytes.
    const QByteArray linuxBinary_ = QByteArray("\x7f"
                                               "ELF fake yt-dlp for x86_64\n")
                                        .repeated(5000);
    // 29 bytes × 300 = 8700 bytes; this is far smaller than the x86_64 executable, and the
    // size-limit test relies on that.
    const QByteArray armBinary_ = QByteArray("\x7f"
                                             "ELF fake yt-dlp for aarch64\n")
                                      .repeated(300);
};

// What an installation killed while it downloaded left beside the tool goes with the next one; a
// user's own copy of the tool stays.
TEST_F(YtDlpInstallerTest, InstallsTheCheckedReleaseExecutable) {
    ASSERT_TRUE(QDir().mkpath(bin_));
    QFile backup(bin_ + QStringLiteral("/yt-dlp.backup"));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    // An empty file with the tool's name plus ".backup" stands for the user's own copy, which must
    // survive the installation.
    backup.close();
    {
        // A helper starts replacing target_ with 1 << 20 bytes and is killed once it is writing;
        // whatever it leaves in bin_ is the second of the two entries asserted below.
        test::WriterInTheMiddle killed({QStringLiteral("replace"), target_, QString::number(1 << 20)});
        ASSERT_TRUE(killed.writing());
        killed.kill();
    }
    ASSERT_EQ(filesInBin().size(), 2);
    YtDlpInstaller installer;
    configure(installer);
    // After this install only the tool and the backup may remain, so the leftover from the killed
    // writer must have been removed.
    EXPECT_EQ(install(installer), true);
    QFile installed(target_);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), linuxBinary_);
    struct stat status {};
    // stat follows a symlink, so S_ISREG only fails here for something that is not a regular file
    // underneath.
    ASSERT_EQ(::stat(QFile::encodeName(target_).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so the mode must be exactly
    // rwxr-xr-x, with none of those bits set.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(filesInBin(), (QStringList{"yt-dlp", "yt-dlp.backup"}));
    EXPECT_EQ(server_.requests(), (QStringList{"/releases/latest/SHA2-256SUMS",
                                               "/releases/latest/yt-dlp_linux", "/files/yt-dlp_linux"}));
    // A successful download logs nothing at all.
    EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join(u'\n').toStdString();
}

TEST_F(YtDlpInstallerTest, TakesTheArmExecutableOnArm) {
    for (const char* architecture : {"arm64", "aarch64"}) {
        // Removing the file first means the content checked afterwards can only come from this
        // iteration's install.
        QFile::remove(target_);
        YtDlpInstaller installer;
        configure(installer, QString::fromLatin1(architecture));
        EXPECT_EQ(install(installer), true);
        QFile installed(target_);
        ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
        EXPECT_EQ(installed.readAll(), armBinary_);
    }
    EXPECT_EQ(YtDlpInstaller::assetName(QStringLiteral("x86_64")), QStringLiteral("yt-dlp_linux"));
    // Every architecture that is not arm, i386 included, falls to the plain Linux asset.
    EXPECT_EQ(YtDlpInstaller::assetName(QStringLiteral("i386")), QStringLiteral("yt-dlp_linux"));
    EXPECT_EQ(YtDlpInstaller::assetName(QStringLiteral("arm64")), QStringLiteral("yt-dlp_linux_aarch64"));
}

TEST_F(YtDlpInstallerTest, LeavesNothingBehindWhenTheDownloadFails) {
    struct Case {
        const char* name;
        std::function<void(LoopbackServer&)> breakServer;
    };
    const Case cases[] = {
        {"wrong checksum",
         [](LoopbackServer& server) {
             // The body's hash is not the one the list gives, so the installer must reject the
             // file before it becomes executable.
             server.set("/files/yt-dlp_linux", {200, "#!/bin/sh\nrm -rf ~\n", {}});
         }},
        {"error page with status 200",
         [](LoopbackServer& server) {
             // The status is fine, so only the checksum can catch a page that is not the
             // executable.
             server.set("/files/yt-dlp_linux", {200, "<html><body>Rate limited</body></html>", {}});
         }},
        {"server error",
         [](LoopbackServer& server) {
             server.set("/files/yt-dlp_linux", {500, "oops", {}});
         }},
        {"missing executable", [](LoopbackServer& server) { server.remove("/files/yt-dlp_linux"); }},
        {"redirect loop",
         [](LoopbackServer& server) {
             // The path redirects to itself, so only the redirect limit can end this case.
             server.set("/files/yt-dlp_linux", {302, {}, "/files/yt-dlp_linux"});
         }},
        {"redirect to a local file",
         [](LoopbackServer& server) {
             // A redirect to a non-HTTP scheme must fail rather than read a local file.
             server.set("/files/yt-dlp_linux", {302, {}, "file:///etc/passwd"});
         }},
        {"redirect without a place",
         [](LoopbackServer& server) {
             // A 302 without a location leaves nowhere to go.
             server.set("/files/yt-dlp_linux", {302, {}, {}});
         }},
        {"missing checksum list",
         [](LoopbackServer& server) { server.remove("/releases/latest/SHA2-256SUMS"); }},
        {"checksum list without the asset",
         [](LoopbackServer& server) {
             // The list names only the macOS asset, so checksumFor finds nothing for yt-dlp_linux
             // and nothing is downloaded as valid.
             server.set("/releases/latest/SHA2-256SUMS", {200, sha256Hex("x") + "  yt-dlp_macos\n", {}});
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackServer server;
        // Each case gets a fresh server with a good release, then breaks one thing in it;
        // setReleaseBaseUrl below points the installer there instead of at server_.
        serveRelease(server);
        row.breakServer(server);
        log_.clear();
        YtDlpInstaller installer;
        configure(installer);
        installer.setReleaseBaseUrl(QUrl(server.base()));
        EXPECT_EQ(install(installer), false);
        EXPECT_FALSE(QFileInfo::exists(target_));
        // An empty bin_ shows that no temporary file was left behind.
        EXPECT_EQ(filesInBin(), QStringList());
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Binary download failed: ")))
            << log_.lines()[0].toStdString();
    }
}

// A redirect is followed from plain HTTP up to HTTPS and within HTTPS, never from HTTPS down to
// plain HTTP, whose answer anyone on the way could change; and each file through ten redirects at
// most.
TEST_F(YtDlpInstallerTest, RedirectsAreFollowedTenTimesAtMostAndNeverFromHttpsToPlainHttp) {
    using Scheme = LoopbackServer::Scheme;
    struct Case {
        const char* what;
        Scheme release;
        Scheme file;
        int listRedirects;
        int fileRedirects;
        // With listRedirects at 0 the list is served directly instead of through redirects.
        const char* failure; // none: installed
    };
    const Case cases[] = {
        {"from HTTPS to plain HTTP", Scheme::https, Scheme::http, 0, 1,
         "Redirect from HTTPS to plain HTTP refused: http://127.0.0.1:"},
        {"within HTTPS", Scheme::https, Scheme::https, 0, 1, nullptr},
        {"from plain HTTP up to HTTPS", Scheme::http, Scheme::https, 0, 1, nullptr},
        {"each file through exactly ten", Scheme::http, Scheme::http, 10, 10, nullptr},
        {"the executable through eleven", Scheme::http, Scheme::http, 10, 11, "Too many redirects for "},
    };
    // Lets network_ accept the loopback servers' certificate, so the HTTPS rows can connect at
    // all.
    LoopbackServer::acceptsLoopbackCertificate(network_);
    // `redirects` hops on `server` from `path` to `location`.
    const auto redirect = [](LoopbackServer& server, const QString& path, const QString& location,
                             int redirects) {
        // Each hop gets its own path, so the redirects form a chain rather than a loop. With
        // redirects = 3 and path /p, the chain is /p → /hop/1/p → /hop/2/p → location: three 302s.
        // With redirects = 1, path goes straight to location.
        QString from = path;
        for (int hop = 1; hop < redirects; ++hop) {
            const QString next = QStringLiteral("/hop/%1%2").arg(hop).arg(path);
            server.set(from, {302, {}, next.toLatin1()});
            from = next;
        }
        server.set(from, {302, {}, location.toLatin1()});
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        LoopbackServer release(row.release);
        LoopbackServer file(row.file);
        const QString list = QStringLiteral("/releases/latest/SHA2-256SUMS");
        if (row.listRedirects > 0) {
            release.set(QStringLiteral("/files/SHA2-256SUMS"), {200, checksums(), {}});
            redirect(release, list, QStringLiteral("/files/SHA2-256SUMS"), row.listRedirects);
        } else {
            release.set(list, {200, checksums(), {}});
        }
        file.set(QStringLiteral("/files/yt-dlp_linux"), {200, linuxBinary_, {}});
        // The asset's last redirect points at the other server's full address, which is where a
        // change of scheme happens.
        redirect(release, QStringLiteral("/releases/latest/yt-dlp_linux"),
                 file.origin() + QStringLiteral("/files/yt-dlp_linux"), row.fileRedirects);
        QFile::remove(target_);
        log_.clear();
        YtDlpInstaller installer;
        configure(installer);
        installer.setReleaseBaseUrl(QUrl(release.base()));
        const std::optional<bool> installed = install(installer);
        if (row.failure == nullptr) {
            EXPECT_EQ(installed, true) << log_.lines().join(u'\n').toStdString();
            QFile executable(target_);
            ASSERT_TRUE(executable.open(QIODevice::ReadOnly));
            EXPECT_EQ(executable.readAll(), linuxBinary_);
            // On success the file server was asked exactly once, at the end of the chain.
            EXPECT_EQ(file.requests(), QStringList{"/files/yt-dlp_linux"});
            continue;
        }
        EXPECT_EQ(installed, false);
        EXPECT_FALSE(QFileInfo::exists(target_));
        EXPECT_EQ(filesInBin(), QStringList());
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Binary download failed: ") +
                                               QLatin1String(row.failure)))
            << log_.lines()[0].toStdString();
        // Nothing was asked where the refused redirect pointed.
        EXPECT_EQ(file.requests(), QStringList());
        // Every hop of both chains is a request to the release server. For the eleven-redirect row
        // that is 10 hops plus the list itself (11), then 11 hops for the executable, giving 22
        // requests; the twelfth location is never fetched.
        EXPECT_EQ(release.requests().size(), row.listRedirects + 1 + row.fileRedirects);
    }
}

TEST_F(YtDlpInstallerTest, EndlessAnswersAreCutShortWhileTheyArrive) {
    // 17 bytes repeated 4096 times gives 69632 bytes per piece. Going by the case names, the
    // server keeps sending pieces after the last flag, so only the installer can end the transfer.
    const QByteArray piece = QByteArray("0123456789abcdef ").repeated(4096);
    struct Case {
        const char* name;
        const char* path;
        LoopbackServer::Response response;
        const char* failure;
    };
    // For an error status the reason is the status, not the size: the installer stops on the
    // status rather than reading the body through to the end.
    const Case cases[] = {
        {"endless checksum list",
         "/releases/latest/SHA2-256SUMS",
         {200, piece, {}, true},
         "The checksum list is too large."},
        {"endless error page instead of the list",
         "/releases/latest/SHA2-256SUMS",
         {503, piece, {}, true},
         "HTTP status 503"},
        {"endless error page instead of the executable",
         "/files/yt-dlp_linux",
         {500, piece, {}, true},
         "HTTP status 500"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackServer server;
        serveRelease(server);
        server.set(QString::fromLatin1(row.path), row.response);
        log_.clear();
        YtDlpInstaller installer;
        configure(installer);
        installer.setReleaseBaseUrl(QUrl(server.base()));
        EXPECT_EQ(install(installer, 10000), false);
        EXPECT_FALSE(QFileInfo::exists(target_));
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Binary download failed: ") +
                                               QString::fromLatin1(row.failure)))
            << log_.lines()[0].toStdString();
        // The transfer stopped near the limit, not after everything the server would send.
        // The installer hung up instead of reading on.
        EXPECT_GT(server.streamedBytes(), 0);
        // Closed connections show that the installer hung up rather than leaving the socket to
        // drain.
        EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; }, 5000));
    }
}

// A server that goes silent, or drips a byte now and then, cannot hold an installation: a
// transfer that brings less than kStallBytes in kStallSeconds is given up with a plain reason.
// A slow but steady one is waited for, however long it takes.
TEST_F(YtDlpInstallerTest, AStalledDownloadIsGivenUpOnTheClockGiven) {
    struct Case {
        const char* what;
        qint64 bytesPerSecond;
        bool installs;
    };
    const Case cases[] = {
        {"silent", 0, false}, {"a byte a second", 1, false}, {"2 KiB a second", 2048, true}};
    // 48 s at 2 KiB a second: longer than one stall limit.
    const QByteArray binary = QByteArray("slow yt-dlp ").repeated(8192);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        LoopbackServer server;
        server.set(QStringLiteral("/releases/latest/SHA2-256SUMS"),
                   {200, sha256Hex(binary) + "  yt-dlp_linux\n", {}});
        server.set(QStringLiteral("/releases/latest/yt-dlp_linux"), {200, binary, {}, false, true});
        // The stall timer runs on a manual clock, so thirty seconds of stall pass in a few hundred
        // milliseconds of real time.
        test::ManualClock clock;
        std::unique_ptr<DeskTimer> timer = clock.makeTimer();
        YtDlpInstaller installer;
        configure(installer);
        installer.setReleaseBaseUrl(QUrl(server.base()));
        // The installer arms the stall check through this hook and calls it with an empty callback
        // to stop it; both go to the one timer built from the manual clock.
        installer.setStallTimer([&timer](double seconds, std::function<void()> fire) {
            if (fire) {
                timer->start(intervalOfSeconds(seconds), false, std::move(fire));
            } else {
                timer->stop();
            }
        });
        std::optional<bool> result;
        QStringList lines;
        QObject::connect(&installer, &YtDlpInstaller::finished, [&](bool installed) { result = installed; });
        QObject::connect(&installer, &YtDlpInstaller::progress, [&](const QString& line) { lines << line; });
        log_.clear();
        installer.start();
        // The clock only starts moving once the executable is asked for, so the stall count covers
        // that transfer alone.
        ASSERT_TRUE(test::waitUntil(
            [&] { return server.requests().contains(QStringLiteral("/releases/latest/yt-dlp_linux")); },
            10000));
        test::spinEventLoop(50);
        int seconds = 0;
        // Each simulated second lets the server send its share, lets the bytes arrive, advances
        // the clock and then lets a fired stall callback run. The 80-second cap lies well past the
        // 48 s the slow case needs.
        while (!result && seconds < 80) {
            server.release(row.bytesPerSecond);
            test::spinEventLoop(20);
            clock.advance(1.0);
            ++seconds;
            test::spinEventLoop(5);
        }
        ASSERT_TRUE(result.has_value()) << "still waiting after " << seconds << " s";
        EXPECT_EQ(*result, row.installs);
        if (row.installs) {
            // More than 40 seconds shows that the steady transfer outlasted one 30-second window
            // without being given up.
            EXPECT_GT(seconds, 40);
            continue;
        }
        // Both stalled cases end on exactly the thirtieth tick, the first full window.
        EXPECT_EQ(seconds, 30);
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_EQ(log_.lines()[0],
                  QStringLiteral("Binary download failed: The download stalled: less than 16 KiB "
                                 "arrived in 30 seconds."));
        // The progress signal's last line carries the stall too, not just the log.
        EXPECT_TRUE(lines.last().contains(QStringLiteral("stalled"))) << lines.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(target_));
        EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; }, 5000));
    }
}

TEST_F(YtDlpInstallerTest, AFailedDownloadKeepsAnEarlierInstall) {
    QDir().mkpath(bin_);
    QFile earlier(target_);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier yt-dlp");
    earlier.close();
    // The tampered body fails the checksum, which must happen before the earlier tool is touched.
    server_.set("/files/yt-dlp_linux", {200, "tampered", {}});
    YtDlpInstaller installer;
    configure(installer);
    EXPECT_EQ(install(installer), false);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier yt-dlp"));
    // Only the earlier file remains: no temporary file beside it.
    EXPECT_EQ(filesInBin(), QStringList{"yt-dlp"});
}

// An executable that cannot be written for want of room (a file-size limit stands in for a full
// disk), whether at its first byte or its last, or that is whole but cannot take the earlier
// one's place at the last step (the rename fails: the name is held by a mount, which only root
// can make), fails the installation with the system's reason and leaves an earlier install as it
// was.
TEST_F(YtDlpInstallerTest, AnExecutableThatCannotBeWrittenFailsTheInstallationAndKeepsTheEarlierOne) {
    // 140000 bytes, so the limits below are 0, 70000 and 139999. The arm row's limit is 8700 − 1 =
    // 8699.
    const auto size = static_cast<rlim_t>(linuxBinary_.size());
    struct Case {
        const char* what;
        const char* architecture;
        std::optional<rlim_t> limit; // none: the earlier install's name is held
        bool earlier;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing fits", "x86_64", 0, false, "File too large"},
        {"a limit midway, over an earlier install", "x86_64", size / 2, true, "File too large"},
        {"a limit at the last byte", "x86_64", size - 1, false, "File too large"},
        // The arm executable is small enough to sit whole in a write buffer until the end.
        {"a small executable cut at its last byte, over an earlier install", "aarch64",
         static_cast<rlim_t>(armBinary_.size()) - 1, true, "File too large"},
        {"a rename into place that fails, over an earlier install", "x86_64", std::nullopt, true,
         "Device or resource busy"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The rename row needs ReadOnlyFolder, whose mount only root can make, so it is skipped
        // for other users.
        if (!row.limit && ::geteuid() != 0) {
            continue;
        }
        // Each row starts from an empty bin_, with an earlier install only where the row asks for
        // one.
        QDir(bin_).removeRecursively();
        if (row.earlier) {
            ASSERT_TRUE(test::writeExecutable(target_, "earlier yt-dlp"));
        }
        log_.clear();
        YtDlpInstaller installer;
        configure(installer, QString::fromLatin1(row.architecture));
        std::optional<bool> installed;
        {
            // The limit and the mount end with this block, before the assertions below read the
            // files.
            std::optional<test::FileSizeLimit> limit;
            // Read-only besides, so that nothing can write into the earlier file in place either.
            std::optional<test::ReadOnlyFolder> held;
            if (row.limit) {
                limit.emplace(*row.limit);
                ASSERT_TRUE(limit->active());
            } else {
                held.emplace(target_);
                ASSERT_TRUE(held->active());
            }
            installed = install(installer);
        }
        // The reason joins the target path with the system's error text. failure() prefixes it
        // with "Download failed: ", while the log line uses "Binary download failed: ".
        const QString reason =
            target_ + QStringLiteral(" could not be written: ") + QLatin1String(row.reason);
        EXPECT_EQ(installed, false);
        EXPECT_EQ(installer.failure(), QStringLiteral("Download failed: ") + reason);
        EXPECT_EQ(log_.lines(), QStringList{QStringLiteral("Binary download failed: ") + reason});
        if (row.earlier) {
            QFile earlier(target_);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), QByteArray("earlier yt-dlp"));
            EXPECT_EQ(filesInBin(), QStringList{"yt-dlp"});
        } else {
            EXPECT_EQ(filesInBin(), QStringList());
        }
    }
}

TEST_F(YtDlpInstallerTest, ReportsANetworkError) {
    // Listening and then closing yields a local port where the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    YtDlpInstaller installer;
    configure(installer);
    installer.setReleaseBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/releases").arg(port)));
    EXPECT_EQ(install(installer), false);
    // A download that fails before any byte arrives does not even create the bin folder.
    EXPECT_FALSE(QFileInfo::exists(bin_));
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Binary download failed: ")));
}

TEST_F(YtDlpInstallerTest, UsesHomebrewWithoutBlockingTheEventLoop) {
    const QString arguments = home_.filePath(QStringLiteral("brew-arguments"));
    // The prefix is the folder of the second search path, so the resolver will find what this brew
    // writes there.
    const QByteArray prefix = QFile::encodeName(QFileInfo(linuxbrewYtDlp()).absolutePath());
    // brew reads its input first, as one that asks a question would: it gets the end at once.
    const QString brew = writeBrew("#!/bin/sh\ntimeout 5 cat > /dev/null || exit 1\necho \"$@\" > '" +
                                   QFile::encodeName(arguments) + "'\nsleep 0.5\nmkdir -p '" + prefix +
                                   "'\nprintf '#!/bin/sh\\n' > '" + prefix + "/yt-dlp'\nchmod 755 '" +
                                   prefix + "/yt-dlp'\nexit 0\n");
    YtDlpInstaller installer;
    configure(installer);
    // The first brew path does not exist, so the installer has to move on to the next one.
    installer.setBrewSearchPaths({home_.filePath(QStringLiteral("missing/brew")), brew});
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    // Ideally 25 ticks fit into brew's half-second sleep; 10 or more can only come if the event
    // loop kept turning while brew ran.
    clock.start(20);
    EXPECT_EQ(install(installer), true);
    // The timer kept firing while brew ran for half a second.
    EXPECT_GE(ticks, 10);
    QFile recorded(arguments);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("install yt-dlp\n"));
    EXPECT_TRUE(server_.requests().isEmpty());
    // brew succeeded, so nothing was downloaded to target_ and the resolver falls through to the
    // linuxbrew copy.
    EXPECT_FALSE(QFileInfo::exists(target_));
    EXPECT_EQ(resolveYtDlp(searchPaths()), linuxbrewYtDlp());
}

TEST_F(YtDlpInstallerTest, HomebrewCountsOnlyWhenTheResolverThenFindsTheTool) {
    // brew says it installed yt-dlp but put it nowhere the desk looks: the download runs.
    const QString brew = writeBrew("#!/bin/sh\nexit 0\n");
    {
        YtDlpInstaller installer;
        configure(installer);
        installer.setBrewSearchPaths({brew});
        EXPECT_EQ(install(installer), true);
        EXPECT_EQ(resolveYtDlp(searchPaths()), target_);
        // Three requests are the list, the redirect and the file: the full download after brew
        // fell short.
        EXPECT_EQ(server_.requests().size(), 3);
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Homebrew install failed: ")));
    }
    QFile::remove(target_);
    log_.clear();
    {
        // ... and when that fails too, the installation failed.
        YtDlpInstaller installer;
        configure(installer);
        installer.setBrewSearchPaths({brew});
        // Every path under "/nowhere" is unknown to the server, so the download fails too and no
        // tool is found.
        installer.setReleaseBaseUrl(QUrl(server_.base() + QStringLiteral("/nowhere")));
        EXPECT_EQ(install(installer), false);
        EXPECT_EQ(resolveYtDlp(searchPaths()), QString());
    }
    // A download that lands outside the resolver's places is no installation either.
    YtDlpInstaller installer;
    configure(installer);
    // The download lands at target_, which is not among these search paths, so the resolver finds
    // nothing and the install counts as failed.
    installer.setYtDlpSearchPaths({linuxbrewYtDlp()});
    EXPECT_EQ(install(installer), false);
}

TEST_F(YtDlpInstallerTest, FallsBackToTheDownloadWhenHomebrewFails) {
    {
        YtDlpInstaller installer;
        configure(installer);
        // A brew that runs and exits 1 is not logged, whereas one that cannot start is; see the
        // second block.
        installer.setBrewSearchPaths({writeBrew("#!/bin/sh\nexit 1\n")});
        EXPECT_EQ(install(installer), true);
        EXPECT_TRUE(QFileInfo(target_).isExecutable());
        EXPECT_TRUE(log_.lines().isEmpty());
    }
    QFile::remove(target_);
    {
        // A brew whose interpreter is missing cannot start.
        YtDlpInstaller installer;
        configure(installer);
        installer.setBrewSearchPaths({writeBrew("#!/nonexistent/interpreter\n")});
        EXPECT_EQ(install(installer), true);
        EXPECT_TRUE(QFileInfo(target_).isExecutable());
        ASSERT_EQ(log_.lines().size(), 1);
        EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Homebrew install failed: ")));
    }
}

// Giving up an installation (the desk closing) ends brew and everything it started, even a
// program that left brew's session and shrugs off hang-ups and polite ends.
TEST_F(YtDlpInstallerTest, DestroyedWhileHomebrewRunsItEndsEverythingBrewStarted) {
    const QString brewPid = home_.filePath(QStringLiteral("brew.pid"));
    const QString escapedPid = home_.filePath(QStringLiteral("escaped.pid"));
    // brew records its PID, then starts a program in a new session that ignores HUP, TERM and INT
    // and records its own PID, and finally sleeps. The second program is out of brew's process
    // group.
    const QString brew =
        writeBrew("#!/bin/sh\n" + test::shellWritesItsPid("'" + QFile::encodeName(brewPid) + "'") +
                  "\nsetsid sh -c 'trap \"\" HUP TERM INT; " + test::shellWritesItsPid("\"$0\"") +
                  "; exec sleep 300' '" + QFile::encodeName(escapedPid) + "' &\nsleep 300\n");
    const auto pidOf = [](const QString& file) {
        QFile pid(file);
        // A missing or unreadable file gives 0, which the wait treats as not there yet.
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
    };
    auto installer = std::make_unique<YtDlpInstaller>();
    configure(*installer);
    installer->setBrewSearchPaths({brew});
    installer->start();
    ASSERT_TRUE(test::waitUntil([&] { return pidOf(brewPid) > 0 && pidOf(escapedPid) > 0; }, 10000));
    const QList<qint64> pids{pidOf(brewPid), pidOf(escapedPid)};
    // Whatever the outcome, both processes are sent SIGKILL when the test ends, so a failing run
    // leaves no five-minute sleepers behind.
    const auto cleanup = qScopeGuard([&] {
        for (const qint64 pid : pids) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    });
    // Destroying the installer while brew runs must end both, the escaped program included, each
    // within half a second.
    installer.reset();
    // Going, it has ended them; what it killed with a guard that did not answer goes within half a
    // second.
    for (const qint64 pid : pids) {
        EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(pid); }, 500))
            << "process " << pid << " outlived the installation";
    }
}

TEST(YtDlpInstallerSettings, DefaultsAndTheReleaseAddressSetting) {
    // Test mode sends QSettings to a test location, so the user's real settings are neither read
    // nor changed.
    QStandardPaths::setTestModeEnabled(true);
    QSettings settings(QStringLiteral("Vorlix"), QStringLiteral("Vorlix"));
    // With the key absent, the built-in release address is used.
    settings.remove(QLatin1String(YtDlpInstaller::kReleaseBaseUrlKey));
    EXPECT_EQ(YtDlpInstaller::configuredReleaseBaseUrl(),
              QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest/download")));
    settings.setValue(QLatin1String(YtDlpInstaller::kReleaseBaseUrlKey),
                      QStringLiteral("http://127.0.0.1:8080/mirror"));
    // sync writes the value out before configuredReleaseBaseUrl reads it through its own settings
    // object.
    settings.sync();
    EXPECT_EQ(YtDlpInstaller::configuredReleaseBaseUrl(),
              QUrl(QStringLiteral("http://127.0.0.1:8080/mirror")));
    settings.remove(QLatin1String(YtDlpInstaller::kReleaseBaseUrlKey));
    QStandardPaths::setTestModeEnabled(false);

    EXPECT_EQ(YtDlpInstaller::defaultTargetPath(), QDir::homePath() + QStringLiteral("/.local/bin/yt-dlp"));
    const QStringList brews = YtDlpInstaller::defaultBrewSearchPaths();
    ASSERT_GE(brews.size(), 2);
    // Only the last two brew places are fixed; any before them are not checked here.
    EXPECT_EQ(brews.mid(brews.size() - 2), (QStringList{"/home/linuxbrew/.linuxbrew/bin/brew",
                                                        QDir::homePath() + "/.linuxbrew/bin/brew"}));
    EXPECT_EQ(QString::fromUtf8(YtDlpInstaller::kInstallingStatus), QStringLiteral("📦 Installing yt-dlp..."));
    EXPECT_EQ(QString::fromUtf8(YtDlpInstaller::kInstalledStatus),
              QStringLiteral("✅ yt-dlp installed! You can now download."));
    EXPECT_EQ(QString::fromUtf8(YtDlpInstaller::kFailedStatus), QStringLiteral("❌ Auto-install failed"));

    const QByteArray list =
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  yt-dlp_linux_aarch64\n"
        "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210 *yt-dlp_linux\n"
        "nothex0000000000000000000000000000000000000000000000000000000000  yt-dlp\n";
    // The upper-case hash comes back in lower case, and the "*" binary marker is skipped.
    EXPECT_EQ(YtDlpInstaller::checksumFor(list, QStringLiteral("yt-dlp_linux")),
              QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"));
    // A hash with non-hex characters counts as none, and "yt-dlp" does not match the longer names
    // in the list.
    EXPECT_EQ(YtDlpInstaller::checksumFor(list, QStringLiteral("yt-dlp")), QString());
    // A prefix of a listed name matches nothing: names are compared whole.
    EXPECT_EQ(YtDlpInstaller::checksumFor(list, QStringLiteral("yt-dlp_linux_aarch")), QString());
}

} // namespace
} // namespace vorlix
