#include "SharedCore/Storage.h"

#include "../support/FileSizeLimit.h"
#include "../support/ReadOnlyFolder.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace SharedCore {
namespace {

// A small codable record: a name and a gain, which may be set to a value JSON cannot carry.
struct Level {
    QString name;
    double gain = 0.0;

    QJsonValue toJson() const { return QJsonObject{{"name", name}, {"gain", gain}}; }
    static std::optional<Level> fromJson(const QJsonValue& json) {
        const QJsonObject object = json.toObject();
        if (!json.isObject() || !object.value("name").isString() || !object.value("gain").isDouble()) {
            return std::nullopt;
        }
        return Level{object.value("name").toString(), object.value("gain").toDouble()};
    }
};

struct OtherShape {
    qint64 count = 0;
    QJsonValue toJson() const { return QJsonObject{{"count", count}}; }
    static std::optional<OtherShape> fromJson(const QJsonValue& json) {
        if (!json.toObject().value("count").isDouble()) {
            return std::nullopt;
        }
        return OtherShape{json.toObject().value("count").toInteger()};
    }
};

class StorageManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* key : {"level", "plain", "absent", "changed", "kept", "other"}) {
            storage.remove(QString::fromLatin1(key));
        }
    }
    StorageManager& storage = StorageManager::shared();
};

TEST_F(StorageManagerTest, SharedIsOneInstance) {
    EXPECT_EQ(&StorageManager::shared(), &StorageManager::shared());
}

TEST_F(StorageManagerTest, CodableValueRoundTripsAsCompactJsonBytes) {
    storage.set(Level{"Kick", 0.75}, "level");
    const auto level = storage.get<Level>("level");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name, "Kick");
    EXPECT_DOUBLE_EQ(level->gain, 0.75);

    const auto stored = storage.get("level");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->typeId(), QMetaType::QByteArray);
    EXPECT_EQ(stored->toByteArray(), QByteArray(R"({"gain":0.75,"name":"Kick"})"));
}

TEST_F(StorageManagerTest, NonFiniteValueWritesNothingAndKeepsTheEarlierValue) {
    storage.set(Level{"Snare", 0.5}, "level");
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        storage.set(Level{"Broken", bad}, "level");
        const auto level = storage.get<Level>("level");
        ASSERT_TRUE(level);
        EXPECT_EQ(level->name, "Snare");
    }
    storage.set(Level{"Never", std::nan("")}, "absent");
    EXPECT_FALSE(storage.get("absent"));
}

TEST_F(StorageManagerTest, DecodingGivesNoneForAbsentPlainOrMismatchedValues) {
    EXPECT_FALSE(storage.get<Level>("absent"));

    storage.set(QVariant(42), "plain");
    EXPECT_FALSE(storage.get<Level>("plain"));
    storage.set(QVariant(QStringLiteral(R"({"name":"x","gain":1})")), "plain");
    EXPECT_FALSE(storage.get<Level>("plain")) << "text is not a data object, even when it holds JSON";

    storage.set(Level{"Hat", 0.25}, "level");
    EXPECT_FALSE(storage.get<OtherShape>("level"));
    EXPECT_EQ(storage.get("level")->toByteArray(), QByteArray(R"({"gain":0.25,"name":"Hat"})"))
        << "a failed decoding leaves the stored value unchanged";

    storage.set(QVariant(QByteArray("{not json")), "plain");
    EXPECT_FALSE(storage.get<Level>("plain"));
}

