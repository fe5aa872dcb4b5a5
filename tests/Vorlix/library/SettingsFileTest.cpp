// The one writer of settings files: every kind of value reads back as QSettings reads it, written
// or left beside a write; a write that cannot be made says why and leaves the file whole; the
// main thread never waits a second for another writer, a worker waits longer; a lock file that no
// live process holds keeps no one out; and a writer killed midway leaves nothing past the next
// write.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/WriterInTheMiddle.h"
#include "support/FileMountPoint.h"
#include "support/FileSizeLimit.h"
#include "support/FullDisk.h"
#include "support/ReadOnlyFolder.h"

#include "common/BackgroundWork.h"
#include "common/SettingsFile.h"
#include "common/SettingsFileLock.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

#include <unistd.h>

namespace vorlix {
namespace {

std::string described(const QVariant& value) {
    QString text;
    QDebug(&text).nospace() << value;
    return text.toStdString();
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A key of the file as a QSettings reads it that has never read the file before: through a copy
// under a name of its own.
QVariant readAfresh(const QString& file, const QString& key) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(file, copy)) {
        return QStringLiteral("the file could not be copied");
    }
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// What plain QSettings reads back of a value it wrote itself.
QVariant plainRoundTrip(const QVariant& value) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("plain.conf"));
    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("key"), value);
    return readAfresh(file, QStringLiteral("key"));
}

// A host's own values, and the desk's, of every kind a settings file meets. Each reads back as
// QSettings reads it, whether the writer wrote it or found it in the file and left it there.
TEST(SettingsFile, EveryKindOfValueReadsBackAsWrittenAndAsLeftBesideAWrite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QVariantMap nested{{"inner", QVariantMap{{"list", QVariantList{1, 2}}, {"text", "x"}}}};
    struct Row {
        const char* what;
        QVariant value;
    };
    const Row rows[] = {
        {"a number", 42},
        {"a negative number", -7},
        {"a large number", qint64(1) << 40},
        {"an unsigned number", 4000000000u},
        {"a fraction", 2.5},
        {"a single-precision fraction", 0.1f},
        {"NaN", nan},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"true", true},
        {"false", false},
        {"a text", QStringLiteral("plain")},
        {"an empty text", QString("")},
        {"a text starting with @", QStringLiteral("@starts with at")},
        {"a text with separators and spaces", QStringLiteral(" a, b = c; d ")},
        {"a text beyond ASCII", QStringLiteral("ünïcödé € 中")},
        {"a text holding NUL", QString::fromUtf8("a\0b", 3)},
        {"bytes", QByteArray("\x00\x01\xff text", 8)},
        {"no bytes", QByteArray()},
        {"a list of no texts", QStringList{}},
        {"a list of one text", QStringList{"only"}},
        {"a list of two texts", QStringList{"a", "b"}},
        {"a list of texts starting with @", QStringList{"@a", "b"}},
        {"a list of two empty texts", QStringList{"", ""}},
        {"a list of nothing", QVariantList{}},
        {"a list of one number", QVariantList{640}},
        {"a list of one text, typed", QVariantList{QStringLiteral("text")}},
        {"a list of one truth value", QVariantList{true}},
        {"a list of one fraction", QVariantList{2.5}},
        {"a list of one NaN", QVariantList{nan}},
        {"a list of one bytes", QVariantList{QByteArray("x")}},
        {"a list of one map", QVariantList{QVariantMap{{"k", 1}}}},
        {"a list of two numbers", QVariantList{640, 480}},
        {"a list of two texts, typed", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"a list of two truth values", QVariantList{true, false}},
        {"a list of two bytes", QVariantList{QByteArray("x"), QByteArray("y")}},
        {"a list of a number and a text", QVariantList{1, QStringLiteral("x")}},
        {"a list of a text and bytes", QVariantList{QStringLiteral("a"), QByteArray("b")}},
        {"a list of a number and a map", QVariantList{1, QVariantMap{}}},
        {"a list of two lists", QVariantList{QVariantList{1}, QVariantList{2}}},
        {"a list of NaN and a number", QVariantList{nan, 1}},
        {"an empty map", QVariantMap{}},
        {"nested maps", nested},
        {"a map holding NaN", QVariantMap{{"nan", nan}}},
        {"a moment", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)},
        {"a day", QDate(2024, 2, 29)},
        {"a rectangle", QRect(1, 2, 30, 40)},
        {"a size", QSize(640, 480)},
        {"a point", QPoint(-3, 4)},
        {"no value", QVariant()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string expected = described(plainRoundTrip(row.value));
        EXPECT_EQ(described(settingsFileReadBack(row.value)), expected);

        QTemporaryDir folder;
        const QString written = folder.filePath(QStringLiteral("written.conf"));
        QString error;
        EXPECT_TRUE(writeSettingsFile(
            written, [&](QSettings& settings) { settings.setValue(QStringLiteral("value"), row.value); },
            &error))
            << error.toStdString();
        EXPECT_EQ(described(readAfresh(written, QStringLiteral("value"))), expected);

        // As a host left it, untouched by a later write of another key.
        const QString hosts = folder.filePath(QStringLiteral("host.conf"));
        QSettings(hosts, QSettings::IniFormat).setValue(QStringLiteral("host"), row.value);
        EXPECT_TRUE(writeSettingsFile(
            hosts, [](QSettings& settings) { settings.setValue(QStringLiteral("desk"), 1); }, &error))
            << error.toStdString();
        EXPECT_EQ(described(readAfresh(hosts, QStringLiteral("host"))), expected);
        EXPECT_EQ(readAfresh(hosts, QStringLiteral("desk")), QVariant(QStringLiteral("1")));
    }
}

