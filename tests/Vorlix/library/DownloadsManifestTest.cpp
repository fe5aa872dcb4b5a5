/*
 * Tests the downloads manifest end to end. Track lists are encoded as pretty-printed JSON and
 * decoded back, with bad entries reported as problems rather than failing the file. The tests also
 * cover the bare-file-name rule for stored names, and saves that either replace the file fully or
 * leave the old one. They then exercise the background DownloadsFolderWriter that queues removals
 * and saves, and the cleanup of leftover staging files. Saving is probed with file-size limits, a
 * filled disk where one can be made, and a child writer killed midway.
 */
#include "Vorlix/library/DownloadsManifest.h"
#include "Vorlix/library/DownloadsFolderWriter.h"
#include "Vorlix/support/WriterInTheMiddle.h"
#include "support/FileSizeLimit.h"
#include "support/FullDisk.h"
#include "support/HeldGlobalPool.h"
#include "support/TestSupport.h"

#include "common/BackgroundWork.h"
#include "common/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/resource.h>

namespace vorlix {
namespace {

// The reading time passed to every decode. Entries with a missing or unreadable date get exactly
// this value, which the date tests compare against.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each call makes a fresh random id, so two entries with the same name and file still differ, and
// round-trip comparisons check the id as well.
DownloadedTrackInfo entry(const QString& name, const QString& filename,
                          const QDateTime& date = QDateTime(QDate(2025, 7, 14), QTime(9, 5, 7), Qt::UTC)) {
    return {uuidText(QUuid::createUuid()), name, filename, date};
}

TEST(DownloadsManifest, WritesTheKeysInOrderPrettyPrinted) {
    const DownloadedTrackInfo groove{QStringLiteral("8F1C2E4A-3B5D-4C6E-9F70-1A2B3C4D5E6F"),
                                     QStringLiteral("Groove"), QStringLiteral("ytdl_AB12CD34.mp3"),
                                     QDateTime(QDate(2025, 7, 14), QTime(9, 5, 7, 800), Qt::UTC)};
    // A local time is written as UTC; fractions of a second are not written.
    const DownloadedTrackInfo second{QStringLiteral("0D6E8B1A-2C3F-4A5B-8C7D-9E0F1A2B3C4D"),
                                     QStringLiteral("B"), QStringLiteral("b.mp3"),
                                     QDateTime(QDate(2025, 7, 14), QTime(11, 0), Qt::OffsetFromUTC, 7200)};
    // Keys come out in the order id, name, filename, dateAdded. The second entry's 11:00 at an
    // offset of 7200 seconds is written as 09:00:00Z, and Groove's 800 ms are dropped.
    EXPECT_EQ(encodeDownloadsManifest({groove, second}),
              QByteArray("[\n"
                         "  {\n"
                         "    \"id\" : \"8F1C2E4A-3B5D-4C6E-9F70-1A2B3C4D5E6F\",\n"
                         "    \"name\" : \"Groove\",\n"
                         "    \"filename\" : \"ytdl_AB12CD34.mp3\",\n"
                         "    \"dateAdded\" : \"2025-07-14T09:05:07Z\"\n"
                         "  },\n"
                         "  {\n"
                         "    \"id\" : \"0D6E8B1A-2C3F-4A5B-8C7D-9E0F1A2B3C4D\",\n"
                         "    \"name\" : \"B\",\n"
                         "    \"filename\" : \"b.mp3\",\n"
                         "    \"dateAdded\" : \"2025-07-14T09:00:00Z\"\n"
                         "  }\n"
                         "]"));
    // An empty list still writes both brackets, with a blank line between them.
    EXPECT_EQ(encodeDownloadsManifest({}), QByteArray("[\n\n]"));
    // uuidText gives 36 upper-case characters without braces.
    const QString id = uuidText(QUuid::createUuid());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(id.contains(u'{'));
}

TEST(DownloadsManifest, RoundTripsAnyText) {
    const QList<DownloadedTrackInfo> entries{
        entry(QStringLiteral("Café \"Live\" \\ Backslash"), QStringLiteral("Café Live.mp3")),
        entry(QStringLiteral("Tab\tNew\nLine\u0001 🎵 AC/DC"), QStringLiteral("ytdl_AB12CD34.mp3")),
        entry(QString(), QStringLiteral("Take 1.2.aiff")),
    };
    // Quotes, backslashes, tabs, newlines, a control character, an emoji outside the basic plane
    // and an empty name must all survive encoding. The decode must return equal entries and no
    // problems.
    const QByteArray text = encodeDownloadsManifest(entries);
    // Valid JSON for any reader, with the same content.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_EQ(document.array().at(1).toObject().value("name").toString(), entries[1].name);

    const DownloadsManifestContents contents = decodeDownloadsManifest(text, kNow);
    EXPECT_TRUE(contents.isValid());
    EXPECT_TRUE(contents.problems.isEmpty());
    EXPECT_EQ(contents.entries, entries);
}

TEST(DownloadsManifest, ReadsAFolderKeepingGoodEntriesAndReportingBadOnes) {
    const QString folder = test::fixturePath(QStringLiteral("downloads-manifest"));
    const DownloadsManifestContents contents =
        decodeDownloadsManifest(readFile(QDir(folder).filePath(QStringLiteral("downloads.json"))), kNow);
    // A bad entry adds a problem string but does not make the file invalid, so the three good
    // entries are still read.
    ASSERT_TRUE(contents.isValid()) << contents.error.toStdString();
    ASSERT_EQ(contents.entries.size(), 3);
    EXPECT_EQ(contents.entries[0].name, QStringLiteral("Groove"));
    EXPECT_EQ(contents.entries[0].filename, QStringLiteral("x.mp3"));
    EXPECT_EQ(contents.entries[0].id, QStringLiteral("8F1C2E4A-3B5D-4C6E-9F70-1A2B3C4D5E6F"));
    EXPECT_EQ(contents.entries[0].dateAdded, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    // Keys in another order, a date in seconds since 2001.
    EXPECT_EQ(contents.entries[1].name, QStringLiteral("Deleted Since"));
    EXPECT_EQ(contents.entries[1].dateAdded, QDateTime(QDate(2024, 4, 28), QTime(12, 26, 40), Qt::UTC));
    EXPECT_EQ(contents.entries[2].name, QStringLiteral("Offset Stamp"));
    EXPECT_EQ(contents.entries[2].dateAdded, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 250), Qt::UTC));
    // No file name, not an object, a file name that leaves the folder, an id that is no text.
    EXPECT_EQ(contents.problems.size(), 4) << contents.problems.join(u'\n').toStdString();
    // No problem message repeats the text of the rejected path.
    for (const QString& problem : contents.problems) {
        EXPECT_FALSE(problem.contains(QStringLiteral("passwd"))) << problem.toStdString();
    }