TEST_F(StorageManagerTest, PlainValuesRoundTrip) {
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const QVariantMap map{{"a", QStringLiteral("b")},
                          {"list", QVariantList{QStringLiteral("x"), QStringLiteral("y")}}};
    const std::vector<QVariant> values{QStringLiteral("text with = and ; and ünïcode"),
                                       QVariant(QByteArray("\x00\x01\xff", 3)),
                                       QVariant(moment),
                                       QVariant(map),
                                       QVariant(QStringList{"one", "two"}),
                                       QStringLiteral("@starts with at")};
    for (const QVariant& value : values) {
        storage.set(value, "plain");
        const auto back = storage.get("plain");
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value) << value.typeName();
    }
    // Numbers and truth values come back as what was stored.
    storage.set(QVariant(42), "plain");
    EXPECT_EQ(storage.get("plain")->toInt(), 42);
    storage.set(QVariant(true), "plain");
    EXPECT_TRUE(storage.get("plain")->toBool());
    storage.set(QVariant(2.5), "plain");
    EXPECT_DOUBLE_EQ(storage.get("plain")->toDouble(), 2.5);
}

// A value as QDebug shows it, with its type and the types of everything in it.
std::string described(const QVariant& value) {
    QString text;
    QDebug(&text).nospace() << value;
    return text.toStdString();
}

TEST_F(StorageManagerTest, PlainValuesKeepTheirTypeAfterARestart) {
    const std::vector<std::pair<QString, QVariant>> cases{
        {"typedInt", QVariant(42)},
        {"typedTrue", QVariant(true)},
        {"typedFalse", QVariant(false)},
        {"typedDouble", QVariant(2.5)},
        {"typedInt64", QVariant(qint64(1) << 40)},
        {"typedNumberText", QVariant(QStringLiteral("42"))},
        {"typedList", QVariant(QVariantList{1, true, QStringLiteral("x")})},
        {"typedOneText", QVariant(QStringList{QStringLiteral("only")})},
        {"typedMapOfNumbers", QVariant(QVariantMap{{"n", 3}, {"on", false}})},
        {"typedLikeTheCarrier", QVariant(QVariantMap{{"@SharedCore.plainValue", 7}})},
    };
    QStringList keys;
    for (const auto& [key, value] : cases) {
        storage.set(value, key);
        keys << key;
        const auto here = storage.get(key);
        ASSERT_TRUE(here);
        EXPECT_EQ(described(*here), described(value)) << key.toStdString();
    }
    // As an earlier version left a number: bare text in the file.
    QSettings().setValue("typedStoredBefore", 42);
    QSettings().sync();

    // Another process reads the file anew, as this host would after a restart.
    QProcess host;
    host.start(QStringLiteral(SHAREDCORE_HOST), QStringList{"plain-values"} << keys << "typedStoredBefore"
                                                                            << "absent");
    ASSERT_TRUE(host.waitForFinished(30'000));
    const QList<QByteArray> lines = host.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(cases.size() + 2));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(lines.at(qsizetype(index)).toStdString(), described(cases[index].second))
            << cases[index].first.toStdString();
    }
    EXPECT_EQ(lines.at(qsizetype(cases.size())).toStdString(), described(QVariant(QStringLiteral("42"))))
        << "a value stored the earlier way still reads, as its text";
    EXPECT_EQ(lines.at(qsizetype(cases.size() + 1)).toStdString(), "none");
}

// The stored values of the keys as QDebug shows them, "none" for an absent one, a line each: as
// this process reads them, and as another process reads them from the file.
std::string readHere(const QStringList& keys) {
    std::string lines;
    for (const QString& key : keys) {
        const auto value = StorageManager::shared().get(key);
        lines += (value ? described(*value) : "none") + "\n";
    }
    return lines;
}

std::string readByAnotherProcess(const QStringList& keys) {
    QProcess host;
    host.start(QStringLiteral(SHAREDCORE_HOST), QStringList{"plain-values"} << keys);
    if (!host.waitForFinished(30'000)) {
        return "the host did not finish";
    }
    return host.readAllStandardOutput().toStdString();
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Leaves the file writable where its folder takes no new files. Root, for whom a read-only
// folder is a read-only mount, gets a writable mount of the file itself over that.
class WritableFile {
  public:
    explicit WritableFile(const QString& path) : path_(QFile::encodeName(path)) {
        if (::geteuid() == 0) {
            mounted_ = ::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ &&
                ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0) {
                restore();
            }
        }
    }
    ~WritableFile() { restore(); }
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    void restore() {
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
            mounted_ = false;
        }
    }

  private:
    QByteArray path_;
    bool mounted_ = false;
};

