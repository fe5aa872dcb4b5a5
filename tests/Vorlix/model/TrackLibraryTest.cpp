// The library as the model keeps it: restore from the downloads folder and its
// manifest, the folder scan, the picker and removal.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"
#include "Vorlix/support/SpecialFiles.h"
#include "Vorlix/support/WriterInTheMiddle.h"
#include "support/FileSizeLimit.h"
#include "support/HeldGlobalPool.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestSupport.h"

#include "Vorlix/library/DownloadsManifest.h"

#include "audio/nodes/PlayerNode.h"
#include "common/BackgroundWork.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace vorlix;
using vorlix::test::LogCapture;
using vorlix::test::ModelFixture;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A real, short MP3-named WAV is enough for the library: it only names files.
void writeTone(const QString& path, double seconds = 0.2) {
    ASSERT_TRUE(test::writeWav(path,
                               test::makeSine(330.0, 0.3f, static_cast<audio::FrameCount>(seconds * 44100)),
                               test::WavSampleFormat::Int16));
}

QStringList names(const VorlixViewModel& model) {
    QStringList result;
    for (const VorlImportedTrack& track : model.importedTracks.get()) {
        result << track.name;
    }
    return result;
}

QJsonArray manifestOf(const QString& documents) {
    QFile file(QDir(test::downloadsOf(documents)).filePath(QStringLiteral("downloads.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Lets the queued restore and the waveform tasks run, and the manifest's saves land. Every
// caller restores a non-empty folder, so an empty library means the restore has not run yet.
void settle(VorlixViewModel& model) {
    test::waitUntil(
        [&] {
            if (model.importedTracks->isEmpty()) {
                return false;
            }
            for (const VorlImportedTrack& track : model.importedTracks.get()) {
                if (!track.waveformData) {
                    return false;
                }
            }
            return true;
        },
        20000);
    test::spinEventLoop(50);
    model.waitForLibraryWrites();
}

// A desk whose open panel hands its answer to the test.
struct PickerDesk : ModelFixture {
    explicit PickerDesk(const std::function<void(const QString&)>& prepareDocuments = {})
        : ModelFixture(
              256,
              [this](VorlixViewModel::Environment& environment) {
                  environment.pickAudioFiles = [this](QObject*, std::function<void(QStringList)> picked) {
                      answer = std::move(picked);
                  };
              },
              prepareDocuments) {
        test::spinEventLoop(20); // the restore
    }
    std::function<void(QStringList)> answer;
};

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A downloads folder with x.mp3 and y.mp3 and a manifest that names them "Groove" and "Escape";
// returns the manifest's text.
QByteArray prepareNamedLibrary(const QString& documents) {
    const QDir folder(test::downloadsOf(documents));
    QDir().mkpath(folder.path());
    writeTone(folder.filePath(QStringLiteral("x.mp3")));
    writeTone(folder.filePath(QStringLiteral("y.mp3")));
    const QDateTime added(QDate(2025, 7, 14), QTime(9, 5, 7), Qt::UTC);
    const QString manifest = folder.filePath(QStringLiteral("downloads.json"));
    saveDownloadsManifest(
        manifest,
        {{uuidText(QUuid::createUuid()), QStringLiteral("Groove"), QStringLiteral("x.mp3"), added},
         {uuidText(QUuid::createUuid()), QStringLiteral("Escape"), QStringLiteral("y.mp3"), added}});
    return bytesOf(manifest);
}

// What shows that a file was written again: its inode, its time of change and its bytes.
struct ManifestStamp {
    ino_t inode = 0;
    timespec modified{};
    QByteArray bytes;

    explicit ManifestStamp(const QString& path) : bytes(bytesOf(path)) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            inode = status.st_ino;
            modified = status.st_mtim;
        }
    }
    bool operator==(const ManifestStamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && bytes == other.bytes;
    }
};

QStringList hiddenFilesOf(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(LibraryRestore, AFirstStartMakesTheFolderAndAnEmptyManifest) {
    ModelFixture desk;
    EXPECT_TRUE(desk.model->importedTracks->isEmpty());
    test::spinEventLoop(20);
    EXPECT_TRUE(QFileInfo(test::downloadsOf(desk.documents.path())).isDir());
    EXPECT_TRUE(desk.model->importedTracks->isEmpty());
    EXPECT_FALSE(desk.model->selectedImportId.get());
    desk.model->waitForLibraryWrites();
    QFile manifest(desk.model->downloadsManifestPath());
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(manifest.readAll()).isArray());
    EXPECT_TRUE(manifestOf(desk.documents.path()).isEmpty());
}

TEST(LibraryRestore, ManifestNamesComeBackAndTheScanAddsTheRest) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("x.mp3")));
        writeTone(folder.filePath(QStringLiteral("y.mp3")));
        writeTone(folder.filePath(QStringLiteral("b.MP3")));
        writeTone(folder.filePath(QStringLiteral("c.m4a")));
        QDir().mkpath(folder.filePath(QStringLiteral("clip.mp3"))); // a folder, not a track
        writeFile(folder.filePath(QStringLiteral("downloads.json")), R"([
          {"id": "0D6C2F1E-1111-2222-3333-444455556666", "name": "Groove", "filename": "x.mp3", "dateAdded": 3.5},
          {"id": "x", "name": "Gone", "filename": "deleted.mp3", "dateAdded": "2024-01-01T10:00:00Z"},
          {"id": "y", "name": "Escape", "filename": "../../etc/passwd", "dateAdded": null},
          {"id": "z", "name": 7, "filename": "y.mp3"}
        ])");
    });
    VorlixViewModel& model = *desk.model;
    LogCapture log("vorlix.library");
    EXPECT_TRUE(model.importedTracks->isEmpty()); // not before the restore's turn
    settle(model);
    const QStringList restored = names(model);
    ASSERT_EQ(restored.size(), 3) << restored.join(QLatin1Char(',')).toStdString();
    // The named entry first, then what the scan found; the malformed entry cost only itself.
    EXPECT_EQ(restored.front(), QStringLiteral("Groove"));
    EXPECT_TRUE(restored.contains(QStringLiteral("y")));
    EXPECT_TRUE(restored.contains(QStringLiteral("b")));
    EXPECT_FALSE(restored.contains(QStringLiteral("clip")));
    ASSERT_TRUE(model.selectedImportId.get());
    EXPECT_EQ(*model.selectedImportId.get(), model.importedTracks->front().id);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load downloads manifest: ")).size(), 2);
    for (const VorlImportedTrack& track : model.importedTracks.get()) {
        EXPECT_TRUE(track.waveformData) << track.name.toStdString();
        EXPECT_TRUE(track.url.startsWith(test::downloadsOf(desk.documents.path())));
    }
    // The manifest is rewritten from the library, in its order, with the new ids.
    const QJsonArray manifest = manifestOf(desk.documents.path());
    ASSERT_EQ(manifest.size(), 3);
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Groove"));
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("filename")].toString(), QStringLiteral("x.mp3"));
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("id")].toString(),
              uuidText(model.importedTracks->front().id));
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("dateAdded")].toString(),
              QStringLiteral("2026-03-01T12:00:00Z"));
}