    // Which entries come back is up to the files in the folder.
    QStringList present;
    // Decoding keeps "Deleted Since" although its file is absent. Whether a file exists is left to
    // the caller, as this loop does.
    for (const DownloadedTrackInfo& entry : contents.entries) {
        if (QFileInfo::exists(QDir(folder).filePath(entry.filename))) {
            present << entry.name;
        }
    }
    EXPECT_EQ(present, (QStringList{"Groove", "Offset Stamp"}));
}

TEST(DownloadsManifest, ReadsAnyDateAddedWithoutFailing) {
    struct Case {
        const char* json;
        QDateTime expected;
    };
    // Numeric dates count seconds from this reference: 0 gives it exactly, -86400 gives one day
    // earlier, and 1.5 adds 1500 ms. Digits past milliseconds are cut off (123456 becomes 123 ms),
    // and an offset of -03:30 moves 10:20:30.5 to 13:50:30.5 UTC. A number as large as 1e300 falls
    // back to kNow.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const Case cases[] = {
        {"0", reference},
        {"-86400", reference.addDays(-1)},
        {"1.5", reference.addMSecs(1500)},
        {"\"2024-05-01T10:20:30Z\"", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC)},
        {"\"2024-05-01T10:20:30.123456Z\"", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC)},
        {"\"2024-05-01T10:20:30.5-03:30\"", QDateTime(QDate(2024, 5, 1), QTime(13, 50, 30, 500), Qt::UTC)},
        {"\"2024-05-01T10:20:30+00:00\"", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC)},
        // Not an internet date-time, or no date at all: the time of reading.
        {"\"2024-05-01 10:20:30Z\"", kNow},
        {"\"2024-05-01T10:20:30\"", kNow},
        {"\"2024-05-01\"", kNow},
        {"\"2024-02-30T10:20:30Z\"", kNow},
        {"\"2024-05-01T25:20:30Z\"", kNow},
        {"\"yesterday\"", kNow},
        {"\"\"", kNow},
        {"1e300", kNow},
        {"null", kNow},
        {"true", kNow},
        {"false", kNow},
        {"[1, 2]", kNow},
        {"{\"seconds\": 5}", kNow},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.json);
        // Each case is spliced in as raw JSON for dateAdded, so numbers, null, arrays and objects
        // reach the parser as such, not as strings.
        const QByteArray text =
            QByteArray(R"([{"id":"A","name":"N","filename":"f.mp3","dateAdded":)") + row.json + "}]";
        const DownloadsManifestContents contents = decodeDownloadsManifest(text, kNow);
        // No date, however bad or absent, makes the file invalid or drops its entry.
        ASSERT_TRUE(contents.isValid()) << contents.error.toStdString();
        ASSERT_EQ(contents.entries.size(), 1);
        EXPECT_EQ(contents.entries[0].dateAdded, row.expected)
            << contents.entries[0].dateAdded.toString(Qt::ISODateWithMs).toStdString();
    }
    const DownloadsManifestContents missing =
        decodeDownloadsManifest(R"([{"id":"A","name":"N","filename":"f.mp3"}])", kNow);
    ASSERT_EQ(missing.entries.size(), 1);
    EXPECT_EQ(missing.entries[0].dateAdded, kNow);
}

