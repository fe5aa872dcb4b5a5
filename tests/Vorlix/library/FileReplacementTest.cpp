// A file replaced whole or not at all: what a failed replacement leaves, the writer fed piece by
// piece, what a writer killed midway leaves and who removes it, the mode the new file gets, and a
// process that outlives a file-size limit.
#include "Vorlix/support/WriterInTheMiddle.h"
#include "support/FileMountPoint.h"
#include "support/FileSizeLimit.h"
#include "support/FullDisk.h"
#include "support/ReadOnlyFolder.h"

#include "common/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {
namespace {

QByteArray replacedBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesBeside(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

mode_t permissionBits(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

void writeOldFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Whatever keeps a case's condition in place while it lives.
using ConditionHold = std::shared_ptr<void>;

TEST(FileReplacement, AFailedReplacementLeavesWhatWasThereAndNothingBeside) {
    const QByteArray old("the old content\n");
    const QByteArray next = QByteArray("the new content ").repeated(4096);
    const QString readOnlyReason =
        ::geteuid() == 0 ? QStringLiteral("Read-only file system") : QStringLiteral("Permission denied");
    struct Case {
        const char* what;
        // Puts the condition in place once the old file is written; nothing when this system
        // cannot make it.
        std::function<ConditionHold(const QString& folder, QString& path)> arrange;
        QString reason;
    };
    const Case cases[] = {
        {"a file-size limit at the first byte",
         [](const QString&, QString&) { return std::make_shared<test::FileSizeLimit>(0); },
         QStringLiteral("File too large")},
        {"a file-size limit midway",
         [&](const QString&, QString&) { return std::make_shared<test::FileSizeLimit>(next.size() / 2); },
         QStringLiteral("File too large")},
        {"a file-size limit at the last byte",
         [&](const QString&, QString&) { return std::make_shared<test::FileSizeLimit>(next.size() - 1); },
         QStringLiteral("File too large")},
        {"a full disk",
         [&](const QString& folder, QString& path) -> ConditionHold {
             auto disk = std::make_shared<test::FullDisk>(folder);
             if (!disk->active()) {
                 return nullptr;
             }
             writeOldFile(path, old);
             return disk->fill() ? disk : nullptr;
         },
         QStringLiteral("No space left on device")},
        {"the folder gone",
         [](const QString& folder, QString&) {
             QDir(folder).removeRecursively();
             return std::make_shared<int>();
         },
         QStringLiteral("No such file or directory")},
        {"a folder in the file's place",
         [](const QString&, QString& path) {
             QFile::remove(path);
             QDir().mkpath(path + QStringLiteral("/inside"));
             return std::make_shared<int>();
         },
         QStringLiteral("Is a directory")},
        {"a folder that cannot be written",
         [](const QString& folder, QString&) -> ConditionHold {
             auto readOnly = std::make_shared<test::ReadOnlyFolder>(folder);
             return readOnly->active() ? readOnly : nullptr;
         },
         readOnlyReason},
        // Everything is written and flushed; the last step, the rename, fails.
        {"a file nothing can be renamed over",
         [](const QString&, QString& path) -> ConditionHold {
             auto mountPoint = std::make_shared<test::FileMountPoint>(path);
             return mountPoint->active() ? mountPoint : nullptr;
         },
         QStringLiteral("Device or resource busy")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString path = QDir(folder).filePath(QStringLiteral("downloads.json"));
        writeOldFile(path, old);
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
        const ConditionHold condition = row.arrange(folder, path);
        if (!condition) {
            std::cout << "[ SKIPPED  ] " << row.what << ": this system cannot make it\n";
            continue;
        }
        const QStringList entries = entriesBeside(folder);
        const QByteArray before = replacedBytes(path);
        const mode_t modeBefore = permissionBits(path);

        QString error;
        EXPECT_FALSE(replaceFile(path, next, &error));
        EXPECT_EQ(error, row.reason);
        EXPECT_EQ(replacedBytes(path), before);
        EXPECT_EQ(permissionBits(path), modeBefore);
        EXPECT_EQ(entriesBeside(folder), entries) << "a temporary file was left behind";
    }
}

TEST(FileReplacement, PiecesLandTogetherAtTheCommitAndAFailedPieceFailsTheRest) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("yt-dlp"));
    writeOldFile(path, "earlier");
    const QByteArray piece = QByteArray("0123456789abcdef").repeated(1024);

    FileReplacement streamed(path);
    ASSERT_TRUE(streamed.open());
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(streamed.write(piece));
        EXPECT_EQ(replacedBytes(path), QByteArray("earlier")) << "replaced before the commit";
    }
    ASSERT_TRUE(streamed.commit()) << streamed.errorString().toStdString();
    EXPECT_EQ(replacedBytes(path), piece.repeated(3));
    EXPECT_EQ(entriesBeside(folder.path()), QStringList{"yt-dlp"});

    // The second piece passes the limit: it and everything after fail, the file stays.
    {
        FileReplacement cut(path);
        ASSERT_TRUE(cut.open());
        const test::FileSizeLimit limit(static_cast<rlim_t>(piece.size() + piece.size() / 2));
        ASSERT_TRUE(limit.active());
        EXPECT_TRUE(cut.write(piece));
        EXPECT_FALSE(cut.write(piece));
        EXPECT_EQ(cut.errorString(), QStringLiteral("File too large"));
        EXPECT_FALSE(cut.write("x", 1));
        EXPECT_FALSE(cut.commit());
        EXPECT_EQ(cut.errorString(), QStringLiteral("File too large"));
    }
    EXPECT_EQ(replacedBytes(path), piece.repeated(3));
    EXPECT_EQ(entriesBeside(folder.path()), QStringList{"yt-dlp"});

    // Discarded, or given up uncommitted, nothing changes.
    {
        FileReplacement discarded(path);
        ASSERT_TRUE(discarded.open());
        ASSERT_TRUE(discarded.write("never"));
        discarded.discard();
        EXPECT_FALSE(discarded.commit());
        FileReplacement abandoned(path);
        ASSERT_TRUE(abandoned.open());
        ASSERT_TRUE(abandoned.write("never"));
    }
    EXPECT_EQ(replacedBytes(path), piece.repeated(3));
    EXPECT_EQ(entriesBeside(folder.path()), QStringList{"yt-dlp"});

    // Released, the new content is the caller's, beside the file, which stays as it was; a
    // failed write releases nothing.
    {
        FileReplacement released(path);
        ASSERT_TRUE(released.open());
        ASSERT_TRUE(released.write("beside"));
        const QString beside = released.release();
        ASSERT_FALSE(beside.isEmpty());
        EXPECT_FALSE(released.commit());
        EXPECT_EQ(replacedBytes(beside), QByteArray("beside"));
        EXPECT_EQ(QFileInfo(beside).absolutePath(), QFileInfo(path).absolutePath());
        QFile::remove(beside);

        FileReplacement cut(path);
        ASSERT_TRUE(cut.open());
        const test::FileSizeLimit limit(static_cast<rlim_t>(piece.size() / 2));
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(cut.write(piece));
        EXPECT_TRUE(cut.release().isEmpty());
        EXPECT_EQ(cut.errorString(), QStringLiteral("File too large"));
    }
    EXPECT_EQ(replacedBytes(path), piece.repeated(3));
    EXPECT_EQ(entriesBeside(folder.path()), QStringList{"yt-dlp"});
}

// A writer killed in the middle of a replacement (an installation of yt-dlp killed while it
// downloads) leaves its temporary file, as large as it got. While the writer lives, its file
// stays, whoever else replaces the file; once it is dead, the next replacement of the file
// removes it, and so does the sweep a program makes at its start.
TEST(FileReplacement, AWriterKilledMidwayLeavesNothingPastTheNextReplacementOrStart) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> next;
        QByteArray content;
    };
    const Case cases[] = {
        {"the next replacement", [](const QString& path) { EXPECT_TRUE(replaceFile(path, "next")); }, "next"},
        {"the sweep at a start",
         [](const QString& path) { EXPECT_EQ(FileReplacement::removeLeftovers(path).size(), 1); }, "while"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("yt-dlp"));
        writeOldFile(path, "installed");
        const QStringList before = entriesBeside(folder.path());

        test::WriterInTheMiddle writer({QStringLiteral("replace"), path, QString::number(4 << 20)});
        ASSERT_TRUE(writer.writing());
        QStringList temporaries = entriesBeside(folder.path());
        for (const QString& name : before) {
            temporaries.removeOne(name);
        }
        ASSERT_EQ(temporaries.size(), 1);
        const QString temporary = folder.filePath(temporaries.first());
        EXPECT_EQ(QFileInfo(temporary).size(), 4 << 20);

        ASSERT_TRUE(replaceFile(path, "while"));
        EXPECT_TRUE(FileReplacement::removeLeftovers(path).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(temporary)) << "a live writer's file was removed";

        writer.kill();
        EXPECT_TRUE(QFileInfo::exists(temporary)) << "a dead writer's file does not go by itself";
        row.next(path);
        EXPECT_EQ(entriesBeside(folder.path()).join(u' ').toStdString(), before.join(u' ').toStdString());
        EXPECT_EQ(replacedBytes(path), row.content);
    }
}