TEST(LibraryRestore, AHeldSaveLeavesTheManifestAloneUntilReleasedThenWritesTheLatestLibrary) {
    const QByteArray old = R"([{"id": "a", "name": "Groove", "filename": "x.mp3"}])";
    ModelFixture desk(256, {}, [&old](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("x.mp3")));
        writeTone(folder.filePath(QStringLiteral("y.mp3")));
        writeFile(folder.filePath(QStringLiteral("downloads.json")), old);
    });
    VorlixViewModel& model = *desk.model;
    model.holdManifestSaves();
    settle(model);
    ASSERT_EQ(names(model), (QStringList{QStringLiteral("Groove"), QStringLiteral("y")}));
    QFile file(model.downloadsManifestPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    file.close();

    model.releaseManifestSaves();
    model.waitForLibraryWrites();
    const QJsonArray manifest = manifestOf(desk.documents.path());
    ASSERT_EQ(manifest.size(), 2);
    EXPECT_EQ(manifest[1].toObject()[QStringLiteral("filename")].toString(), QStringLiteral("y.mp3"));
    // Released, saves are written at once again; a second release writes nothing more.
    ASSERT_TRUE(QFile::remove(model.downloadsManifestPath()));
    model.releaseManifestSaves();
    model.waitForLibraryWrites();
    EXPECT_FALSE(QFileInfo::exists(model.downloadsManifestPath()));
}

// A desk closed before its first frame was up still keeps what its library learnt.
TEST(LibraryRestore, ASaveStillHeldWhenTheDeskGoesIsWritten) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("y.mp3")));
    });
    desk.model->holdManifestSaves();
    settle(*desk.model);
    ASSERT_FALSE(QFileInfo::exists(desk.model->downloadsManifestPath()));
    desk.model.reset();
    const QJsonArray manifest = manifestOf(desk.documents.path());
    ASSERT_EQ(manifest.size(), 1);
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("filename")].toString(), QStringLiteral("y.mp3"));
}

