#include "Vorlix/setup/SetupDetection.h"

#include "Vorlix/setup/SetupShellHome.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <optional>

namespace vorlix {
namespace {

using test::SetupShellHome;

TEST(SetupDetection, FindsYtDlpThroughTheLoginShellOrAnExecutableFileAtAPlace) {
    struct Case {
        const char* name;
        std::function<void(SetupShellHome&)> prepare;
        bool found;
    };
    std::vector<Case> cases = {
        {"nowhere", [](SetupShellHome&) {}, false},
        {"on the login shell's search path only",
         [](SetupShellHome& home) {
             SetupShellHome::writeTool(home.path(QStringLiteral("tools/yt-dlp")));
             home.setProfile("PATH=\"$PATH:$HOME/tools\"");
         },
         true},
        {"a directory at a place", [](SetupShellHome& home) { QDir().mkpath(home.places[2]); }, false},
        {"a file that cannot run at a place",
         [](SetupShellHome& home) { SetupShellHome::writeFile(home.places[1], "#!/bin/sh\n", false); },
         false},
        {"a profile that greets the user",
         [](SetupShellHome& home) { home.setProfile("echo 'Welcome back, performer!'"); }, false},
        {"a greeting before the shell's answer",
         [](SetupShellHome& home) {
             SetupShellHome::writeTool(home.path(QStringLiteral("tools/yt-dlp")));
             home.setProfile("echo 'Welcome back!'\nPATH=\"$PATH:$HOME/tools\"");
         },
         true},
        {"a profile that prints another program's path",
         [](SetupShellHome& home) { home.setProfile("echo /bin/sh"); }, false},
        {"a profile that reads from the terminal",
         [](SetupShellHome& home) {
             SetupShellHome::writeTool(home.path(QStringLiteral("tools/yt-dlp")));
             home.setProfile("read -r answer\nPATH=\"$PATH:$HOME/tools\"");
         },
         true},
    };
    for (int place = 0; place < 5; ++place) {
        cases.push_back({"at a place",
                         [place](SetupShellHome& home) { SetupShellHome::writeTool(home.places[place]); },
                         true});
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& row = cases[index];
        SCOPED_TRACE(testing::Message() << row.name << " (row " << index << ")");
        SetupShellHome home;
        row.prepare(home);
        EXPECT_EQ(home.detection().ytdlpIsInstalled(), row.found);
    }
}

TEST(SetupDetection, AShellThatCannotStartLeavesTheAnswerToThePlaces) {
    SetupShellHome home;
    SetupDetection detection = home.detection();
    detection.shell = home.path(QStringLiteral("no-such-shell"));
    EXPECT_FALSE(detection.ytdlpIsInstalled());
    SetupShellHome::writeTool(home.places[4]);
    EXPECT_EQ(detection.locate(), home.places[4]);
}

TEST(SetupDetection, AProfileThatHangsIsGivenUpAndEverythingItStartedEnds) {
    SetupShellHome home;
    const QString pidFile = home.path(QStringLiteral("sleep.pid"));
    // The profile's search path holds only the stub commands: a sleep not named by its path
    // would not be found, and the shell would end at once instead of hanging.
    home.setProfile("/bin/sh -c '" + test::shellWritesItsPid("\"$HOME/sleep.pid\"") +
                    "; exec /bin/sleep 300' &\nwait");
    SetupShellHome::writeTool(home.places[3]);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(home.detection(400).locate(), home.places[3]);
    // Given up after its own limit: waiting for the profile, or for the desk's usual 10 s,
    // takes at least those 10 s every time, which no pause of a busy machine comes near.
    EXPECT_LT(waited.elapsed(), 10000);
    EXPECT_TRUE(test::waitUntil([&] { return home.processEnded(pidFile); }, 20000))
        << "the profile's sleep outlived the shell";
}

TEST(SetupDetection, RunsAwayFromTheMainThreadAndAStoppedSearchNeverAnswers) {
    SetupShellHome home;
    SetupShellHome::writeTool(home.places[0]);
    std::optional<bool> answer;
    Qt::HANDLE answeredOn = nullptr;
    home.detection().start([&](bool found) {
        answer = found;
        answeredOn = QThread::currentThreadId();
    });
    EXPECT_FALSE(answer.has_value()) << "answered before the event loop ran";
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(answeredOn, QThread::currentThreadId());

    // What the profile starts ends with the stopped search, even a program that left the
    // shell's session and shrugs off hang-ups and polite ends.
    const QStringList pidFiles{home.path(QStringLiteral("sleep.pid")),
                               home.path(QStringLiteral("escaped.pid"))};
    // The profile's search path holds only the stub commands.
    home.setProfile("/bin/sh -c '" + test::shellWritesItsPid("\"$HOME/sleep.pid\"") +
                    "; exec /bin/sleep 300' &\n"
                    "/usr/bin/setsid /bin/sh -c 'trap \"\" HUP TERM INT; " +
                    test::shellWritesItsPid("\"$HOME/escaped.pid\"") +
                    "; exec /bin/sleep 300' &\n"
                    "wait");
    const auto cleanup = qScopeGuard([&] { SetupShellHome::killProcesses(pidFiles); });
    bool stoppedAnswered = false;
    const auto stop = home.detection(60000).start([&](bool) { stoppedAnswered = true; });
    // The shell makes a file before it writes the number: a stop between the two would
    // leave no number to follow.
    for (const QString& pidFile : pidFiles) {
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, 10000));
    }
    // The hanging search holds no thread of Qt's global pool, which Qt's painter borrows.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    stop();
    for (const QString& pidFile : pidFiles) {
        EXPECT_TRUE(test::waitUntil([&] { return home.processEnded(pidFile); }, 20000))
            << pidFile.toStdString() << " outlived the stopped search";
    }
    test::spinEventLoop(200);
    EXPECT_FALSE(stoppedAnswered);
}

TEST(SetupDetection, TheShellsAnswerIsItsLastLineNamingAnExecutableFile) {
    SetupShellHome home;
    const QString tool = home.places[0];
    SetupShellHome::writeTool(tool);
    const QByteArray path = tool.toUtf8();
    const struct {
        const char* name;
        int status;
        QByteArray output;
        QString answer;
    } cases[] = {
        {"plain answer", 0, path + "\n", tool},
        {"trailing blank lines", 0, "hello\n" + path + "\n\n  \n", tool},
        {"failed which", 1, path + "\n", {}},
        {"nothing", 0, "", {}},
        {"greeting last", 0, path + "\nbye\n", {}},
        {"relative path", 0, "usr/bin/yt-dlp\n", {}},
        {"a folder", 0, home.path(QStringLiteral("usr")).toUtf8() + "\n", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetupDetection::shellAnswer(row.status, row.output), row.answer);
    }
}

} // namespace
} // namespace vorlix