// What the sweep takes: the temporary files of the file's replacements that no live writer holds,
// with the files named after them. Never a file of the user's that looks like one, another file's
// temporaries, a folder or a link of such a name, nor a live writer's file or what is named after it.
TEST(FileReplacement, TheSweepTakesOnlyTheFilesOfDeadWriters) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString path = folder.filePath(QStringLiteral("yt-dlp"));
    writeOldFile(path, "installed");
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    writeOldFile(precious, "precious");
    const QStringList usersLookAlikes{"yt-dlp.backup",
                                      "yt-dlp.Ab12Cd",
                                      "yt-dlp.replacing~Ab12Cd",
                                      ".yt-dlp.replacing~",
                                      ".yt-dlp.replacing~Ab12C",
                                      ".yt-dlp.replacing~Ab12Cde",
                                      ".yt-dlp.replacing~Ab-2Cd",
                                      ".yt-dlp.replacing~Ab12Cd~",
                                      ".yt-dlp.old.replacing~Ab12Cd",
                                      ".other.replacing~Ab12Cd"};
    for (const QString& name : usersLookAlikes) {
        writeOldFile(folder.filePath(name), "the user's");
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".yt-dlp.replacing~Dir001")));
    ASSERT_TRUE(QFile::link(precious, folder.filePath(QStringLiteral(".yt-dlp.replacing~Link01"))));

    const QStringList before = entriesBeside(folder.path());
    FileReplacement live(path);
    ASSERT_TRUE(live.open());
    ASSERT_TRUE(live.write("live"));
    QStringList added = entriesBeside(folder.path());
    for (const QString& name : before) {
        added.removeOne(name);
    }
    ASSERT_EQ(added.size(), 1);
    const QString liveName = added.first();
    QStringList kept = before;
    kept << liveName;
    writeOldFile(folder.filePath(liveName + QStringLiteral(".lock")), "the live writer's");
    kept << liveName + QStringLiteral(".lock");
    kept.sort();
    const QStringList dead{".yt-dlp.replacing~Dead01", ".yt-dlp.replacing~Dead01.lock",
                           ".yt-dlp.replacing~Dead01.read", ".yt-dlp.replacing~Gone02.Ab12Cd"};
    for (const QString& name : dead) {
        writeOldFile(folder.filePath(name), "a dead writer's");
    }

    QStringList removed = FileReplacement::removeLeftovers(path);
    removed.sort();
    EXPECT_EQ(removed.join(u' ').toStdString(), dead.join(u' ').toStdString());
    EXPECT_EQ(entriesBeside(folder.path()).join(u' ').toStdString(), kept.join(u' ').toStdString());
    EXPECT_EQ(replacedBytes(precious), QByteArray("precious"));
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(replacedBytes(path), QByteArray("live"));
}