// A start that finds the library as its manifest has it writes nothing (its ids and dates are
// never read back): a folder that cannot be written or a full disk then costs nothing, not even
// a failure line. A start that finds a change saves it.
TEST(LibraryRestore, AStartWritesTheManifestOnlyWhenItFindsAChange) {
    enum class Disk { writable, readOnly, full };
    struct Case {
        const char* what;
        const char* newFile;
        bool entryWithoutFile;
        Disk disk;
        QStringList saved; // the names the manifest then holds; none when it is left alone
    };
    const Case cases[] = {
        {"nothing changed", nullptr, false, Disk::writable, {}},
        {"nothing changed, on a folder that cannot be written", nullptr, false, Disk::readOnly, {}},
        {"nothing changed, on a full disk", nullptr, false, Disk::full, {}},
        {"a new file in the folder", "z.mp3", false, Disk::writable, {"Groove", "Escape", "z"}},
        {"an entry whose file is gone", nullptr, true, Disk::writable, {"Groove", "Escape"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ModelFixture desk(256, {}, [&](const QString& documents) {
            prepareNamedLibrary(documents);
            const QDir folder(test::downloadsOf(documents));
            if (row.newFile != nullptr) {
                writeTone(folder.filePath(QString::fromLatin1(row.newFile)));
            }
            if (row.entryWithoutFile) {
                QList<DownloadedTrackInfo> entries =
                    readDownloadsManifest(folder.filePath(QStringLiteral("downloads.json")), {}).entries;
                entries.append({uuidText(QUuid::createUuid()), QStringLiteral("Gone"),
                                QStringLiteral("gone.mp3"), QDateTime::currentDateTimeUtc()});
                saveDownloadsManifest(folder.filePath(QStringLiteral("downloads.json")), entries);
            }
        });
        VorlixViewModel& model = *desk.model;
        const QString folder = test::downloadsOf(desk.documents.path());
        const ManifestStamp before(model.downloadsManifestPath());
        LogCapture log("vorlix.library");
        {
            std::optional<test::ReadOnlyFolder> readOnly;
            std::optional<test::FileSizeLimit> full;
            if (row.disk == Disk::readOnly) {
                readOnly.emplace(folder);
                ASSERT_TRUE(readOnly->active());
            } else if (row.disk == Disk::full) {
                full.emplace(0);
                ASSERT_TRUE(full->active());
            }
            settle(model);
        }
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        if (row.saved.isEmpty()) {
            EXPECT_TRUE(ManifestStamp(model.downloadsManifestPath()) == before) << "the manifest was written";
            continue;
        }
        QStringList saved;
        for (const QJsonValue& entry : manifestOf(desk.documents.path())) {
            saved << entry.toObject()[QStringLiteral("name")].toString();
        }
        EXPECT_EQ(saved, row.saved);
    }
}

// A manifest that cannot be written for want of room (a file-size limit stands in for a full
// disk), or whose new text is whole but cannot take the old one's place at the last step (the
// rename fails: its name is held by a mount, which only root can make), stays as it was: the
// failure is logged with the system's reason, nothing of the attempt is left beside it, and the
// next start gives the tracks their names back.
TEST(LibrarySaves, AManifestThatCannotBeWrittenStaysWholeForTheNextStart) {
    enum class Failure { noRoom, nameHeld };
    struct Case {
        const char* what;
        const char* newFile;
        const char* removed;
        Failure failure;
        QString reason;
        QStringList namesNext;
    };
    const Case cases[] = {
        {"a start that finds a new file",
         "z.mp3",
         nullptr,
         Failure::noRoom,
         "File too large",
         {"Groove", "Escape", "z"}},
        {"a removal", nullptr, "Escape", Failure::noRoom, "File too large", {"Groove"}},
        {"a start whose rename into place fails",
         "z.mp3",
         nullptr,
         Failure::nameHeld,
         "Device or resource busy",
         {"Groove", "Escape", "z"}},
        {"a removal whose rename into place fails",
         nullptr,
         "Escape",
         Failure::nameHeld,
         "Device or resource busy",
         {"Groove"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        if (row.failure == Failure::nameHeld && ::geteuid() != 0) {
            continue;
        }
        QByteArray old;
        ModelFixture desk(256, {}, [&](const QString& documents) {
            old = prepareNamedLibrary(documents);
            if (row.newFile != nullptr) {
                writeTone(QDir(test::downloadsOf(documents)).filePath(QString::fromLatin1(row.newFile)));
            }
        });
        VorlixViewModel& model = *desk.model;
        const QString folder = test::downloadsOf(desk.documents.path());
        LogCapture log("vorlix.library");
        {
            std::optional<test::FileSizeLimit> full;
            // Read-only besides, so that nothing can write into the old file in place either.
            std::optional<test::ReadOnlyFolder> held;
            const auto fail = [&] {
                if (row.failure == Failure::noRoom) {
                    full.emplace(0);
                    return full->active();
                }
                held.emplace(model.downloadsManifestPath());
                return held->active();
            };
            if (row.removed == nullptr) {
                ASSERT_TRUE(fail());
            }
            settle(model);
            if (row.removed != nullptr) {
                ASSERT_TRUE(fail());
                const auto track =
                    std::find_if(model.importedTracks->cbegin(), model.importedTracks->cend(),
                                 [&](const VorlImportedTrack& entry) { return entry.name == row.removed; });
                ASSERT_NE(track, model.importedTracks->cend());
                model.removeImport(track->id);
                model.waitForLibraryWrites();
            }
        }
        EXPECT_EQ(bytesOf(model.downloadsManifestPath()), old);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to save downloads manifest: ")),
                  QStringList{QStringLiteral("Failed to save downloads manifest: ") + row.reason});
        EXPECT_TRUE(hiddenFilesOf(folder).isEmpty()) << hiddenFilesOf(folder).join(u' ').toStdString();
        desk.model.reset();

        ModelFixture next(256, [&](VorlixViewModel::Environment& environment) {
            environment.documentsFolder = desk.documents.path();
        });
        settle(*next.model);
        EXPECT_EQ(names(*next.model), row.namesNext);
    }
}

TEST(LibraryRestore, ACorruptManifestIsLoggedAndReplacedByTheScan) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        writeFile(folder.filePath(QStringLiteral("downloads.json")), "{ not json");
    });
    LogCapture log("vorlix.library");
    settle(*desk.model);
    EXPECT_EQ(names(*desk.model), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(desk.model->selectedImportId.get()); // the scan never selects
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load downloads manifest: ")).size(), 1);
    EXPECT_EQ(manifestOf(desk.documents.path()).size(), 1);
}

TEST(LibraryRestore, AFileWhereTheFolderShouldBeStopsEverything) {
    ModelFixture desk(
        256, {}, [](const QString& documents) { writeFile(test::downloadsOf(documents), "not a folder"); });
    LogCapture log("vorlix.library");
    test::spinEventLoop(30);
    EXPECT_TRUE(desk.model->importedTracks->isEmpty());
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Failed to create downloads directory: ")));
}

TEST(LibraryPicker, PickedFilesJoinInOrderAndTheLastIsSelectedWhenNothingWas) {
    QTemporaryDir elsewhere;
    QStringList files;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        files << elsewhere.filePath(QString::fromLatin1(name));
        writeTone(files.back());
    }
    PickerDesk desk;
    VorlixViewModel& model = *desk.model;
    std::function<void(QStringList)>& answer = desk.answer;
    model.pickImportFiles();
    ASSERT_TRUE(answer);
    answer(files);
    ASSERT_TRUE(
        test::waitUntil([&] { return model.importedTracks->size() == 3 && model.selectedImportId.get(); }));
    EXPECT_EQ(names(model), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(*model.selectedImportId.get(), model.importedTracks->back().id);
    EXPECT_TRUE(model.importedTracks->front().waveformData);
    // A second pick of the same file adds another track; the selection stays.
    const QUuid selected = *model.selectedImportId.get();
    model.pickImportFiles();
    answer({files.front()});
    ASSERT_TRUE(test::waitUntil([&] { return model.importedTracks->size() == 4; }));
    EXPECT_EQ(*model.selectedImportId.get(), selected);
    // A cancelled picker changes nothing.
    model.pickImportFiles();
    answer({});
    test::spinEventLoop(30);
    EXPECT_EQ(model.importedTracks->size(), 4);
}

TEST(LibraryRemoval, DeletesOnlyRegularFilesInsideTheDownloadsFolder) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("keep.wav"));
    writeTone(outside);
    ModelFixture desk(256, {}, [&](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        writeTone(folder.filePath(QStringLiteral("b.mp3")));
        // A link inside the folder that points outside: removing it must not delete the target.
        QFile::link(outside, folder.filePath(QStringLiteral("link.mp3")));
    });
    VorlixViewModel& model = *desk.model;
    settle(model);
    ASSERT_EQ(model.importedTracks->size(), 3);
    model.importedTracks.mutate([&](auto& tracks) { tracks.append(VorlImportedTrack(outside)); });
    auto idOf = [&](const QString& name) {
        for (const VorlImportedTrack& track : model.importedTracks.get()) {
            if (track.name == name) {
                return track.id;
            }
        }
        return QUuid();
    };
    model.selectedImportId = idOf(QStringLiteral("b"));
    LogCapture log("vorlix.library");

    model.removeImport(idOf(QStringLiteral("keep")));
    model.removeImport(idOf(QStringLiteral("link")));
    model.waitForLibraryWrites();
    EXPECT_TRUE(QFileInfo::exists(outside));

    // Removing the selected, playing track stops it, deletes its file and selects the first.
    const QUuid b = idOf(QStringLiteral("b"));
    ASSERT_TRUE(test::startTrack(model, b));
    const auto player = model.trackPlayer(b);
    model.removeImport(b);
    EXPECT_FALSE(model.playingTrackIds->contains(b));
    EXPECT_FALSE(player->isPlaying());
    model.waitForLibraryWrites();
    EXPECT_FALSE(
        QFileInfo::exists(QDir(test::downloadsOf(desk.documents.path())).filePath(QStringLiteral("b.mp3"))));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Deleted downloaded file: b.mp3")).size(), 1);
    EXPECT_EQ(names(model), QStringList{QStringLiteral("a")});
    EXPECT_EQ(*model.selectedImportId.get(), model.importedTracks->front().id);

    // An unknown id removes nothing but still saves; removing the last empties the manifest.
    model.removeImport(QUuid::createUuid());
    model.removeImport(idOf(QStringLiteral("a")));
    EXPECT_FALSE(model.selectedImportId.get());
    model.waitForLibraryWrites();
    EXPECT_TRUE(manifestOf(desk.documents.path()).isEmpty());
}