// Lines another program wrote into the file by hand, some of which QSettings reads as values it
// would never write that way (a list whose texts start with @ reads as a list of typed texts, and
// is written back as a list of texts): beside a write of another key, each reads as before or as
// plain QSettings would leave it, and none fails the write.
TEST(SettingsFile, ValuesWrittenByHandStayAsTheyReadBesideAWrite) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("host.conf"));
    const QList<QByteArray> lines{"@x, y", "@Variant(broken", "a, b", "@ByteArray(x), y", "\"quoted\", bare"};
    QByteArray contents("[General]\n");
    QStringList keys;
    for (const QByteArray& line : lines) {
        keys << QStringLiteral("line%1").arg(keys.size());
        contents += keys.last().toLatin1() + "=" + line + "\n";
    }
    QFile hosts(file);
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.write(contents);
    hosts.close();
    // What plain QSettings leaves of them.
    QTemporaryDir plainFolder;
    const QString plain = plainFolder.filePath(QStringLiteral("plain.conf"));
    ASSERT_TRUE(QFile::copy(file, plain));
    QSettings(plain, QSettings::IniFormat).setValue(QStringLiteral("desk"), 1);

    QString error;
    EXPECT_TRUE(writeSettingsFile(
        file, [](QSettings& settings) { settings.setValue(QStringLiteral("desk"), 1); }, &error))
        << error.toStdString();
    for (qsizetype index = 0; index < keys.size(); ++index) {
        EXPECT_EQ(described(readAfresh(file, keys[index])), described(readAfresh(plain, keys[index])))
            << lines[index].toStdString();
    }
}

// Whatever keeps a case's condition in place while it lives.
using ConditionHold = std::shared_ptr<void>;

void writeOldFile(const QString& file) {
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[General]\nkept=" + QByteArray(2000, 'k') + "\n");
}

// A settings file in a folder of its own, holding a value already.
struct OldSettingsFile {
    OldSettingsFile() : file(folder.filePath(QStringLiteral("Host.conf"))) {
        writeOldFile(file);
        before = contentsOf(file);
    }
    QTemporaryDir folder;
    const QString file;
    QByteArray before;
};