// Fills the file system the filler goes on up to a page or two, as a disk that is nearly full.
bool fillTheDiskWith(const QString& filler) {
    const int descriptor = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        return false;
    }
    const QByteArray chunk(64 * 1024, 'f');
    off_t size = 0;
    for (ssize_t written = 0; (written = ::write(descriptor, chunk.constData(), chunk.size())) > 0;) {
        size += written;
    }
    const bool full = errno == ENOSPC && size >= 8192;
    const bool left = ::ftruncate(descriptor, (size / 4096 - 1) * 4096) == 0;
    ::close(descriptor);
    return full && left;
}

// A save that cannot be written whole takes its change back. The console says so; reads in the
// process answer what the file holds, and so does another process; the file is byte for byte as
// it was, with nothing left beside it; and once saves work again, a save of another key does not
// write the change that failed.
TEST_F(StorageManagerTest, ASaveThatFailsTakesItsChangeBack) {
    const QString file = QSettings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    const QString linked = QFileInfo(folder).absolutePath() + QStringLiteral("/linked");
    const QString linkedFile = linked + '/' + QFileInfo(file).fileName();
    std::unique_ptr<vorlix::test::FileSizeLimit> limit;
    std::unique_ptr<vorlix::test::ReadOnlyFolder> readOnly;
    std::unique_ptr<WritableFile> writable;
    struct Case {
        const char* what;
        // Puts the file in its place; false where this machine cannot, and the case is left out.
        std::function<bool()> arrange;
        // Makes the writes fail, and work again.
        std::function<bool()> damage;
        std::function<void()> repair;
        // Puts the file back where the other tests have it.
        std::function<void()> tidy;
        QString target;
        // What the console line gives as the reason.
        std::string reason;
    };
    const auto nothing = [] { return true; };
    const std::string readOnlyReason = ::geteuid() == 0 ? "Read-only file system" : "Permission denied";
    const std::vector<Case> cases{
        {"a file-size limit below the new file's size, cut inside a record", nothing,
         [&] {
             limit = std::make_unique<vorlix::test::FileSizeLimit>(QFileInfo(file).size() + 64);
             return limit->active();
         },
         [&] { limit.reset(); }, [] {}, file, "File too large"},
        {"a full disk",
         [&] {
             // Only root may mount a small file system of its own.
             return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") == 0;
         },
         [&] { return fillTheDiskWith(folder + QStringLiteral("/filler")); },
         [&] { QFile::remove(folder + QStringLiteral("/filler")); },
         [&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); }, file,
         "No space left on device"},
        {"the file a link into a folder that takes no new files",
         [&] {
             QFile::remove(file);
             return QDir().mkpath(linked) && QFile::link(linkedFile, file);
         },
         [&] {
             readOnly = std::make_unique<vorlix::test::ReadOnlyFolder>(linked);
             writable = std::make_unique<WritableFile>(linkedFile);
             return readOnly->active() && QFileInfo(linkedFile).isWritable();
         },
         [&] {
             writable.reset();
             readOnly.reset();
         },
         [&] {
             QFile::remove(file);
             QDir(linked).removeRecursively();
         },
         linkedFile, readOnlyReason},
        {"a read-only folder", nothing,
         [&] {
             readOnly = std::make_unique<vorlix::test::ReadOnlyFolder>(folder);
             return readOnly->active();
         },
         [&] { readOnly.reset(); }, [] {}, file, readOnlyReason},
    };
    const std::string line =
        "❌ StorageManager: The settings file could not be written; the change was not saved: ";
    const QString before = QStringLiteral("before");
    const QString failed = QString(4096, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.arrange()) {
            std::cerr << "left out here: " << c.what << "\n";
            continue;
        }
        const auto tidy = qScopeGuard(c.tidy);
        storage.remove("other");
        storage.set(before, "changed");
        storage.set(QStringLiteral("on disk"), "kept");
        const QByteArray stored = contentsOf(c.target);
        ASSERT_TRUE(stored.contains("on disk"));
        const QStringList names = namesIn(folder) + namesIn(QFileInfo(c.target).absolutePath());

        ASSERT_TRUE(c.damage());
        testing::internal::CaptureStdout();
        QElapsedTimer clock;
        clock.start();
        storage.set(failed, "changed");
        const qint64 took = clock.elapsed();
        const std::string printed = testing::internal::GetCapturedStdout();
        c.repair();
        EXPECT_EQ(printed, line + c.reason + "\n");
        EXPECT_LT(took, 1000) << "the main thread waited a second";
        const std::string old = described(before) + "\n" + described(QStringLiteral("on disk")) + "\n";
        EXPECT_EQ(readHere({"changed", "kept"}), old);
        EXPECT_EQ(contentsOf(c.target).toStdString(), stored.toStdString());
        EXPECT_EQ(namesIn(folder) + namesIn(QFileInfo(c.target).absolutePath()), names);
        EXPECT_EQ(readByAnotherProcess({"changed", "kept"}), old);

        testing::internal::CaptureStdout();
        storage.set(QStringLiteral("later"), "other");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string later = described(before) + "\n" + described(QStringLiteral("later")) + "\n";
        EXPECT_EQ(readHere({"changed", "other"}), later);
        EXPECT_FALSE(contentsOf(c.target).contains("xxxx"));
        EXPECT_EQ(readByAnotherProcess({"changed", "other"}), later);
    }
}

