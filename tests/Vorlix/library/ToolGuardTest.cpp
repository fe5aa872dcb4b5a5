// The guard the desk's outside programs run under: the program gets what it was given, the
// desk learns how it ended, and nothing it started is left running. Each behaviour holds for a
// desk run by the test's user, by an unprivileged user (who needs a user namespace of its own
// for the PID namespace) and on a system that refuses namespaces.
#include "Vorlix/library/ToolGuard.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix {
namespace {

// The signals a "SigIgn:" line of /proc/<pid>/status says are ignored, but for the two below
// SIGRTMIN that the C library keeps for itself: no program can set those through it, and a
// desk started by make has them ignored.
QList<int> ignoredSignals(const QByteArray& statusLine) {
    bool isNumber = false;
    const qulonglong mask = statusLine.mid(statusLine.indexOf(':') + 1).trimmed().toULongLong(&isNumber, 16);
    QList<int> ignored;
    for (int number = 1; number <= 64 && isNumber; ++number) {
        const bool reserved = number >= 32 && number < SIGRTMIN;
        if ((mask >> (number - 1) & 1) != 0 && !reserved) {
            ignored << number;
        }
    }
    return isNumber ? ignored : QList<int>{-1};
}

enum class Desk { TestsUser, UnprivilegedUser, NamespacesRefused };

const char* nameOf(Desk desk) {
    switch (desk) {
    case Desk::TestsUser:
        return "TestsUser";
    case Desk::UnprivilegedUser:
        return "UnprivilegedUser";
    case Desk::NamespacesRefused:
        return "NamespacesRefused";
    }
    return "";
}

void PrintTo(Desk desk, std::ostream* stream) {
    *stream << nameOf(desk);
}

// The unprivileged desk's user and group: no account's, so nothing else of it runs.
constexpr uid_t kUnprivileged = 54321;

// Writes `text` to `path`, in a child between fork and exec.
bool writeInChild(const char* path, const char* text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(file, text, static_cast<size_t>(length)) == length;
    return ::close(file) == 0 && written;
}

// Makes this process the desk of `desk` (another than the test's own needs the test run by
// root); false where it cannot. It is the child of a fork of a process with threads: system
// calls only, nothing that could wait for a lock another thread held.
bool becomeDesk(Desk desk) {
    switch (desk) {
    case Desk::TestsUser:
        return true;
    case Desk::UnprivilegedUser:
        return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setgid, kUnprivileged) == 0 &&
               ::syscall(SYS_setuid, kUnprivileged) == 0;
    case Desk::NamespacesRefused:
        // A user namespace of its own whose limits allow no namespace below it, as a system's
        // policy refuses them.
        return ::unshare(CLONE_NEWUSER) == 0 && writeInChild("/proc/self/uid_map", "0 0 1\n") &&
               writeInChild("/proc/self/setgroups", "deny") &&
               writeInChild("/proc/self/gid_map", "0 0 1\n") &&
               writeInChild("/proc/sys/user/max_user_namespaces", "0\n") &&
               writeInChild("/proc/sys/user/max_pid_namespaces", "0\n");
    }
    return false;
}

// Whether a process as `desk` can run the guard, and make a PID namespace (in a user namespace
// of its own where it lacks the privilege), asked of the kernel apart from the guard.
struct DeskAbilities {
    bool runsTheGuard = false;
    bool makesPidNamespaces = false;
};

DeskAbilities abilitiesOf(Desk desk) {
    const QByteArray guard = QFile::encodeName(ToolGuard::program());
    const pid_t child = ::fork();
    if (child == 0) {
        if (!becomeDesk(desk) || ::access(guard.constData(), X_OK) != 0) {
            ::_exit(1);
        }
        ::_exit(::unshare(CLONE_NEWPID) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {};
    }
    return {WEXITSTATUS(status) != 1, WEXITSTATUS(status) == 0};
}

// Lets the programs of every desk look into and write in `folder`.
bool openToEveryDesk(const QTemporaryDir& folder) {
    return QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther);
}

class ToolGuardTest : public ::testing::TestWithParam<Desk> {
  protected:
    void SetUp() override {
        if (GetParam() != Desk::TestsUser && ::geteuid() != 0) {
            GTEST_SKIP() << "only a test run by root acts as another desk";
        }
        const DeskAbilities abilities = abilitiesOf(GetParam());
        if (!abilities.runsTheGuard) {
            GTEST_SKIP() << "this desk cannot run the guard program where the build put it";
        }
        namespaced_ = abilities.makesPidNamespaces;
    }