// A write that cannot be made, at its first step (the lock), midway or at its last (the rename),
// fails with the system's reason and leaves the file and its folder as they were.
TEST(SettingsFile, AWriteThatCannotBeMadeSaysWhyAndLeavesTheFileWhole) {
    const QString readOnlyReason =
        ::geteuid() == 0 ? QStringLiteral("Read-only file system") : QStringLiteral("Permission denied");
    struct Case {
        const char* what;
        // Puts the condition in place; nothing when this system cannot make it.
        std::function<ConditionHold(const QString& folder, const QString& file)> arrange;
        QString reason;
    };
    const Case cases[] = {
        {"a full folder",
         [](const QString& folder, const QString& file) -> ConditionHold {
             auto disk = std::make_shared<test::FullDisk>(folder);
             if (!disk->active()) {
                 return nullptr;
             }
             writeOldFile(file);
             return disk->fill() ? disk : nullptr;
         },
         QStringLiteral("No space left on device")},
        {"a read-only folder",
         [](const QString& folder, const QString&) -> ConditionHold {
             auto readOnly = std::make_shared<test::ReadOnlyFolder>(folder);
             return readOnly->active() ? readOnly : nullptr;
         },
         readOnlyReason},
        {"a file-size limit below the new file's size",
         [](const QString&, const QString& file) -> ConditionHold {
             auto limit = std::make_shared<test::FileSizeLimit>(QFileInfo(file).size() + 8);
             return limit->active() ? limit : nullptr;
         },
         QStringLiteral("File too large")},
        {"a file nothing can be renamed over",
         [](const QString&, const QString& file) -> ConditionHold {
             auto mountPoint = std::make_shared<test::FileMountPoint>(file);
             return mountPoint->active() ? mountPoint : nullptr;
         },
         QStringLiteral("Device or resource busy")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("settings"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("Host.conf"));
        writeOldFile(file);
        const ConditionHold condition = row.arrange(folder, file);
        if (!condition) {
            std::cout << "[ SKIPPED  ] " << row.what << ": this system cannot make it\n";
            continue;
        }
        const QByteArray before = contentsOf(file);
        const QStringList entries = entriesIn(folder);

        QString error;
        EXPECT_FALSE(writeSettingsFile(
            file,
            [](QSettings& settings) { settings.setValue(QStringLiteral("new"), QByteArray(4000, 'n')); },
            &error));
        EXPECT_EQ(error.toStdString(), row.reason.toStdString());
        EXPECT_EQ(contentsOf(file).toStdString(), before.toStdString());
        EXPECT_EQ(entriesIn(folder).join(u' ').toStdString(), entries.join(u' ').toStdString())
            << "something was left beside the file";
        EXPECT_FALSE(readAfresh(file, QStringLiteral("new")).isValid());
    }
}

// Another writer of the file in the middle of its write: another process writing, one stopped
// there, an flock on the lock file (as flock(1) takes one), another thread of this process.
// The main thread waits for it no longer than its bound, well under a second, and then fails
// with the reason; a worker waits longer, and writes once the other writer is done.
TEST(SettingsFile, TheMainThreadWaitsForAnotherWriterWellUnderASecondAndAWorkerLonger) {
    struct OtherWriter {
        std::function<void()> letFinish;
        std::function<void()> tidy;
    };
    struct Case {
        const char* what;
        std::function<OtherWriter(const QString& file)> start;
        QString reason;
    };
    const QString otherProcess = QStringLiteral("Another process kept the settings file locked.");
    const Case cases[] = {
        {"another process writing",
         [](const QString& file) {
             auto writer = std::make_shared<test::WriterInTheMiddle>(
                 QStringList{QStringLiteral("settings"), file, QStringLiteral("10")});
             EXPECT_TRUE(writer->writing());
             return OtherWriter{[writer] { writer->letFinish(); },
                                [writer] { EXPECT_TRUE(writer->finish()); }};
         },
         otherProcess},
        {"another process stopped in the middle of its write",
         [](const QString& file) {
             auto writer = std::make_shared<test::WriterInTheMiddle>(
                 QStringList{QStringLiteral("settings"), file, QStringLiteral("10")});
             EXPECT_TRUE(writer->writing());
             writer->stop();
             return OtherWriter{[writer] {
                                    writer->resume();
                                    writer->letFinish();
                                },
                                [writer] { EXPECT_TRUE(writer->finish()); }};
         },
         otherProcess},
        {"an flock on the lock file",
         [](const QString& file) {
             auto holder = std::make_shared<test::WriterInTheMiddle>(
                 QStringList{QStringLiteral("hold-flock"), file + QStringLiteral(".lock")});
             EXPECT_TRUE(holder->writing());
             // It leaves the empty lock file behind, as flock(1) does.
             return OtherWriter{[holder] { holder->letFinish(); },
                                [holder] { EXPECT_TRUE(holder->finish()); }};
         },
         otherProcess},
        {"another thread of this process writing",
         [](const QString& file) {
             auto done = std::make_shared<std::promise<void>>();
             auto writing = std::make_shared<std::promise<void>>();
             auto thread = std::make_shared<std::thread>([file, done, writing] {
                 writeSettingsFile(file, [&](QSettings& settings) {
                     settings.setValue(QStringLiteral("fromAnotherWriter"), QByteArray(10, 'a'));
                     writing->set_value();
                     done->get_future().wait();
                 });
             });
             writing->get_future().wait();
             return OtherWriter{[done] { done->set_value(); }, [thread] { thread->join(); }};
         },
         QStringLiteral("Another write of the settings file was still under way.")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const OldSettingsFile old;
        const QString& file = old.file;
        const QByteArray& before = old.before;
        const OtherWriter other = row.start(file);

        QElapsedTimer clock;
        clock.start();
        QString error;
        EXPECT_FALSE(writeSettingsFile(
            file, [](QSettings& settings) { settings.setValue(QStringLiteral("main"), 1); }, &error));
        const qint64 waited = clock.elapsed();
        EXPECT_EQ(error.toStdString(), row.reason.toStdString());
        EXPECT_GE(waited, settingsLockWaitOnMainThreadMs - 20) << "the main thread gave up at once";
        EXPECT_LT(waited, 1000) << "the main thread waited a second";
        EXPECT_EQ(contentsOf(file).toStdString(), before.toStdString());

        // A worker gives up within a step of the application's end, which would wait for it.
        {
            std::promise<QString> endingResult;
            std::thread ending([&] {
                QString reason;
                writeSettingsFile(
                    file, [](QSettings& settings) { settings.setValue(QStringLiteral("ending"), 1); },
                    &reason);
                endingResult.set_value(reason);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(settingsLockWaitOnMainThreadMs + 50));
            QElapsedTimer ended;
            ended.start();
            backgroundWorkShouldEnd().store(true);
            const QString reason = endingResult.get_future().get();
            const qint64 gaveUpAfter = ended.elapsed();
            ending.join();
            backgroundWorkShouldEnd().store(false);
            EXPECT_EQ(reason.toStdString(),
                      "The application closed while another writer held the settings file.");
            EXPECT_LT(gaveUpAfter, 1000) << "the end waited for the other writer";
            EXPECT_FALSE(readAfresh(file, QStringLiteral("ending")).isValid());
        }

        // A worker writing meanwhile waits past the main thread's bound, until the other is done.
        std::promise<std::pair<bool, QString>> workerResult;
        std::thread worker([&] {
            QString reason;
            const bool written = writeSettingsFile(
                file, [](QSettings& settings) { settings.setValue(QStringLiteral("worker"), 1); }, &reason);
            workerResult.set_value({written, reason});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(settingsLockWaitOnMainThreadMs + 150));
        other.letFinish();
        const auto [written, reason] = workerResult.get_future().get();
        worker.join();
        other.tidy();
        EXPECT_TRUE(written) << reason.toStdString();
        EXPECT_EQ(readAfresh(file, QStringLiteral("worker")), QVariant(QStringLiteral("1")));
        EXPECT_FALSE(readAfresh(file, QStringLiteral("main")).isValid());
        EXPECT_EQ(readAfresh(file, QStringLiteral("kept")), QVariant(QString(2000, 'k')));

        // Once no one keeps it out, a worker's write at the application's end is still made.
        {
            backgroundWorkShouldEnd().store(true);
            std::pair<bool, QString> late;
            std::thread lateWorker([&] {
                late.first = writeSettingsFile(
                    file, [](QSettings& settings) { settings.setValue(QStringLiteral("late"), 1); },
                    &late.second);
            });
            lateWorker.join();
            backgroundWorkShouldEnd().store(false);
            EXPECT_TRUE(late.first) << late.second.toStdString();
            EXPECT_EQ(readAfresh(file, QStringLiteral("late")), QVariant(QStringLiteral("1")));
        }
    }
}

// A writer killed in the middle of its write leaves its full-size copy of the file. The copy of a
// live writer stays while it writes; once it is dead, the next write removes it, with a line in the
// log, and nothing of the user's that looks like it.
TEST(SettingsFile, AWriterKilledMidwayLeavesNothingPastTheNextWrite) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Vorlix.conf"));
    QString error;
    ASSERT_TRUE(writeSettingsFile(
        file,
        [](QSettings& settings) { settings.setValue(QStringLiteral("large"), QByteArray(1 << 20, 'l')); },
        &error))
        << error.toStdString();
    for (const char* name : {"Vorlix.conf.backup", "Vorlix.conf.Ab12Cd", ".Vorlix.conf.replacing~"}) {
        QFile users(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        users.write("the user's");
    }
    const QStringList entries = entriesIn(folder.path());

    test::WriterInTheMiddle writer({QStringLiteral("settings"), file, QStringLiteral("10")});
    ASSERT_TRUE(writer.writing());
    QStringList during = entriesIn(folder.path());
    for (const QString& name : entries) {
        during.removeOne(name);
    }
    ASSERT_EQ(during.size(), 2) << during.join(u' ').toStdString();
    ASSERT_EQ(during.first(), QStringLiteral(".Vorlix.conf.replacing~") + during.first().right(6));
    EXPECT_GT(QFileInfo(folder.filePath(during.first())).size(), 1 << 20) << "a full-size copy";
    EXPECT_EQ(during.last(), QStringLiteral("Vorlix.conf.lock"));

    EXPECT_FALSE(writeSettingsFile(
        file, [](QSettings& settings) { settings.setValue(QStringLiteral("next"), 1); }, &error));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(during.first()))) << "a live writer's copy was removed";

    writer.kill();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(during.first())));
    test::LogCapture log("vorlix.settings");
    ASSERT_TRUE(writeSettingsFile(
        file, [](QSettings& settings) { settings.setValue(QStringLiteral("next"), 1); }, &error))
        << error.toStdString();
    EXPECT_EQ(entriesIn(folder.path()).join(u' ').toStdString(), entries.join(u' ').toStdString());
    EXPECT_EQ(log.lines().join(u'\n').toStdString(),
              "Removed the leftover of an interrupted settings write: " +
                  folder.filePath(during.first()).toStdString());
    EXPECT_EQ(readAfresh(file, QStringLiteral("next")), QVariant(QStringLiteral("1")));
    EXPECT_FALSE(readAfresh(file, QStringLiteral("fromAnotherWriter")).isValid());
}