TEST(DownloadsManifest, RejectsAWholeFileThatIsNoArray) {
    // An empty text, a truncated one, a lone object, a string, null and an array with a trailing
    // comma each fail the whole decode, giving an error and no entries. An empty array is valid.
    for (const char* text : {"", "[{\"id\":", "{\"id\":\"A\",\"name\":\"N\",\"filename\":\"f.mp3\"}",
                             "\"text\"", "null", "[1,2,]"}) {
        SCOPED_TRACE(text);
        const DownloadsManifestContents contents = decodeDownloadsManifest(text, kNow);
        EXPECT_FALSE(contents.isValid());
        EXPECT_FALSE(contents.error.isEmpty());
        EXPECT_TRUE(contents.entries.isEmpty());
    }
    const DownloadsManifestContents empty = decodeDownloadsManifest("[]", kNow);
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.entries.isEmpty());
}

TEST(DownloadsManifest, AcceptsOnlyBareFileNames) {
    for (const QString& name :
         {QStringLiteral("x.mp3"), QStringLiteral("..mp3"), QStringLiteral("a..b"), QStringLiteral(" "),
          QStringLiteral("back\\slash.mp3"), QStringLiteral("...")}) {
        // Dots, spaces and backslashes inside a single name are accepted.
        EXPECT_TRUE(isBareFileName(name)) << name.toStdString();
    }
    for (const QString& name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../../etc/passwd"),
          QStringLiteral("/etc/passwd"), QStringLiteral("sub/x.mp3"), QStringLiteral("x.mp3/"),
          QStringLiteral("x") + QChar(u'\0') + QStringLiteral(".mp3")}) {
        // Refused names are empty, "." or "..", contain a slash anywhere, or hold an embedded NUL.
        EXPECT_FALSE(isBareFileName(name)) << name.toStdString();
        // Each refused name sits beside one good entry in the same file. Decoding drops only that
        // entry and reports exactly one problem.
        const QByteArray text =
            QJsonDocument(QJsonArray{QJsonObject{{"id", "A"}, {"name", "N"}, {"filename", name}},
                                     QJsonObject{{"id", "B"}, {"name", "Kept"}, {"filename", "k.mp3"}}})
                .toJson();
        const DownloadsManifestContents contents = decodeDownloadsManifest(text, kNow);
        ASSERT_EQ(contents.entries.size(), 1);
        EXPECT_EQ(contents.entries[0].name, QStringLiteral("Kept"));
        EXPECT_EQ(contents.problems.size(), 1);
    }
}