TEST(FileReplacement, TheNewFileKeepsTheOldModeOrTakesTheOneGiven) {
    using P = QFileDevice;
    struct Case {
        const char* what;
        std::optional<mode_t> old;
        std::optional<QFileDevice::Permissions> given;
        mode_t expected;
    };
    const Case cases[] = {
        {"kept", 0640, std::nullopt, 0640},
        {"given", 0640,
         P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther,
         0755},
        // Qt names the owner's bits twice; either name counts.
        {"given by the user's names", std::nullopt, P::ReadUser | P::WriteUser, 0600},
        {"new, as the file mode mask leaves it", std::nullopt, std::nullopt, 0640},
    };
    const mode_t mask = ::umask(027);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("file"));
        if (row.old) {
            writeOldFile(path, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *row.old), 0);
        }
        QString error;
        ASSERT_TRUE(replaceFile(path, "new", &error, row.given)) << error.toStdString();
        EXPECT_EQ(replacedBytes(path), QByteArray("new"));
        EXPECT_EQ(permissionBits(path), row.expected);
    }
    ::umask(mask);
}

// The desk catches the signal a file-size limit sends, so that the write fails and is reported
// instead of ending the desk; the programs it starts are ended by the signal as usual, which an
// ignored signal, kept across exec, would not do.
TEST(FileReplacement, AProcessCatchingTheLimitsSignalLivesOnAndItsProgramsDoNot) {
    QTemporaryDir folder;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    catchFileSizeLimitSignal();
    rlimit limited = unlimited;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    QString error;
    const bool replaced = replaceFile(folder.filePath(QStringLiteral("big")), QByteArray(4000, 'b'), &error);
    QProcess program;
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec head -c 100000 /dev/zero > \"$0\""),
                   folder.filePath(QStringLiteral("program's"))});
    const bool finished = program.waitForFinished(10000);

    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(error, QStringLiteral("File too large"));
    ASSERT_TRUE(finished);
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), SIGXFSZ);
}

} // namespace
} // namespace vorlix