// QSettings reads a file again only when its size or time has changed: rewrites of the same size
// come quicker than the file system's clock moves, and each must still read back. A file system
// in memory, where root may mount one, writes quickest.
TEST_F(StorageManagerTest, QuickRewritesOfTheSameSizeReadBack) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QSettings().fileName()).absolutePath());
    const bool inMemory = ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") == 0;
    const auto unmount = qScopeGuard([&] {
        if (inMemory) {
            ::umount2(folder.constData(), MNT_DETACH);
        }
    });
    for (int round = 0; round < 50; ++round) {
        const QString value = QStringLiteral("value %1").arg(round % 10);
        storage.set(value, "plain");
        ASSERT_EQ(storage.get("plain"), QVariant(value)) << round;
    }
}

// Settings of a type that names no key.
struct Unnamed : AppSettings<Unnamed> {
    static QString settingsKey() { return {}; }
    static Unnamed defaultSettings() { return {}; }
    QJsonValue toJson() const { return QJsonObject{{"on", true}}; }
    static Unnamed fromJson(const QJsonValue&, const Unnamed& fallback) { return fallback; }
};

// What the host process printed for the arguments.
std::string printedByAnotherHost(const QStringList& arguments) {
    QProcess host;
    host.start(QStringLiteral(SHAREDCORE_HOST), arguments);
    if (!host.waitForFinished(30'000)) {
        return "the host did not finish";
    }
    return host.readAllStandardOutput().toStdString();
}

// QSettings drops a value under an empty key without a word, takes a key of slashes alone for the
// empty key, and takes the empty key to remove for every key of the file. None of them stores or
// removes anything, here or in another host of the library beside this one, and each says so.
TEST_F(StorageManagerTest, TheEmptyKeyAndKeysOfSlashesAloneStoreNothingAndRemoveNothing) {
    storage.set(QStringLiteral("kept"), "kept");
    const QByteArray before = contentsOf(QSettings().fileName());
    const std::string notStored = "❌ StorageManager: A value under an empty key was not stored\n";
    const std::string notRemoved = "❌ StorageManager: The empty key names no value; nothing was removed\n";
    const auto printedHere = [](const std::function<void()>& change) {
        testing::internal::CaptureStdout();
        change();
        return testing::internal::GetCapturedStdout();
    };
    const std::vector<std::tuple<const char*, std::function<std::string()>, std::string>> cases{
        {"a plain value", [&] { return printedHere([&] { storage.set(QStringLiteral("lost"), ""); }); },
         notStored},
        {"a plain value under \"/\"",
         [&] { return printedHere([&] { storage.set(QStringLiteral("lost"), "/"); }); }, notStored},
        {"a codable value", [&] { return printedHere([&] {
                                      storage.set(Level{"Lost", 1.0}, "");
                                  }); },
         notStored},
        {"a codable value under \"//\"",
         [&] { return printedHere([&] {
                   storage.set(Level{"Lost", 1.0}, "//");
               }); }, notStored},
        {"settings whose key is empty", [&] { return printedHere([] { EXPECT_FALSE(Unnamed().save()); }); },
         notStored},
        {"removing the empty key", [&] { return printedHere([&] { storage.remove(""); }); }, notRemoved},
        {"another host storing under \"/\"",
         [] {
             return printedByAnotherHost({"change", "set", "/", "lost"});
         },
         notStored},
        {"another host removing \"/\"",
         [] {
             return printedByAnotherHost({"change", "remove", "/"});
         },
         notRemoved},
        {"another host removing \"//\"",
         [] {
             return printedByAnotherHost({"change", "remove", "//"});
         },
         notRemoved},
    };
    for (const auto& [what, change, line] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(change(), line);
        EXPECT_FALSE(storage.get(""));
        EXPECT_FALSE(storage.get("/"));
        EXPECT_EQ(storage.get("kept"), QVariant(QStringLiteral("kept")));
        EXPECT_EQ(contentsOf(QSettings().fileName()).toStdString(), before.toStdString());
    }
}

// A host process of the library, standing by: it says where it is one line at a time.
class HostProcess {
  public:
    explicit HostProcess(const QStringList& arguments) {
        process_.start(QStringLiteral(SHAREDCORE_HOST), arguments);
    }
    ~HostProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // The next line it prints that starts with `start`; empty when none came in time.
    QByteArray waitFor(const QByteArray& start, int withinMs = 30'000) {
        const QDeadlineTimer deadline(withinMs);
        while (true) {
            output_ += process_.readAllStandardOutput();
            for (qsizetype end = output_.indexOf('\n', seen_); end >= 0; end = output_.indexOf('\n', seen_)) {
                const QByteArray line = output_.mid(seen_, end - seen_);
                seen_ = end + 1;
                if (line.startsWith(start)) {
                    return line;
                }
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                return {};
            }
            process_.waitForReadyRead(100);
        }
    }
    void say(const QByteArray& line) {
        process_.write(line);
        process_.waitForBytesWritten(10'000);
    }
    // Closes its standard input, on which it ends, runs `meanwhile`, and waits for it to end: how
    // long that took, or -1 when it did not end within 30 s.
    qint64 end(const std::function<void()>& meanwhile = [] {}) {
        QElapsedTimer clock;
        clock.start();
        process_.closeWriteChannel();
        meanwhile();
        if (!process_.waitForFinished(30'000)) {
            return -1;
        }
        return clock.elapsed();
    }
    QByteArray output() {
        output_ += process_.readAllStandardOutput();
        return output_;
    }
    QByteArray errors() { return process_.readAllStandardError(); }

  private:
    QProcess process_;
    QByteArray output_;
    qsizetype seen_ = 0;
};

// How many of the keys PREFIX/0 ... PREFIX/COUNT-1 the settings file does not hold as "PREFIX i",
// as QSettings reads it afresh.
int keysNotStored(const QString& prefix, int count) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(QSettings().fileName(), copy)) {
        return count;
    }
    const QSettings read(copy, QSettings::IniFormat);
    int missing = 0;
    for (int index = 0; index < count; ++index) {
        const QString value = QStringLiteral("%1 %2").arg(prefix).arg(index);
        missing += read.value(QStringLiteral("%1/%2").arg(prefix).arg(index)) == QVariant(value) ? 0 : 1;
    }
    return missing;
}

// Hosts of the library storing keys from their GUI threads beside another writer of the settings
// file: another such host, a host writing through plain QSettings (QSettings' own lock, which
// earlier desks take too), this test holding the lock for a second, a worker of the same host
// storing a large value again and again. No call holds a GUI thread for another writer, each key
// reads back at once as set, and every key reaches the file.
TEST_F(StorageManagerTest, GuiThreadWritesBesideAnotherWriterAreAllStored) {
    struct Keys {
        QString prefix;
        int count;
    };
    struct Case {
        const char* what;
        std::vector<QStringList> hosts;
        // The keys each host stores.
        std::vector<Keys> keys;
        int holdLockMs = 0;
        // The longest a GUI-thread call may take: a quarter second for its turn, then its own
        // write, a moment where the file is small (on a busy disk, a moment of a second or so).
        qint64 longestCallMs = 2000;
    };
    const std::vector<Case> cases{
        {"two hosts",
         {{"set-keys", "twoA", "200"}, {"set-keys", "twoB", "200"}},
         {{"twoA", 200}, {"twoB", 200}}},
        {"a host beside one writing through plain QSettings",
         {{"set-keys", "plainA", "100"}, {"qsettings-keys", "plainQ", "100"}},
         {{"plainA", 100}, {"plainQ", 100}}},
        {"a host while this test holds the lock for a second",
         {{"set-keys", "held", "20"}},
         {{"held", 20}},
         1000},
        // Each write rewrites the 8 MiB, the GUI thread's own too.
        {"a host beside its own worker, 8 MiB in the file",
         {{"gui-beside-worker", "20", QString::number(8 << 20)}},
         {{"gui", 20}},
         0,
         10'000},
    };
    const QString file = QSettings().fileName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<HostProcess>> hosts;
        for (const QStringList& arguments : c.hosts) {
            hosts.push_back(std::make_unique<HostProcess>(arguments));
            ASSERT_FALSE(hosts.back()->waitFor("ready").isEmpty()) << hosts.back()->errors().toStdString();
        }
        QLockFile lock(file + QStringLiteral(".lock"));
        if (c.holdLockMs > 0) {
            ASSERT_TRUE(lock.tryLock(0));
        }
        QElapsedTimer sinceGo;
        sinceGo.start();
        for (const auto& host : hosts) {
            host->say("go\n");
        }
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            // Each key a write of its own while the file is free: hundreds of them on two busy cores.
            const QList<QByteArray> figures = hosts[index]->waitFor("set ", 120'000).split(' ');
            ASSERT_EQ(figures.size(), 3) << hosts[index]->errors().toStdString();
            EXPECT_LT(figures[1].toLongLong(), c.longestCallMs) << "a GUI thread waited for another writer";
            EXPECT_EQ(figures[2].toInt(), c.keys[index].count)
                << "keys that did not read back at once as set";
        }
        if (c.holdLockMs > 0) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::max<qint64>(c.holdLockMs - sinceGo.elapsed(), 0)));
            lock.unlock();
        }
        const QDeadlineTimer deadline(60'000);
        int missing = 0;
        do {
            missing = 0;
            for (const Keys& keys : c.keys) {
                missing += keysNotStored(keys.prefix, keys.count);
            }
            if (missing > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } while (missing > 0 && !deadline.hasExpired());
        for (const auto& host : hosts) {
            EXPECT_GE(host->end(), 0);
            EXPECT_FALSE(host->output().contains("❌")) << host->output().toStdString();
        }
        EXPECT_EQ(missing, 0) << "keys never stored";
    }
    storage.remove("worker");
}