TEST(DownloadsManifest, SavesWhollyOrNotAtAll) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("downloads.json"));
    const QList<DownloadedTrackInfo> old{entry(QStringLiteral("Old"), QStringLiteral("old.mp3"))};
    QString error;
    // The baseline file that every failing save below must leave byte for byte intact.
    ASSERT_TRUE(saveDownloadsManifest(path, old, &error)) << error.toStdString();
    const QByteArray oldText = readFile(path);
    EXPECT_EQ(oldText, encodeDownloadsManifest(old));

    // A write that stops for want of room, from the first byte to the last (a file-size limit
    // stands in for a full disk; as root a full one is made too).
    QList<DownloadedTrackInfo> many;
    for (int i = 0; i < 200; ++i) {
        many << entry(QStringLiteral("Track %1").arg(i), QStringLiteral("track-%1.mp3").arg(i));
    }
    const QList<DownloadedTrackInfo> one{entry(QStringLiteral("New"), QStringLiteral("new.mp3"))};
    struct Case {
        const char* what;
        const QList<DownloadedTrackInfo>& entries;
        std::optional<rlim_t> limit;
        QString reason;
    };
    // The full-disk case sets no limit and writes into a filled mounted folder. The other cases
    // limit file size to 0 bytes, to 4096 bytes under a 200-entry manifest, or to one byte short
    // of the encoded size. That makes the write fail at its first byte, midway and at its last
    // byte, and the error must be the system's message.
    const Case cases[] = {
        {"a full disk", one, std::nullopt, QStringLiteral("No space left on device")},
        {"nothing fits", one, 0, QStringLiteral("File too large")},
        {"a limit midway", many, 4096, QStringLiteral("File too large")},
        {"a limit at the last byte", one, encodeDownloadsManifest(one).size() - 1,
         QStringLiteral("File too large")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::optional<test::FullDisk> disk;
        QString at = path;
        if (!row.limit) {
            const QString mounted = folder.filePath(QStringLiteral("full"));
            ASSERT_TRUE(QDir().mkpath(mounted));
            disk.emplace(mounted);
            // Where a full disk cannot be set up, that case is skipped and the loop goes on.
            if (!disk->active()) {
                continue;
            }
            at = QDir(mounted).filePath(QStringLiteral("downloads.json"));
            // Save an old manifest there before filling, so the failed save has something to
            // preserve.
            ASSERT_TRUE(saveDownloadsManifest(at, old, &error)) << error.toStdString();
            ASSERT_TRUE(disk->fill());
        }
        // Listed before the save, so the check after it catches any staging file left behind.
        const QStringList before = QDir(QFileInfo(at).path()).entryList(QDir::Files | QDir::Hidden);
        error.clear();
        bool saved = true;
        {
            // The limit lives only inside this block, so it has ended before the checks and later
            // saves.
            std::optional<test::FileSizeLimit> limit;
            if (row.limit) {
                limit.emplace(*row.limit);
                ASSERT_TRUE(limit->active());
            }
            saved = saveDownloadsManifest(at, row.entries, &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(error, row.reason);
        EXPECT_EQ(readFile(at), oldText);
        EXPECT_EQ(QDir(QFileInfo(at).path()).entryList(QDir::Files | QDir::Hidden), before);
    }
    // The outer folder still holds only the manifest. The "full" mount point is a folder, so it is
    // not listed among files.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"downloads.json"});

    // With no limit, the same 200 entries save and read back equal.
    EXPECT_TRUE(saveDownloadsManifest(path, many, &error)) << error.toStdString();
    EXPECT_EQ(decodeDownloadsManifest(readFile(path), kNow).entries, many);

    error.clear();
    // A missing parent folder is reported as an error and is not created.
    EXPECT_FALSE(
        saveDownloadsManifest(folder.filePath(QStringLiteral("missing/downloads.json")), old, &error));
    EXPECT_FALSE(error.isEmpty());

    // Where a folder holds the manifest's name, the save fails and leaves nothing behind.
    QTemporaryDir blocked;
    // A non-empty folder with the manifest's name blocks the replacement. Afterwards only that
    // folder is there, with no staging file beside it.
    QDir().mkpath(blocked.filePath(QStringLiteral("downloads.json/inside")));
    error.clear();
    EXPECT_FALSE(saveDownloadsManifest(blocked.filePath(QStringLiteral("downloads.json")), old, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(blocked.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"downloads.json"});
}

// The folder's writer never works on its caller's thread, keeps the order asked for, lands only the
// latest save, spares a file taken back before its turn and, going, does what is left.
TEST(DownloadsManifest, TheFolderWriterDoesWhatIsAskedInOrderAndWhatIsLeftWhenItGoes) {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString path = dir.filePath(QStringLiteral("downloads.json"));
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QList<DownloadedTrackInfo> withoutA{entry(QStringLiteral("B"), QStringLiteral("b.mp3")),
                                              entry(QStringLiteral("C"), QStringLiteral("c.mp3"))};
    const QList<DownloadedTrackInfo> withB{withoutA.front()};
    {
        // The pool is held, so none of the writer's queued work can start before the checks at the
        // end of this block. By the time the block has closed, the writer has carried out what was
        // left.
        const test::HeldPool held(backgroundPool(), 30000);
        DownloadsFolderWriter writer(path);
        writer.removeFile(dir.filePath(QStringLiteral("a.mp3")));
        writer.saveManifest(withoutA);
        writer.removeFile(dir.filePath(QStringLiteral("b.mp3")));
        writer.removeFile(dir.filePath(QStringLiteral("c.mp3")));
        writer.saveManifest({});
        // b.mp3 joins the library again before its deletion's turn.
        writer.keepFile(dir.filePath(QStringLiteral("b.mp3")));
        writer.saveManifest(withB);
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a.mp3"))))
            << "deleted on the caller's thread";
        EXPECT_FALSE(QFileInfo::exists(path)) << "saved on the caller's thread";
    }
    // a.mp3 and c.mp3 are gone, b.mp3 survives because keepFile came after its removal was queued,
    // and only the last save, withB, reached the file.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"b.mp3", "downloads.json"}));
    EXPECT_EQ(decodeDownloadsManifest(readFile(path), kNow).entries, withB);

    // Free to run, each save reaches the disk while the writer lives, one asked for after the
    // writer fell idle as well as the first; and everything is done once finish() returns.
    DownloadsFolderWriter writer(path);
    const auto lands = [&](const QList<DownloadedTrackInfo>& entries) {
        return test::waitUntil(
            [&] { return decodeDownloadsManifest(readFile(path), kNow).entries == entries; }, 10000);
    };
    writer.saveManifest(withoutA);
    EXPECT_TRUE(lands(withoutA));
    // Letting the pool drain makes the writer idle, so the next save shows that a request made
    // after idling still runs while the writer lives.
    backgroundPool().waitForDone();
    writer.saveManifest(withB);
    EXPECT_TRUE(lands(withB)) << "a later save waited for the writer to go";
    writer.removeFile(dir.filePath(QStringLiteral("b.mp3")));
    writer.saveManifest({});
    // finish() returns only once the removal and the empty save are both done, so the checks after
    // it need no waiting.
    writer.finish();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"downloads.json"});
    EXPECT_TRUE(decodeDownloadsManifest(readFile(path), kNow).entries.isEmpty());
}

TEST(DownloadsManifest, RemovesOnlyTheLeftoversOfItsOwnSaves) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString path = folder.filePath(QStringLiteral("downloads.json"));
    // The staging name is the manifest's name with a leading dot and ".saving" appended.
    EXPECT_EQ(manifestStagingPath(path), folder.filePath(QStringLiteral(".downloads.json.saving")));
    const QString precious = elsewhere.filePath(QStringLiteral("precious.txt"));
    QFile(precious).open(QIODevice::WriteOnly);
    // Cleanup only counts as leftovers the plain staging file and staging names with a
    // six-character alphanumeric suffix. It keeps suffixes that are too long or contain a hyphen,
    // other manifests' staging names, and the manifest's own and backup-like names.
    for (const char* name :
         {".downloads.json.saving", ".downloads.json.saving.x7Qz0A", "downloads.json",
          "downloads.json.backup", "downloads.json.Ab12Cd", ".downloads.json.saving.tooLong",
          ".downloads.json.saving.ab-12c", ".other.json.saving"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[]");
    }
    // A link of that name is never followed, nor removed.
    ASSERT_TRUE(QFile::link(precious, folder.filePath(QStringLiteral(".downloads.json.saving.Link01"))));
    // A directory with a six-character suffix must survive too, as must the link above.
    QDir().mkpath(folder.filePath(QStringLiteral(".downloads.json.saving.Dir001")));
    // The temporary file of a save killed while it wrote goes; that of a save under way stays (an
    // earlier version's, which wrote through the staging file, as well).
    const QStringList beforeSaves =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // An open FileReplacement on the staging path stands for a save in progress, and its temporary
    // file must survive cleanup.
    FileReplacement underWay(manifestStagingPath(path));
    ASSERT_TRUE(underWay.open());
    {
        // A child process replacing the manifest is killed while it writes, which leaves its
        // temporary file behind.
        test::WriterInTheMiddle killed({QStringLiteral("replace"), path, QStringLiteral("4096")});
        ASSERT_TRUE(killed.writing());
        killed.kill();
    }
    QStringList temporaries =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : beforeSaves) {
        temporaries.removeOne(name);
    }
    // The two new entries are the temporaries of the save under way and of the killed save.
    ASSERT_EQ(temporaries.size(), 2);

    // The returned names are split into the two pre-made leftovers and the temporaries made by the
    // saves.
    QStringList removed = removeStaleManifestFiles(path);
    QStringList removedTemporaries;
    for (const QString& name : std::as_const(temporaries)) {
        if (removed.removeAll(name) > 0) {
            removedTemporaries << name;
        }
    }
    removed.sort();
    EXPECT_EQ(removed, (QStringList{".downloads.json.saving", ".downloads.json.saving.x7Qz0A"}));
    // Of the two temporaries exactly one is removed, and the other must still be on disk.
    ASSERT_EQ(removedTemporaries.size(), 1);
    temporaries.removeOne(removedTemporaries.first());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(temporaries.value(0)))) << "a save under way lost its file";
    // Discarding the replacement removes its temporary, so the listing below holds only what
    // cleanup kept.
    underWay.discard();
    QStringList left =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".downloads.json.saving.Dir001", ".downloads.json.saving.Link01",
                                 ".downloads.json.saving.ab-12c", ".downloads.json.saving.tooLong",
                                 ".other.json.saving", "downloads.json", "downloads.json.Ab12Cd",
                                 "downloads.json.backup"}));
    // The link's target outside the folder is untouched.
    EXPECT_TRUE(QFileInfo::exists(precious));
    // A second run finds nothing more to remove.
    EXPECT_TRUE(removeStaleManifestFiles(path).isEmpty());
}

} // namespace
} // namespace vorlix