// Deleting a file and writing the manifest for good wait for the disk, on a busy one for a tenth
// of a second and more: a removal leaves both to the threads for slow work, which do it while the
// desk runs. A desk that goes before they are free does what is left itself.
TEST(LibraryRemoval, TheDiskIsWrittenOffTheMainThreadAndWhatIsLeftIsDoneWhenTheDeskGoes) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
            writeTone(folder.filePath(QString::fromLatin1(name)));
        }
    });
    VorlixViewModel& model = *desk.model;
    settle(model);
    ASSERT_EQ(manifestOf(desk.documents.path()).size(), 5);
    const auto fileCount = [&] {
        return QDir(test::downloadsOf(desk.documents.path())).entryList({QStringLiteral("*.mp3")}).size();
    };
    const auto landed = [&](qsizetype tracks) {
        return test::waitUntil(
            [&] { return manifestOf(desk.documents.path()).size() == tracks && fileCount() == tracks; },
            10000);
    };
    // A removal reaches the disk while the desk runs, and so does one made once the threads for
    // slow work are idle again.
    model.removeImport(model.importedTracks->front().id);
    EXPECT_TRUE(landed(4));
    backgroundPool().waitForDone();
    model.removeImport(model.importedTracks->front().id);
    EXPECT_TRUE(landed(3)) << "a later removal waited for the desk to go";

    const test::HeldPool held(backgroundPool(), 30000);
    model.removeImport(model.importedTracks->front().id);
    EXPECT_EQ(manifestOf(desk.documents.path()).size(), 3) << "the removal waited for the manifest";
    EXPECT_EQ(fileCount(), 3) << "the removal waited for the file's deletion";
    model.removeImport(model.importedTracks->front().id);
    const QString left = QFileInfo(model.importedTracks->front().url).fileName();
    desk.model.reset();
    const QJsonArray manifest = manifestOf(desk.documents.path());
    ASSERT_EQ(manifest.size(), 1);
    EXPECT_EQ(manifest[0].toObject()[QStringLiteral("filename")].toString(), left);
    EXPECT_EQ(fileCount(), 1);
}