// A host that quits while its settings write waits for another writer (this test, holding the
// lock): a worker of its own pool, or a GUI-thread write left pending. The quit waits at most a
// short bound, not the writer's ten seconds; a write that cannot get through by then is said,
// and one whose lock comes meanwhile is stored.
TEST_F(StorageManagerTest, AHostQuitsWithinAShortBoundWhileItsSettingsWriteWaits) {
    struct Case {
        const char* what;
        QString where;
        bool letGoAsItQuits;
    };
    const Case cases[] = {
        {"a worker of the host's own pool, the lock held", "worker", false},
        {"a GUI-thread write left pending, the lock held", "gui", false},
        {"a GUI-thread write left pending, the lock let go as the host quits", "gui", true},
    };
    const QString file = QSettings().fileName();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = QStringLiteral("quit/%1").arg(++round);
        QLockFile lock(file + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.tryLock(0));
        HostProcess host({"quit-while-writing", c.where, key});
        ASSERT_FALSE(host.waitFor("writing").isEmpty()) << host.errors().toStdString();
        const qint64 quit = host.end([&] {
            if (c.letGoAsItQuits) {
                lock.unlock();
            }
        });
        lock.unlock();
        EXPECT_GE(quit, 0);
        EXPECT_LT(quit, 5000) << "the quit waited for the other writer";
        const std::string said =
            c.letGoAsItQuits
                ? ""
                : "❌ StorageManager: The settings file could not be written; the change was not saved: "
                  "The application closed while another writer held the settings file.\n";
        EXPECT_EQ(host.output().toStdString(), "writing\n" + said);
        EXPECT_EQ(readByAnotherProcess({key}),
                  c.letGoAsItQuits ? described(QStringLiteral("written at the end")) + "\n" : "none\n");
    }
    storage.remove("quit");
}

