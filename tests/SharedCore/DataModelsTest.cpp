#include "SharedCore/Storage.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace SharedCore {
namespace {

class DataModelsTest : public ::testing::Test {
  protected:
    std::unique_ptr<ModelStore> openStore(QString* error = nullptr) {
        return ModelStore::open(path, {ModelStore::clipboardItemEntity(), ModelStore::dailyActivityEntity()},
                                error);
    }
    // Reads one value straight from the database file, past the store.
    QVariant rawValue(const QString& sql) {
        QVariant value;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "raw");
            database.setDatabaseName(path);
            database.open();
            QSqlQuery query(database);
            if (query.exec(sql) && query.next()) {
                value = query.value(0);
            }
        }
        QSqlDatabase::removeDatabase("raw");
        return value;
    }

    QTemporaryDir folder;
    QString path = folder.filePath("models.sqlite");
};

TEST_F(DataModelsTest, NewObjectsHoldTheirConstructionValues) {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ClipboardItem item("copied text", std::nullopt);
    DailyActivity now;
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(item.content(), "copied text");
    EXPECT_FALSE(item.appSource());
    EXPECT_FALSE(item.isPinned());
    EXPECT_TRUE(before <= item.timestamp() && item.timestamp() <= after);
    EXPECT_TRUE(before <= now.date() && now.date() <= after);

    const QDateTime evening = QDateTime(QDate(2024, 3, 9), QTime(21, 15, 30, 250), Qt::UTC);
    DailyActivity day(evening);
    EXPECT_EQ(day.date(), evening) << "the date is stored as passed, not cut to the day";
    EXPECT_EQ(day.mouseDistance(), 0.0);
    EXPECT_EQ(day.keystrokes(), 0);
    EXPECT_EQ(day.activeTime(), 0.0);
    EXPECT_TRUE(item.id().isTemporary());
    EXPECT_NE(item.id(), ClipboardItem("other", std::nullopt).id());
}

TEST_F(DataModelsTest, EachWriteSignalsOnlyItsField) {
    ClipboardItem item("x", QStringLiteral("Editor"));
    QSignalSpy content(&item, &ClipboardItem::contentChanged);
    QSignalSpy timestamp(&item, &ClipboardItem::timestampChanged);
    QSignalSpy appSource(&item, &ClipboardItem::appSourceChanged);
    QSignalSpy pinned(&item, &ClipboardItem::isPinnedChanged);
    item.setIsPinned(true);
    EXPECT_EQ(pinned.count(), 1);
    EXPECT_EQ(content.count() + timestamp.count() + appSource.count(), 0);
    EXPECT_TRUE(item.isPinned());
    item.setAppSource(std::nullopt);
    EXPECT_EQ(appSource.count(), 1);
    EXPECT_FALSE(item.appSource());

    DailyActivity day;
    QSignalSpy keystrokes(&day, &DailyActivity::keystrokesChanged);
    QSignalSpy distance(&day, &DailyActivity::mouseDistanceChanged);
    day.setKeystrokes(day.keystrokes() + 1);
    day.setKeystrokes(day.keystrokes() + 1);
    EXPECT_EQ(keystrokes.count(), 2);
    EXPECT_EQ(distance.count(), 0);
    day.setMouseDistance(std::nan(""));
    EXPECT_EQ(distance.count(), 0) << "a NaN distance is not taken";
    EXPECT_EQ(day.mouseDistance(), 0.0);
    QSignalSpy active(&day, &DailyActivity::activeTimeChanged);
    day.setActiveTime(1.5);
    day.setActiveTime(std::nan(""));
    EXPECT_EQ(active.count(), 1) << "a NaN active time is not taken";
    EXPECT_EQ(day.activeTime(), 1.5);
}

TEST_F(DataModelsTest, SchemaListsFourFieldsInOrderWithoutDefaults) {
    const auto names = [](const QList<PropertyMetadata>& metadata) {
        QStringList list;
        for (const auto& property : metadata) {
            EXPECT_FALSE(property.defaultValue);
            EXPECT_TRUE(property.metadata.isEmpty());
            list << property.name;
        }
        return list;
    };
    EXPECT_EQ(names(ClipboardItem::schemaMetadata()),
              QStringList({"content", "timestamp", "appSource", "isPinned"}));
    EXPECT_EQ(names(DailyActivity::schemaMetadata()),
              QStringList({"date", "mouseDistance", "keystrokes", "activeTime"}));
}