// A lock file that no live process holds never keeps a writer out, whatever left it: flock(1), a
// writer killed between making it and writing into it, a QLockFile writer killed while it held
// it (QSettings itself, an earlier desk). QLockFile's own two moments, a lock file made and not
// yet locked and one let go and not yet removed, are waited out for a moment only. One that a
// live process holds, through flock(1) or QLockFile, keeps the writer out.
TEST(SettingsFile, ALockFileThatNoLiveProcessHoldsNeverKeepsAWriterOut) {
    struct Case {
        const char* what;
        // Leaves the lock file as the case has it, and keeps it so while the hold lives.
        std::function<ConditionHold(const QString& lockFile)> arrange;
        bool held;
        // The least a write waits for such a file.
        int settlesMs;
    };
    // Another process holding the lock file, alive or killed there.
    const auto anotherProcess = [](const char* mode, bool killed) {
        return [mode, killed](const QString& lockFile) -> ConditionHold {
            auto writer =
                std::make_shared<test::WriterInTheMiddle>(QStringList{QString::fromLatin1(mode), lockFile});
            EXPECT_TRUE(writer->writing());
            if (killed) {
                writer->kill();
            }
            return writer;
        };
    };
    const auto madeHere = [](const QByteArray& contents) {
        return [contents](const QString& lockFile) -> ConditionHold {
            QFile made(lockFile);
            EXPECT_TRUE(made.open(QIODevice::WriteOnly));
            made.write(contents);
            return std::make_shared<int>();
        };
    };
    const QByteArray thisProcess =
        QByteArray::number(::getpid()) + "\nmodel_unit_tests\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const Case cases[] = {
        {"left by flock(1)",
         [](const QString& lockFile) -> ConditionHold {
             EXPECT_EQ(QProcess::execute(QStringLiteral("flock"), {lockFile, QStringLiteral("true")}), 0);
             return std::make_shared<int>();
         },
         false, 0},
        {"left by a writer killed between making it and writing into it", anotherProcess("make-file", true),
         false, 0},
        {"left by a QLockFile writer killed while it held it", anotherProcess("hold-qlockfile", true), false,
         0},
        {"made a moment ago, as QLockFile makes it before it locks it", madeHere({}), false,
         settingsLockSettleMs / 2},
        {"let go by a live QLockFile writer that has not removed it yet", madeHere(thisProcess), false,
         settingsLockSettleMs / 2},
        {"held through flock, as flock(1) holds it", anotherProcess("hold-flock", false), true, 0},
        {"held by a live QLockFile writer", anotherProcess("hold-qlockfile", false), true, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const OldSettingsFile old;
        const QString& file = old.file;
        const QByteArray& before = old.before;
        const QString lockFile = file + QStringLiteral(".lock");
        const ConditionHold hold = row.arrange(lockFile);
        ASSERT_TRUE(QFileInfo::exists(lockFile));
        const auto change = [](QSettings& settings) { settings.setValue(QStringLiteral("next"), 1); };

        QString error;
        if (row.held) {
            EXPECT_FALSE(writeSettingsFile(file, change, &error));
            EXPECT_EQ(error.toStdString(), "Another process kept the settings file locked.");
            EXPECT_EQ(contentsOf(file).toStdString(), before.toStdString());
            continue;
        }
        // On a worker, which would wait the writer's whole time for a lock it took for held.
        bool written = false;
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] { written = writeSettingsFile(file, change, &error); });
        worker.join();
        const qint64 took = clock.elapsed();
        EXPECT_TRUE(written) << error.toStdString();
        EXPECT_LT(took, 2000) << "the lock file kept the writer out";
        EXPECT_GE(took, row.settlesMs);
        EXPECT_EQ(readAfresh(file, QStringLiteral("next")), QVariant(QStringLiteral("1")));
        EXPECT_FALSE(QFileInfo::exists(lockFile)) << "the lock file stayed";
    }
}

} // namespace
} // namespace vorlix