TEST_F(StorageManagerTest, RemoveOfAbsentKeyChangesNothing) {
    storage.set(QVariant(QStringLiteral("kept")), "plain");
    storage.remove("absent");
    EXPECT_FALSE(storage.get("absent"));
    EXPECT_EQ(storage.get("plain")->toString(), "kept");
    storage.remove("plain");
    EXPECT_FALSE(storage.get("plain"));
}

TEST_F(StorageManagerTest, ValuesPersistInTheHostSettingsFile) {
    storage.set(Level{"Persisted", 1.0}, "level");
    QSettings settings;
    EXPECT_EQ(settings.value("level").toByteArray(), QByteArray(R"({"gain":1,"name":"Persisted"})"));
    EXPECT_TRUE(QFile::exists(settings.fileName()));
}

TEST_F(StorageManagerTest, SharedDefaultsAreTwoHandlesOntoOneGroupScope) {
    auto first = storage.sharedDefaults();
    auto second = storage.sharedDefaults();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->fileName(), second->fileName());
    EXPECT_TRUE(first->fileName().endsWith("group.org.vorlix.SharedCore.conf"))
        << first->fileName().toStdString();
    first->setValue("sharedKey", 7);
    first->sync();
    second->sync();
    EXPECT_EQ(second->value("sharedKey").toInt(), 7);
    EXPECT_NE(first->fileName(), QSettings().fileName());
    first->remove("sharedKey");
}

TEST(JsonBytesTest, ScalarsAndContainersRoundTrip) {
    const std::vector<std::pair<QJsonValue, QByteArray>> cases{
        {QJsonValue(true), "true"},
        {QJsonValue(3.5), "3.5"},
        {QJsonValue(QStringLiteral("a\"b")), R"("a\"b")"},
        {QJsonValue(QJsonValue::Null), "null"},
        {QJsonArray{1, 2}, "[1,2]"},
        {QJsonObject{{"k", QJsonArray{}}}, R"({"k":[]})"},
    };
    for (const auto& [value, text] : cases) {
        const auto bytes = detail::encodeJson(value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, text);
        const auto back = detail::decodeJson(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(*back, value);
    }
    EXPECT_FALSE(detail::encodeJson(QJsonArray{1, std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(detail::encodeJson(QJsonValue(QJsonValue::Undefined)));
    for (const char* bad : {"", "1,2", "[1", "]", "{\"a\":}", "tru", "\"unterminated"}) {
        EXPECT_FALSE(detail::decodeJson(bad)) << bad;
    }
}

} // namespace
} // namespace SharedCore