TEST_F(DataModelsTest, RoundTripThroughSQLiteKeepsMilliseconds) {
    const QDateTime moment(QDate(2025, 6, 1), QTime(8, 30, 15, 987), Qt::UTC);
    {
        auto store = openStore();
        ASSERT_TRUE(store);
        ClipboardItem item("it's \"quoted\"; DROP TABLE ClipboardItem; --", QStringLiteral("Terminal"));
        item.setTimestamp(moment);
        ClipboardItem bare("", std::nullopt);
        DailyActivity day(moment.addMSecs(1));
        day.setKeystrokes(9007199254740993LL);
        day.setMouseDistance(1234.5);
        day.setActiveTime(-0.25);
        ASSERT_TRUE(store->insert(item));
        ASSERT_TRUE(store->insert(bare));
        ASSERT_TRUE(store->insert(day));
        EXPECT_FALSE(store->insert(item)) << "an object joins one store once";
        ASSERT_TRUE(store->save()) << store->lastError().toStdString();
        EXPECT_FALSE(item.id().isTemporary());
        EXPECT_NE(item.id(), bare.id());
    }
    EXPECT_EQ(rawValue("SELECT timestamp FROM ClipboardItem ORDER BY id LIMIT 1").toLongLong(),
              moment.toMSecsSinceEpoch());

    auto store = openStore();
    ASSERT_TRUE(store);
    const auto items = store->fetchAll<ClipboardItem>();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->content(), "it's \"quoted\"; DROP TABLE ClipboardItem; --");
    EXPECT_EQ(items[0]->timestamp(), moment);
    EXPECT_EQ(items[0]->timestamp().time().msec(), 987);
    EXPECT_EQ(items[0]->appSource(), QStringLiteral("Terminal"));
    EXPECT_EQ(items[1]->content(), "");
    EXPECT_FALSE(items[1]->appSource()) << "none stays none, not an empty text";
    const auto days = store->fetchAll<DailyActivity>();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]->date(), moment.addMSecs(1));
    EXPECT_EQ(days[0]->keystrokes(), 9007199254740993LL);
    EXPECT_EQ(days[0]->mouseDistance(), 1234.5);
    EXPECT_EQ(days[0]->activeTime(), -0.25);
}

TEST_F(DataModelsTest, ChangesAndRemovalsReachTheFileOnlyOnSave) {
    auto store = openStore();
    ASSERT_TRUE(store);
    ClipboardItem item("first", std::nullopt);
    store->insert(item);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 1);

    auto fetched = store->fetchAll<ClipboardItem>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]->persistentBackingData(), item.persistentBackingData()) << "one object per row";
    QSignalSpy pinned(fetched[0].get(), &ClipboardItem::isPinnedChanged);
    fetched[0]->setIsPinned(true);
    EXPECT_EQ(pinned.count(), 1);
    EXPECT_TRUE(item.isPinned()) << "both handles read the same backing data";
    EXPECT_EQ(rawValue("SELECT isPinned FROM ClipboardItem").toInt(), 0);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(rawValue("SELECT isPinned FROM ClipboardItem").toInt(), 1);

    EXPECT_TRUE(store->remove(item));
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 1);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 0);
    EXPECT_FALSE(store->remove(item));

    ClipboardItem never("queued then dropped", std::nullopt);
    store->insert(never);
    EXPECT_TRUE(store->remove(never));
    ASSERT_TRUE(store->save());
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 0);
}

