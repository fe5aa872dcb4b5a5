// The guard the desk's outside programs run under: the program gets what it was given, the
// desk learns how it ended, and nothing it started is left running.
#include "Vorlix/library/ToolGuard.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

struct Ended {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray output;
    std::optional<QString> launchFailure;
};

Ended runGuarded(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 const QString& folder = {}) {
    QProcess process;
    ToolGuard guard;
    guard.prepare(process, program, arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    guard.start(process);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitStatus(), process.exitCode(), process.readAllStandardOutput(), guard.launchFailure()};
}

TEST(ToolGuard, PassesOnHowTheProgramEnded) {
    const struct {
        const char* script;
        QProcess::ExitStatus exitStatus;
        int exitCode;
    } rows[] = {
        {"exit 0", QProcess::NormalExit, 0},
        {"exit 7", QProcess::NormalExit, 7},
        {"exit 127", QProcess::NormalExit, 127},
        {"kill -TERM $$", QProcess::CrashExit, SIGTERM},
        {"kill -KILL $$", QProcess::CrashExit, SIGKILL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        const Ended ended =
            runGuarded(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(row.script)});
        EXPECT_EQ(ended.exitStatus, row.exitStatus);
        EXPECT_EQ(ended.exitCode, row.exitCode);
        EXPECT_FALSE(ended.launchFailure.has_value());
    }
}

TEST(ToolGuard, TheProgramGetsItsArgumentsEnvironmentAndFolderAndNothingElse) {
    const Ended arguments =
        runGuarded(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\""), QStringLiteral("sh"),
                    QStringLiteral("a"), QStringLiteral("b c"), QString()});
    EXPECT_EQ(arguments.output, "a|b c||");

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    EXPECT_EQ(runGuarded(QStringLiteral("/usr/bin/env"), {}, environment).output, "ONLY=this\n");

    QTemporaryDir folder;
    EXPECT_EQ(
        runGuarded(QStringLiteral("/bin/pwd"), {}, QProcessEnvironment::systemEnvironment(), folder.path())
            .output.trimmed(),
        QDir(folder.path()).canonicalPath().toUtf8());

    // The guard's report is not among the program's open files: it has those a program started
    // without the guard has.
    QProcess unguarded;
    unguarded.setStandardInputFile(QProcess::nullDevice());
    unguarded.start(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")});
    ASSERT_TRUE(unguarded.waitForFinished(20000));
    EXPECT_EQ(runGuarded(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")}).output,
              unguarded.readAllStandardOutput());
}

TEST(ToolGuard, AProgramThatCannotStartIsALaunchFailure) {
    QTemporaryDir folder;
    const Ended missing = runGuarded(folder.filePath(QStringLiteral("missing")), {});
    EXPECT_EQ(missing.launchFailure, QStringLiteral("execve: No such file or directory"));

    const QString plain = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(test::writeExecutable(plain));
    ASSERT_TRUE(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(runGuarded(plain, {}).launchFailure, QStringLiteral("execve: Permission denied"));
}

// A program that starts one program of its own that stays its child and one that leaves its
// session and group at once, both deaf to polite signals; then it waits, or ends with status 3.
// Everything of it carries the mark among its arguments.
class Descendants {
  public:
    Descendants() : mark_(QUuid::createUuid().toString(QUuid::WithoutBraces)) { cleanup_.mark = mark_; }

    QStringList arguments(const char* then) const {
        return {QStringLiteral("-c"), QString::fromLatin1(kScript), folder_.path(), QString::fromLatin1(then),
                mark_};
    }
    bool inPlace() const {
        return test::waitUntil(
            [&] {
                return QDir(folder_.path()).entryList({QStringLiteral("*.ready")}, QDir::Files).size() == 2;
            },
            20000);
    }
    QList<qint64> living() const { return test::processesMarked(mark_); }
    bool allEnded() const {
        return test::waitUntil([&] { return living().isEmpty(); }, 10000);
    }

  private:
    static constexpr const char* kScript = R"(
import os, signal, sys, time
folder, then = sys.argv[1], sys.argv[2]
def stay(name):
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, signal.SIG_IGN)
    open(os.path.join(folder, name + ".ready"), "w").close()
    while True:
        time.sleep(1)
if os.fork() == 0:
    stay("child")
if os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        stay("escaped")
    os._exit(0)
while len([name for name in os.listdir(folder) if name.endswith(".ready")]) < 2:
    time.sleep(0.01)
if then == "exit":
    sys.exit(3)
while True:
    time.sleep(1)
)";

    QTemporaryDir folder_;
    QString mark_;
    test::MarkedProcessesEnded cleanup_;
};

TEST(ToolGuard, EndingItEndsEverythingTheProgramStarted) {
    const Descendants descendants;
    QProcess process;
    ToolGuard guard;
    guard.prepare(process, QStringLiteral("/usr/bin/python3"), descendants.arguments("wait"));
    guard.start(process);
    ASSERT_TRUE(descendants.inPlace());
    // The mark finds them: the program and its two at least.
    ASSERT_GE(descendants.living().size(), 3);
    ToolGuard::end(process);
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

TEST(ToolGuard, WhatTheProgramLeavesRunningEndsWithIt) {
    const Descendants descendants;
    const Ended ended = runGuarded(QStringLiteral("/usr/bin/python3"), descendants.arguments("exit"));
    EXPECT_EQ(ended.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

} // namespace
} // namespace vorlix