// The deletion of a removed track's file waits its turn on the threads for slow work; a track of
// the same file that joins the library before that turn (a pick whose summary was made) keeps it.
TEST(LibraryRemoval, AFileThatJoinsAgainBeforeItsDeletionsTurnStays) {
    PickerDesk desk([](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
    });
    VorlixViewModel& model = *desk.model;
    settle(model);
    ASSERT_EQ(model.importedTracks->size(), 1);
    const VorlImportedTrack removed = model.importedTracks->front();
    model.pickImportFiles();
    ASSERT_TRUE(desk.answer);
    desk.answer({removed.url});
    // Its summary made, the pick joins on the main thread's next turn.
    backgroundPool().waitForDone();
    {
        const test::HeldPool held(backgroundPool(), 30000);
        model.removeImport(removed.id);
        ASSERT_TRUE(test::waitUntil([&] {
            return model.importedTracks->size() == 1 && model.importedTracks->front().id != removed.id;
        }));
    }
    model.waitForLibraryWrites();
    EXPECT_TRUE(QFileInfo::exists(removed.url)) << "the file of a track in the library was deleted";
    EXPECT_EQ(names(model), QStringList{QStringLiteral("a")});
}

TEST(LibraryRestore, OnlyRegularFilesBecomeTracksAndNoneIsOpenedThatCouldBlock) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.wav"));
    writeTone(outside);
    QString fifo;
    ModelFixture desk(256, {}, [&](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        fifo = folder.filePath(QStringLiteral("fifo.mp3"));
        ASSERT_TRUE(test::makeFifo(fifo));
        ASSERT_TRUE(test::makeSocketFile(folder.filePath(QStringLiteral("socket.mp3"))));
        ASSERT_TRUE(
            QFile::link(folder.filePath(QStringLiteral("gone.wav")), folder.filePath("dangling.mp3")));
        ASSERT_TRUE(
            QFile::link(outside, folder.filePath(QStringLiteral("link.mp3")))); // a link to a file counts
        writeFile(folder.filePath(QStringLiteral("downloads.json")),
                  R"([{"id": "a", "name": "Pipe", "filename": "fifo.mp3"},
                      {"id": "b", "name": "Socket", "filename": "socket.mp3"}])");
    });
    test::FifoRescuer rescuer(fifo);
    VorlixViewModel& model = *desk.model;
    LogCapture log("vorlix.library");
    settle(model);
    QStringList restored = names(model);
    restored.sort();
    EXPECT_EQ(restored, (QStringList{"a", "link"}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load downloads manifest: ")).size(), 2);

    // A track whose file has become a pipe since is refused at once, by playback and preview alike.
    const QUuid id = model.importedTracks->front().id;
    const QString path = model.importedTracks->front().url;
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(test::makeFifo(path));
    test::FifoRescuer secondRescuer(path);
    {
        // While the threads for slow work are held, a look at the file waits; the play must not.
        const test::HeldPool held(backgroundPool(), 30000);
        model.toggleTrackPlayback(id);
        EXPECT_FALSE(held.waitedFor()) << "the main thread waited for the file";
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return !log.lines().filter(QStringLiteral("Failed to load track: ")).isEmpty(); }, 5000));
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load track: ")).size(), 1);
    model.selectedImportId = id;
    model.playImport();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !log.lines().filter(QStringLiteral("Vorlix import: ")).isEmpty(); }, 5000));
    EXPECT_FALSE(model.importPlaying);
    test::spinEventLoop(100);
    EXPECT_FALSE(rescuer.rescued()) << "the folder's pipe was opened";
    EXPECT_FALSE(secondRescuer.rescued()) << "the track's pipe was opened";
}

TEST(LibraryPicker, PickedPipesAndTheManifestAreNoTracks) {
    QTemporaryDir elsewhere;
    const QString fifo = elsewhere.filePath(QStringLiteral("live.wav"));
    ASSERT_TRUE(test::makeFifo(fifo));
    const QString tone = elsewhere.filePath(QStringLiteral("tone.wav"));
    writeTone(tone);
    test::FifoRescuer rescuer(fifo);
    PickerDesk desk;
    VorlixViewModel& model = *desk.model;
    std::function<void(QStringList)>& answer = desk.answer;
    LogCapture log("vorlix.library");
    model.pickImportFiles();
    ASSERT_TRUE(answer);
    answer({fifo, model.downloadsManifestPath(), tone});
    ASSERT_TRUE(test::waitUntil([&] { return model.selectedImportId.get().has_value(); }));
    EXPECT_EQ(names(model), QStringList{QStringLiteral("tone")});
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load track: ")).size(), 2);
    EXPECT_FALSE(rescuer.rescued());
}

TEST(LibraryRestore, TheManifestIsNeverATrack) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        // Named by an entry, and reached through a link the scan would take for an MP3.
        ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("downloads.json")),
                                folder.filePath(QStringLiteral("m.mp3"))));
        writeFile(folder.filePath(QStringLiteral("downloads.json")),
                  R"([{"id": "a", "name": "Sneaky", "filename": "downloads.json"},
                      {"id": "b", "name": "A", "filename": "a.mp3"}])");
    });
    VorlixViewModel& model = *desk.model;
    LogCapture log("vorlix.library");
    settle(model);
    EXPECT_EQ(names(model), QStringList{QStringLiteral("A")});
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load downloads manifest: ")).size(), 1);
    model.removeImport(model.importedTracks->front().id);
    model.waitForLibraryWrites();
    EXPECT_TRUE(QFileInfo(model.downloadsManifestPath()).isFile());
    EXPECT_TRUE(manifestOf(desk.documents.path()).isEmpty());
}