// A save writes every change since the last one, however the object came to the store and
// whether or not anything still holds it.
TEST_F(DataModelsTest, EveryChangeReachesTheFileWithTheNextSave) {
    auto store = openStore();
    ASSERT_TRUE(store);
    const auto stored = [&](qint64 id) {
        const QString row = QStringLiteral(" FROM ClipboardItem WHERE id = %1").arg(id);
        return std::make_pair(rawValue("SELECT content" + row).toString(),
                              rawValue("SELECT isPinned" + row).toInt());
    };
    {
        ClipboardItem first("first", std::nullopt);
        ClipboardItem second("second", std::nullopt);
        store->insert(first);
        store->insert(second);
        first.setIsPinned(true);
        ASSERT_TRUE(store->save());
        first.setContent("first, changed after its save");
        ASSERT_TRUE(store->save());
        first.setContent("first, changed after a second save");
        second.setIsPinned(true);
        ASSERT_TRUE(store->save());
    }
    EXPECT_EQ(stored(1), std::make_pair(QStringLiteral("first, changed after a second save"), 1));
    EXPECT_EQ(stored(2), std::make_pair(QStringLiteral("second"), 1));

    // Rows read anew from the file.
    store.reset();
    store = openStore();
    ASSERT_TRUE(store);
    store->fetchAll<ClipboardItem>()[1]->setContent("changed through a fetch let go before the save");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(stored(2).first, "changed through a fetch let go before the save");

    // What a failed save could not write, the next one writes.
    store->fetchAll<ClipboardItem>()[0]->setIsPinned(false);
    rawValue(
        "CREATE TRIGGER refuse BEFORE UPDATE ON ClipboardItem BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(store->save());
    rawValue("DROP TRIGGER refuse");
    ASSERT_TRUE(store->save()) << store->lastError().toStdString();
    EXPECT_EQ(stored(1), std::make_pair(QStringLiteral("first, changed after a second save"), 0));
}

TEST_F(DataModelsTest, AFailedSaveWritesNothingAndKeepsTheQueue) {
    auto store = openStore();
    ASSERT_TRUE(store);
    ClipboardItem first("first", std::nullopt);
    ClipboardItem second("second", std::nullopt);
    store->insert(first);
    store->insert(second);
    // The file refuses the second row: the first, written in the same save, must not stay.
    rawValue("CREATE TRIGGER refuse BEFORE INSERT ON ClipboardItem WHEN NEW.content = 'second' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->lastError().contains("refused")) << store->lastError().toStdString();
    EXPECT_TRUE(first.id().isTemporary());
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 0);
    rawValue("DROP TRIGGER refuse");
    ASSERT_TRUE(store->save()) << store->lastError().toStdString();
    EXPECT_EQ(rawValue("SELECT count(*) FROM ClipboardItem").toInt(), 2);
    EXPECT_FALSE(first.id().isTemporary());
}

TEST_F(DataModelsTest, OpeningFailsOnUnusableFilesAndForeignTables) {
    QString error;
    EXPECT_FALSE(ModelStore::open(folder.filePath("missing/folder/db.sqlite"),
                                  {ModelStore::clipboardItemEntity()}, &error));
    EXPECT_FALSE(error.isEmpty());

    {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        database.setDatabaseName(path);
        database.open();
        QSqlQuery create(database);
        ASSERT_TRUE(create.exec("CREATE TABLE DailyActivity (id INTEGER PRIMARY KEY, date INTEGER)"));
    }
    QSqlDatabase::removeDatabase("foreign");
    error.clear();
    EXPECT_FALSE(openStore(&error));
    EXPECT_TRUE(error.contains("DailyActivity")) << error.toStdString();

    ClipboardItem item("x", std::nullopt);
    auto clipboardOnly =
        ModelStore::open(folder.filePath("clip.sqlite"), {ModelStore::clipboardItemEntity()}, &error);
    ASSERT_TRUE(clipboardOnly);
    DailyActivity day;
    EXPECT_FALSE(clipboardOnly->insert(day)) << "an entity the store has no table for";
    EXPECT_TRUE(clipboardOnly->insert(item));
}

TEST_F(DataModelsTest, FetchingAgainGivesTheSameObjectsAndFollowsSaves) {
    {
        auto store = openStore();
        ASSERT_TRUE(store);
        for (const char* content : {"one", "two", "three"}) {
            ClipboardItem item(content, std::nullopt);
            store->insert(item);
        }
        ASSERT_TRUE(store->save());
    }
    auto store = openStore();
    ASSERT_TRUE(store);
    const auto first = store->fetchAll<ClipboardItem>();
    ASSERT_EQ(first.size(), 3u);
    const auto again = store->fetchAll<ClipboardItem>();
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t index = 0; index < first.size(); ++index) {
        EXPECT_EQ(again[index]->persistentBackingData(), first[index]->persistentBackingData()) << index;
    }

    ClipboardItem added("four", std::nullopt);
    store->insert(added);
    store->remove(*first[1]);
    EXPECT_EQ(store->fetchAll<ClipboardItem>().size(), 2u) << "a row queued for deletion is not handed out";
    ASSERT_TRUE(store->save());
    const auto afterSave = store->fetchAll<ClipboardItem>();
    ASSERT_EQ(afterSave.size(), 3u);
    EXPECT_EQ(afterSave[0]->content(), "one");
    EXPECT_EQ(afterSave[1]->content(), "three");
    EXPECT_EQ(afterSave[2]->persistentBackingData(), added.persistentBackingData());
}