    // Readies `process` as ToolGuard::prepare() does, started by this test's desk.
    static void prepare(QProcess& process, ToolGuard& guard, const QString& program,
                        const QStringList& arguments, int held = -1) {
        guard.prepare(process, program, arguments, ToolGuard::Grouping::ProcessGroup, held);
        process.setChildProcessModifier([prepared = process.childProcessModifier(), desk = GetParam()] {
            prepared();
            if (!becomeDesk(desk)) {
                ::_exit(96);
            }
        });
    }

    struct Ended {
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        int exitCode = -1;
        QByteArray output;
        std::optional<QString> launchFailure;
    };

    static Ended runGuarded(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                            const QString& folder = {}, int held = -1) {
        QProcess process;
        ToolGuard guard;
        prepare(process, guard, program, arguments, held);
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        if (!folder.isEmpty()) {
            process.setWorkingDirectory(folder);
        }
        guard.start(process);
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitStatus(), process.exitCode(), process.readAllStandardOutput(),
                guard.launchFailure()};
    }

    // Whether the system lets this desk's guard give its program a PID namespace.
    bool namespaced_ = false;
};

TEST_P(ToolGuardTest, PassesOnHowTheProgramEnded) {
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

TEST_P(ToolGuardTest, TheProgramGetsItsArgumentsEnvironmentAndFolderAndNothingElse) {
    const Ended arguments =
        runGuarded(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\""), QStringLiteral("sh"),
                    QStringLiteral("a"), QStringLiteral("b c"), QString()});
    EXPECT_EQ(arguments.output, "a|b c||");

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    EXPECT_EQ(runGuarded(QStringLiteral("/usr/bin/env"), {}, environment).output, "ONLY=this\n");

    QTemporaryDir folder;
    ASSERT_TRUE(openToEveryDesk(folder));
    EXPECT_EQ(
        runGuarded(QStringLiteral("/bin/pwd"), {}, QProcessEnvironment::systemEnvironment(), folder.path())
            .output.trimmed(),
        QDir(folder.path()).canonicalPath().toUtf8());

    // Neither the guard's report nor what the desk gave it to hold is among the program's open
    // files: it has those a program started without the guard has.
    QProcess unguarded;
    unguarded.setStandardInputFile(QProcess::nullDevice());
    unguarded.start(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")});
    ASSERT_TRUE(unguarded.waitForFinished(20000));
    const QByteArray unguardedFiles = unguarded.readAllStandardOutput();
    EXPECT_EQ(runGuarded(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")}).output,
              unguardedFiles);
    QFile held(folder.filePath(QStringLiteral("held")));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    EXPECT_EQ(runGuarded(QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")},
                         QProcessEnvironment::systemEnvironment(), QString(), held.handle())
                  .output,
              unguardedFiles);
}

// A lock the desk gives the guard to hold (that of a download's files) lasts while the program
// runs, also once the desk has let go of its own copy, as a desk that dies does; it goes with the
// program's end.
TEST_P(ToolGuardTest, AHeldLockLastsAsLongAsTheProgram) {
    QTemporaryDir folder;
    const QByteArray marker = QFile::encodeName(folder.filePath(QStringLiteral("marker")));
    const int held = ::open(marker.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto locked = [&] {
        const int other = ::open(marker.constData(), O_RDONLY | O_CLOEXEC);
        const bool taken = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0;
        ::close(other);
        return taken;
    };
    QProcess process;
    ToolGuard guard;
    prepare(process, guard, QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, held);
    process.setStandardInputFile(QProcess::nullDevice());
    guard.start(process);
    ASSERT_TRUE(process.waitForStarted(20000));
    ::close(held);
    EXPECT_TRUE(locked()) << "the lock went with the desk's copy";
    ToolGuard::end(process);
    EXPECT_FALSE(locked()) << "the lock outlived the program";
}

// The program runs as the desk's user with the desk's group, and its files are theirs; where
// the system allows, in a PID namespace of its own. A signal the desk ignores (it reports a
// file too large for the disk itself) is at its default again for the program.
TEST_P(ToolGuardTest, TheProgramRunsAsTheDesksUserWithEverySignalAtItsDefault) {
    QTemporaryDir folder;
    ASSERT_TRUE(openToEveryDesk(folder));
    QProcess process;
    ToolGuard guard;
    prepare(process, guard, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("id -u; id -g; readlink /proc/self/ns/pid; grep '^SigIgn:' /proc/self/status; "
                            ": > \"$0/made\""),
             folder.path()});
    process.setChildProcessModifier([prepared = process.childProcessModifier()] {
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        prepared();
    });
    process.setStandardInputFile(QProcess::nullDevice());
    guard.start(process);
    ASSERT_TRUE(process.waitForFinished(20000));
    ASSERT_EQ(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();

    const uid_t user = GetParam() == Desk::UnprivilegedUser ? kUnprivileged : ::geteuid();
    const gid_t group = GetParam() == Desk::UnprivilegedUser ? kUnprivileged : ::getegid();
    EXPECT_EQ(lines[0], QByteArray::number(user));
    EXPECT_EQ(lines[1], QByteArray::number(group));
    const QFileInfo made(folder.filePath(QStringLiteral("made")));
    EXPECT_EQ(made.ownerId(), user);
    EXPECT_EQ(made.groupId(), group);

    char ours[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/pid", ours, sizeof ours - 1), 0);
    EXPECT_EQ(lines[2] != QByteArray(ours), namespaced_) << lines[2].toStdString();
    EXPECT_EQ(ignoredSignals(lines[3]), QList<int>{}) << lines[3].toStdString();
}

TEST_P(ToolGuardTest, AProgramThatCannotStartIsALaunchFailure) {
    QTemporaryDir folder;
    ASSERT_TRUE(openToEveryDesk(folder));
    const Ended missing = runGuarded(folder.filePath(QStringLiteral("missing")), {});
    EXPECT_EQ(missing.launchFailure, QStringLiteral("execve: No such file or directory"));

    const QString plain = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(test::writeExecutable(plain));
    ASSERT_TRUE(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(runGuarded(plain, {}).launchFailure, QStringLiteral("execve: Permission denied"));
}

// A program that starts one program of its own that stays its child and one that leaves its
// session and group at once, both deaf to polite signals; then it waits, or ends with status 3,
// after stopping whatever guards it where asked to ("stop and wait", "stop and exit"). Everything
// of it carries the mark among its arguments.
class Descendants {
  public:
    Descendants() : mark_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        cleanup_.mark = mark_;
        // Its programs write their marks, whoever the desk is.
        openToEveryDesk(folder_);
    }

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
    // Whether the program has sent its stops.
    bool hasStopped() const {
        return test::waitUntil([&] { return QFileInfo::exists(folder_.filePath(QStringLiteral("stopped"))); },
                               20000);
    }
    QList<qint64> living() const { return test::processesMarked(mark_); }
    // What is left of a program the guard has ended, or whose guard was killed, is gone within
    // this: end() reaps what it kills within half a second, and the kernel ends a PID namespace
    // with its init at once.
    static constexpr int kGoneWithinMs = 500;
    bool allEnded() const {
        return test::waitUntil([&] { return living().isEmpty(); }, kGoneWithinMs);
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
if then.startswith("stop"):
    # Its parent, and its group as a terminal's stop key would.
    signal.signal(signal.SIGTSTP, signal.SIG_IGN)
    os.kill(os.getppid(), signal.SIGSTOP)
    os.killpg(0, signal.SIGTSTP)
    open(os.path.join(folder, "stopped"), "w").close()
if then.endswith("exit"):
    sys.exit(3)
while True:
    time.sleep(1)
)";

    QTemporaryDir folder_;
    QString mark_;
    test::MarkedProcessesEnded cleanup_;
};

TEST_P(ToolGuardTest, EndingItEndsEverythingTheProgramStarted) {
    const Descendants descendants;
    QProcess process;
    ToolGuard guard;
    prepare(process, guard, QStringLiteral("/usr/bin/python3"), descendants.arguments("wait"));
    guard.start(process);
    ASSERT_TRUE(descendants.inPlace());
    // The guard leads a group of its own, which end() can kill as a whole.
    EXPECT_EQ(::getpgid(static_cast<pid_t>(process.processId())), process.processId());
    // The mark finds them: the program and its two at least.
    ASSERT_GE(descendants.living().size(), 3);
    ToolGuard::end(process);
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

TEST_P(ToolGuardTest, WhatTheProgramLeavesRunningEndsWithIt) {
    const Descendants descendants;
    const Ended ended = runGuarded(QStringLiteral("/usr/bin/python3"), descendants.arguments("exit"));
    EXPECT_EQ(ended.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

// However its guard is stopped, the desk's end of a program holds the caller for a moment at
// most and leaves nothing of the program running: a stopped guard is woken and answers, and one
// that cannot answer at all (a tracer holds it) is killed with its group after half a second,
// its program's namespace with it; without one, its group at least goes.
TEST_P(ToolGuardTest, EndingAStoppedGuardWaitsForNothingAndEndsEverything) {
    enum class Stop { byTheProgram, byAnotherProcess, byATracer };
    const struct {
        const char* stopper;
        Stop stop;
    } rows[] = {
        {"the program stops its guard", Stop::byTheProgram},
        {"another process stops the guard", Stop::byAnotherProcess},
        {"a tracer holds the guard, which cannot answer", Stop::byATracer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stopper);
        const Descendants descendants;
        QProcess process;
        ToolGuard guard;
        prepare(process, guard, QStringLiteral("/usr/bin/python3"),
                descendants.arguments(row.stop == Stop::byTheProgram ? "stop and wait" : "wait"));
        guard.start(process);
        ASSERT_TRUE(descendants.inPlace());
        const qint64 guardPid = process.processId();
        std::optional<test::TracerHold> tracer;
        switch (row.stop) {
        case Stop::byTheProgram:
            ASSERT_TRUE(descendants.hasStopped());
            break;
        case Stop::byAnotherProcess:
            ::kill(static_cast<pid_t>(guardPid), SIGSTOP);
            ASSERT_TRUE(test::waitUntil([&] { return test::processState(guardPid) == 'T'; }));
            break;
        case Stop::byATracer:
            tracer.emplace(guardPid);
            ASSERT_TRUE(tracer->active());
            break;
        }
        QElapsedTimer ending;
        ending.start();
        ToolGuard::end(process);
        const qint64 elapsed = ending.elapsed();
        // Half a second at most for the guard to answer, then the kill, and half a second at most
        // for that to be reaped; a guard waited for until it answered held the caller 5 s and more.
        EXPECT_LT(elapsed, 1000);
        if (row.stop == Stop::byATracer) {
            EXPECT_GE(elapsed, 500) << "killed before it had its half second to answer";
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        if (row.stop == Stop::byATracer && !namespaced_) {
            // The program left its group at once: only that one is still there.
            EXPECT_TRUE(
                test::waitUntil([&] { return descendants.living().size() == 1; }, Descendants::kGoneWithinMs))
                << descendants.living().size() << " left running";
            continue;
        }
        EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
    }
}

// A program that stops whatever guards it still has its end passed on, and what it left running
// still ends with it.
TEST_P(ToolGuardTest, AProgramCannotHoldItsGuard) {
    if (!namespaced_) {
        GTEST_SKIP() << "without a PID namespace the program can stop its guard";
    }
    const Descendants descendants;
    const Ended ended =
        runGuarded(QStringLiteral("/usr/bin/python3"), descendants.arguments("stop and exit"));
    EXPECT_EQ(ended.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

// The guard killed outright (by the out-of-memory killer, by a user) takes the program and
// everything it started with it, a program in a session of its own too.
TEST_P(ToolGuardTest, EverythingTheProgramStartedEndsWithAKilledGuard) {
    if (!namespaced_) {
        GTEST_SKIP() << "without a PID namespace a killed guard leaves its program";
    }
    const Descendants descendants;
    QProcess process;
    ToolGuard guard;
    prepare(process, guard, QStringLiteral("/usr/bin/python3"), descendants.arguments("wait"));
    guard.start(process);
    ASSERT_TRUE(descendants.inPlace());
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(Descendants::kGoneWithinMs));
    EXPECT_TRUE(descendants.allEnded()) << descendants.living().size() << " left running";
}

INSTANTIATE_TEST_SUITE_P(Desks, ToolGuardTest,
                         ::testing::Values(Desk::TestsUser, Desk::UnprivilegedUser, Desk::NamespacesRefused),
                         [](const ::testing::TestParamInfo<Desk>& desk) { return nameOf(desk.param); });

} // namespace
} // namespace vorlix