// However many there are, one line names the first ten and counts the rest.
TEST(LibraryRestore, NamesThatAreNotUtf8AreLoggedOnce) {
    struct Unreadable {
        QByteArray name;
        QString logged;
    };
    const auto numbered = [](int count) {
        QList<Unreadable> names;
        for (int index = 0; index < count; ++index) {
            const QByteArray number = QByteArray::number(index).rightJustified(2, '0');
            names.append({"caf\xe9" + number + ".mp3",
                          QStringLiteral("caf\\xE9") + QString::fromLatin1(number) + QStringLiteral(".mp3")});
        }
        return names;
    };
    struct Case {
        const char* what;
        QList<Unreadable> names;
        const char* more;
    };
    const Case cases[] = {
        // "café.mp3" and "naïve.mp3" written in Latin-1, as an old archive may have left them.
        {"two",
         {{"caf\xe9.mp3", QStringLiteral("caf\\xE9.mp3")}, {"na\xefve.mp3", QStringLiteral("na\\xEFve.mp3")}},
         ""},
        {"exactly ten", numbered(10), ""},
        {"twelve", numbered(12), " and 2 more"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ModelFixture desk(256, {}, [&](const QString& documents) {
            const QDir folder(test::downloadsOf(documents));
            QDir().mkpath(folder.path());
            writeTone(folder.filePath(QStringLiteral("b.mp3")));
            for (const Unreadable& unreadable : row.names) {
                std::ofstream((QFile::encodeName(folder.path()) + '/' + unreadable.name).toStdString())
                    << "x";
            }
            std::ofstream((QFile::encodeName(folder.path()) + "/notes\xff.txt").toStdString()) << "x";
        });
        VorlixViewModel& model = *desk.model;
        LogCapture log("vorlix.library");
        settle(model);
        EXPECT_EQ(names(model), QStringList{QStringLiteral("b")});
        const QStringList lines = log.lines().filter(QStringLiteral("not valid UTF-8"));
        ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
        const qsizetype named =
            std::count_if(row.names.cbegin(), row.names.cend(),
                          [&](const Unreadable& unreadable) { return lines[0].contains(unreadable.logged); });
        EXPECT_EQ(named, std::min<qsizetype>(row.names.size(), 10)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(".mp3") + QString::fromLatin1(row.more)))
            << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("notes")));
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    }
}

TEST(LibraryRestore, LeftoversOfAnInterruptedSaveAreRemovedAtStart) {
    QString folderPath;
    ModelFixture desk(256, {}, [&](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        folderPath = folder.path();
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        for (const char* name : {".downloads.json.saving", ".downloads.json.saving.Ab12Cd",
                                 "downloads.json.backup", ".downloads.json.saving.toolong", "keep.txt"}) {
            writeFile(folder.filePath(QString::fromLatin1(name)), "[]");
        }
    });
    settle(*desk.model);
    QStringList left = QDir(folderPath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".downloads.json.saving.toolong", "a.mp3", "downloads.json",
                                 "downloads.json.backup", "keep.txt"}));
    EXPECT_EQ(manifestOf(desk.documents.path()).size(), 1);
}