TEST_F(DataModelsTest, SeveralProcessesShareOneStore) {
    constexpr int writers = 3;
    constexpr int savesPerWriter = 40;
    // Three writers and a reader of the store, started together; false when one failed.
    const auto runProcesses = [&](int round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        const auto start = [&](const QStringList& arguments) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(SHAREDCORE_HOST), arguments);
            processes.push_back(std::move(process));
        };
        for (int writer = 0; writer < writers; ++writer) {
            start({"store-writer", path, QStringLiteral("round%1-writer%2").arg(round).arg(writer),
                   QString::number(savesPerWriter)});
        }
        start({"store-reader", path, "30"});
        bool succeeded = true;
        for (const auto& process : processes) {
            const bool finished = process->waitForFinished(120'000);
            EXPECT_TRUE(finished) << process->arguments().join(' ').toStdString();
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
            succeeded = succeeded && finished && process->exitStatus() == QProcess::NormalExit &&
                        process->exitCode() == 0;
        }
        return succeeded;
    };

    // First on a file none of them has made yet.
    EXPECT_TRUE(runProcesses(0));
    // Then while another reader of the file stays in the middle of a read.
    {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "lingering reader");
        database.setDatabaseName(path);
        ASSERT_TRUE(database.open());
        QSqlQuery read(database);
        ASSERT_TRUE(read.exec("BEGIN"));
        ASSERT_TRUE(read.exec("SELECT count(*) FROM ClipboardItem") && read.next());
        EXPECT_TRUE(runProcesses(1));
        read.exec("COMMIT");
    }
    QSqlDatabase::removeDatabase("lingering reader");

    auto store = openStore();
    ASSERT_TRUE(store);
    QSet<QString> contents;
    for (const auto& item : store->fetchAll<ClipboardItem>()) {
        contents.insert(item->content());
    }
    EXPECT_EQ(contents.size(), 2 * writers * savesPerWriter) << "every save landed";
    for (int round = 0; round < 2; ++round) {
        for (int writer = 0; writer < writers; ++writer) {
            EXPECT_TRUE(contents.contains(
                QStringLiteral("round%1-writer%2 %3").arg(round).arg(writer).arg(savesPerWriter - 1)));
        }
    }

    // A writer that keeps the file busy for half a second, far less than a save waits, only
    // delays the save.
    QProcess holder;
    holder.start(QStringLiteral(SHAREDCORE_HOST), {"store-holder", path, "500"});
    ASSERT_TRUE(holder.waitForReadyRead(30'000)) << "the other writer holds the file";
    ClipboardItem late("saved once the other writer let go", std::nullopt);
    store->insert(late);
    EXPECT_TRUE(store->save()) << store->lastError().toStdString();
    EXPECT_TRUE(holder.waitForFinished(30'000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    EXPECT_FALSE(late.id().isTemporary());
}

// A store opened on a new file while another process holds the file for a moment opens once it
// lets go. While another holds the write lock of a file still in its first journal mode, SQLite
// answers the switch to the log "busy" at once, without waiting: the open tries again.
TEST_F(DataModelsTest, ANewFileHeldByAnotherProcessForAMomentOpensOnceItLetsGo) {
    for (const char* lock : {"WRITE", "EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        QFile::remove(path);
        QProcess holder;
        holder.start(QStringLiteral(SHAREDCORE_HOST), {"store-holder", path, "700", lock});
        ASSERT_TRUE(holder.waitForReadyRead(30'000)) << "the other process holds the file";
        QString error;
        auto store = openStore(&error);
        EXPECT_TRUE(store) << error.toStdString();
        EXPECT_TRUE(holder.waitForFinished(30'000));
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
        if (!store) {
            continue;
        }
        EXPECT_EQ(rawValue("PRAGMA journal_mode").toString(), "wal");
        ClipboardItem item("saved into the new file", std::nullopt);
        store->insert(item);
        EXPECT_TRUE(store->save()) << store->lastError().toStdString();
    }
}

TEST_F(DataModelsTest, ADamagedFileIsRefusedAndLeftAsItIs) {
    constexpr qint64 pageSize = 4096;
    // Damage that the file check fails on, and damage that it finds and lists (its first
    // findings then name what is wrong).
    const struct {
        const char* what;
        qint64 offset;
        qint64 length;
        const char* finding;
    } cases[] = {
        {"pages overwritten", 3 * pageSize, 3 * pageSize, "malformed"},
        {"header overwritten", 0, 100, "not a database"},
        {"free page list overwritten", 32, 8, "freelist"},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        QFile::remove(path);
        {
            auto store = openStore();
            ASSERT_TRUE(store);
            std::vector<std::unique_ptr<ClipboardItem>> items;
            for (int index = 0; index < 200; ++index) {
                items.push_back(
                    std::make_unique<ClipboardItem>(QString(300, QChar('a' + index % 26)), "Editor"));
                store->insert(*items.back());
            }
            ASSERT_TRUE(store->save());
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), damage.offset + damage.length);
        file.seek(damage.offset);
        file.write(QByteArray(damage.length, '\x5a'));
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = file.readAll();
        file.close();

        QString error;
        if (auto store = openStore(&error)) {
            ADD_FAILURE() << "a damaged store opened";
            ClipboardItem item("written into a damaged file", std::nullopt);
            store->insert(item);
            store->save();
        }
        EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(damage.finding))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << "the host can tell the user which file";
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == damaged) << "nothing was written into the damaged file";
    }
}

} // namespace
} // namespace SharedCore