// Another desk on the same folder saving its manifest holds the file it writes until that file has
// taken the manifest's place: a start meanwhile leaves it alone, also where this desk saves its own
// manifest, and both saves land whole, the later one last. A desk killed there has let go of it, and
// the start removes it.
TEST(LibraryRestore, AStartLeavesAnotherDesksManifestSaveAlone) {
    struct Case {
        const char* what;
        bool thisDeskSaves;
        bool otherKilled;
    };
    const Case cases[] = {{"a save under way", false, false},
                          {"a save under way while this desk saves its own", true, false},
                          {"a save killed in its middle", false, true}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir documents;
        const QDir folder(test::downloadsOf(documents.path()));
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        writeTone(folder.filePath(QStringLiteral("a.mp3")));
        if (row.thisDeskSaves) {
            writeTone(folder.filePath(QStringLiteral("b.mp3")));
        }
        // A manifest that lists the library as it is leaves the start nothing to save.
        const QString manifestPath = folder.filePath(QStringLiteral("downloads.json"));
        writeFile(manifestPath, R"([{"id": "1", "name": "a", "filename": "a.mp3"}])");
        const auto savesUnderWay = [&] {
            return folder.entryList({QStringLiteral(".downloads.json.replacing~*")},
                                    QDir::Files | QDir::Hidden | QDir::System);
        };
        test::WriterInTheMiddle other({QStringLiteral("save-manifest"), manifestPath, QStringLiteral("2")});
        ASSERT_TRUE(other.writing());
        const QStringList othersFile = savesUnderWay();
        ASSERT_EQ(othersFile.size(), 1);
        if (row.otherKilled) {
            other.kill();
        }

        LogCapture log("vorlix.library");
        ModelFixture desk(256, [&](VorlixViewModel::Environment& environment) {
            environment.documentsFolder = documents.path();
        });
        settle(*desk.model);
        desk.model->waitForLibraryWrites();
        EXPECT_EQ(names(*desk.model).size(), row.thisDeskSaves ? 2 : 1);
        EXPECT_EQ(manifestOf(documents.path()).size(), row.thisDeskSaves ? 2 : 1)
            << "this desk's own save did not land";
        const QStringList removals = log.lines().filter(QStringLiteral("interrupted save"));
        if (row.otherKilled) {
            EXPECT_TRUE(savesUnderWay().isEmpty());
            EXPECT_EQ(removals, QStringList{QStringLiteral("Removed the leftover of an interrupted save: ") +
                                            othersFile[0]});
            continue;
        }
        EXPECT_EQ(savesUnderWay(), othersFile) << "a live save's file was taken";
        EXPECT_TRUE(removals.isEmpty()) << removals.join(u'\n').toStdString();
        EXPECT_TRUE(other.finish()) << "the other desk's save did not land";
        const QJsonArray landed = manifestOf(documents.path());
        ASSERT_EQ(landed.size(), 2);
        EXPECT_EQ(landed[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Track 2"));
        EXPECT_TRUE(savesUnderWay().isEmpty());
    }
}

TEST(LibraryRemoval, AFileStaysWhileAnotherTrackPlaysIt) {
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")), 2.0);
        writeTone(folder.filePath(QStringLiteral("b.mp3")));
        ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("b.mp3")), folder.filePath("b-link.mp3")));
        writeFile(folder.filePath(QStringLiteral("downloads.json")),
                  R"([{"id": "1", "name": "One", "filename": "a.mp3"},
                      {"id": "2", "name": "Two", "filename": "a.mp3"}])");
    });
    VorlixViewModel& model = *desk.model;
    settle(model);
    auto idOf = [&](const QString& name) {
        for (const VorlImportedTrack& track : model.importedTracks.get()) {
            if (track.name == name) {
                return track.id;
            }
        }
        return QUuid();
    };
    const QString a = QDir(test::downloadsOf(desk.documents.path())).filePath(QStringLiteral("a.mp3"));
    const QString b = QDir(test::downloadsOf(desk.documents.path())).filePath(QStringLiteral("b.mp3"));
    model.masterVolume = 1.0;
    ASSERT_TRUE(test::startTrack(model, idOf(QStringLiteral("Two"))));
    desk.render(4096);

    model.removeImport(idOf(QStringLiteral("One")));
    model.waitForLibraryWrites();
    EXPECT_TRUE(QFileInfo::exists(a));
    // The other track plays on, from a file that is still there.
    EXPECT_TRUE(model.playingTrackIds->contains(idOf(QStringLiteral("Two"))));
    desk.render(8192);
    EXPECT_GT(desk.render(4096).peakMagnitude(), 0.1f);
    model.removeImport(idOf(QStringLiteral("Two")));
    model.waitForLibraryWrites();
    EXPECT_FALSE(QFileInfo::exists(a));

    // A link to a file is the same file.
    model.removeImport(idOf(QStringLiteral("b")));
    model.waitForLibraryWrites();
    EXPECT_TRUE(QFileInfo::exists(b));
}

// Qt's raster painter hands its large fills to Qt's global pool and waits for them, so the
// library's slow work (waveform analyses, opening a track's file to play it and to preview
// it) runs on threads of its own: it goes on while that pool is taken, and the pool's work
// never waits behind it.
TEST(LibraryWork, AnalysesAndOpeningsGoOnWhileQtsGlobalPoolIsTaken) {
    const test::HeldGlobalPool taken(60000);
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        writeTone(folder.filePath(QStringLiteral("a.mp3")), 1.0);
        writeTone(folder.filePath(QStringLiteral("b.mp3")));
    });
    VorlixViewModel& model = *desk.model;
    settle(model);
    ASSERT_EQ(model.importedTracks->size(), 2);
    for (const VorlImportedTrack& track : model.importedTracks.get()) {
        EXPECT_TRUE(track.waveformData) << track.name.toStdString();
    }
    ASSERT_TRUE(test::startTrack(model, model.importedTracks->front().id));
    model.selectedImportId = model.importedTracks->back().id;
    model.playImport();
    EXPECT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }, 5000));
}

// A download cut short by a kill or a crash leaves its marker beside what it wrote: at the next
// start all of that goes, as do yt-dlp's own temporary files of our names, and none of it is
// ever a track. Files of a download that finished, and the user's own MP3s, stay and join. On a
// folder that cannot be written the leftovers stay where they are, are still no tracks, and
// the start says once why they are still there.
TEST(LibraryRestore, LeftoversOfInterruptedDownloadsAreRemovedAndNeverListed) {
    const QStringList leftovers{".ytdl_AAAAAAAA.downloading", "ytdl_AAAAAAAA.mp3",
                                "ytdl_AAAAAAAA.webm",         "ytdl_BBBBBBBB.temp.mp3",
                                "ytdl_DDDDDDDD.webm.part",    "ytdl_DDDDDDDD.webm.part-Frag7",
                                "ytdl_EEEEEEEE.f251.webm",    "ytdl_EEEEEEEE.webm.ytdl"};
    const QStringList others{"downloads.json",       "mine.mp3",          "notes.txt",
                             "x.temp.mp3",           "ytdl_CCCCCCCC.mp3", "ytdl_FFFFFFFF.temp.mp3",
                             "ytdl_notours.temp.mp3"};
    struct Case {
        const char* what;
        bool readOnly;
    };
    const Case cases[] = {{"a folder that can be written", false}, {"a folder that cannot be written", true}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("outside.mp3"));
        writeTone(outside);
        QString folderPath;
        ModelFixture desk(256, {}, [&](const QString& documents) {
            const QDir folder(test::downloadsOf(documents));
            folderPath = folder.path();
            QDir().mkpath(folder.path());
            for (const char* name : {"mine.mp3", "x.temp.mp3", "ytdl_CCCCCCCC.mp3", "ytdl_AAAAAAAA.mp3",
                                     "ytdl_BBBBBBBB.temp.mp3", "ytdl_notours.temp.mp3"}) {
                writeTone(folder.filePath(QString::fromLatin1(name)));
            }
            for (const char* name : {".ytdl_AAAAAAAA.downloading", "ytdl_AAAAAAAA.webm",
                                     "ytdl_DDDDDDDD.webm.part", "ytdl_DDDDDDDD.webm.part-Frag7",
                                     "ytdl_EEEEEEEE.f251.webm", "ytdl_EEEEEEEE.webm.ytdl", "notes.txt"}) {
                writeFile(folder.filePath(QString::fromLatin1(name)), "partial");
            }
            // Never through a link, even one named as our leftovers are.
            ASSERT_TRUE(QFile::link(outside, folder.filePath(QStringLiteral("ytdl_FFFFFFFF.temp.mp3"))));
            // The manifest may even name the half-written file.
            writeFile(folder.filePath(QStringLiteral("downloads.json")),
                      R"([{"id": "a", "name": "Half", "filename": "ytdl_AAAAAAAA.mp3"}])");
        });
        VorlixViewModel& model = *desk.model;
        const QByteArray manifest = bytesOf(model.downloadsManifestPath());
        LogCapture log("vorlix.library");
        {
            std::optional<test::ReadOnlyFolder> readOnly;
            if (row.readOnly) {
                readOnly.emplace(folderPath);
                ASSERT_TRUE(readOnly->active());
            }
            settle(model);
        }
        QStringList listed = names(model);
        listed.sort();
        EXPECT_EQ(listed,
                  (QStringList{"mine", "x.temp", "ytdl_CCCCCCCC", "ytdl_FFFFFFFF.temp", "ytdl_notours.temp"}))
            << listed.join(u' ').toStdString();
        QStringList left =
            QDir(folderPath).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expectedLeft = row.readOnly ? others + leftovers : others;
        expectedLeft.sort();
        EXPECT_EQ(left, expectedLeft);
        EXPECT_TRUE(QFileInfo::exists(outside));
        const QStringList removals = log.lines().filter(QStringLiteral("interrupted download"));
        ASSERT_EQ(removals.size(), 1) << log.lines().join(u'\n').toStdString();
        const QString line = removals.front();
        if (row.readOnly) {
            const QString reason = ::geteuid() == 0 ? QStringLiteral("Read-only file system")
                                                    : QStringLiteral("Permission denied");
            EXPECT_TRUE(
                line.startsWith(QStringLiteral("Failed to remove the leftovers of interrupted downloads")))
                << line.toStdString();
            EXPECT_TRUE(line.endsWith(QStringLiteral(": ") + reason)) << line.toStdString();
            // The manifest that names the half-written file cannot be replaced either.
            EXPECT_EQ(bytesOf(model.downloadsManifestPath()), manifest);
        } else {
            EXPECT_TRUE(line.startsWith(QStringLiteral("Removed the leftovers of interrupted downloads: ")))
                << line.toStdString();
            EXPECT_EQ(manifestOf(desk.documents.path()).size(), 5);
        }
        for (const QString& name : leftovers) {
            EXPECT_TRUE(line.contains(name)) << name.toStdString();
        }
    }
}

// What a manifest may hold is bounded: a name is cut short as it is read, and a file larger
// than any real library's is refused unread, so the folder is scanned as for a damaged one.
TEST(LibraryRestore, AManifestIsReadWithinBounds) {
    struct Case {
        const char* what;
        qsizetype nameCharacters;
        bool refused;
    };
    const Case cases[] = {
        {"a name of a thousand characters", 1000, false},
        {"a valid manifest over the size limit", kMaxDownloadsManifestBytes, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ModelFixture desk(256, {}, [&](const QString& documents) {
            const QDir folder(test::downloadsOf(documents));
            QDir().mkpath(folder.path());
            writeTone(folder.filePath(QStringLiteral("a.mp3")));
            saveDownloadsManifest(folder.filePath(QStringLiteral("downloads.json")),
                                  {{uuidText(QUuid::createUuid()), QString(row.nameCharacters, u'n'),
                                    QStringLiteral("a.mp3"), QDateTime::currentDateTimeUtc()}});
        });
        VorlixViewModel& model = *desk.model;
        LogCapture log("vorlix.library");
        settle(model);
        ASSERT_EQ(model.importedTracks->size(), 1);
        const QString name = model.importedTracks->front().name;
        const QStringList failures =
            log.lines().filter(QStringLiteral("Failed to load downloads manifest: "));
        if (row.refused) {
            EXPECT_EQ(name, QStringLiteral("a"));
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.front().contains(QStringLiteral("larger than 16 MiB")));
            // Replaced at once by the scan's manifest.
            EXPECT_LT(QFileInfo(model.downloadsManifestPath()).size(), 1024);
        } else {
            EXPECT_EQ(name.size(), kMaxTrackNameCharacters);
            EXPECT_TRUE(name.endsWith(QStringLiteral("…")));
            EXPECT_TRUE(failures.isEmpty());
        }
    }
}
