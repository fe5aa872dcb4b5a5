/*
 * Tests findMostRecentAudio and downloadedAudioExtensions on files created in a temporary folder.
 * Each file is made after a short sleep so that creation times differ, and found() reduces a
 * result to its bare file name. The cases cover preferring files whose names contain a given text,
 * falling back to the folder's newest audio file, and ignoring hidden files, sub-folders,
 * non-audio names and directories.
 */
#include "Vorlix/library/AudioFileSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorlix {
namespace {

// Files made one after another, far enough apart that their creation dates differ.
class AudioFileSearchTest : public ::testing::Test {
  protected:
    QString make(const QString& name, const QByteArray& content = "data") {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const QString path = folder_.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. A failed open is still recorded, and the path is returned anyway.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QString found(const QString& containing) const {
        return QFileInfo(findMostRecentAudio(folder_.path(), containing)).fileName();
    }

    QTemporaryDir folder_;
};

TEST_F(AudioFileSearchTest, PrefersThisDownloadsFilesAndTakesTheNewest) {
    const QString older = make(QStringLiteral("ytdl_AB12CD34.m4a"));
    // Without creation dates the ordering this test relies on cannot be checked, so the test is
    // skipped instead of failing.
    if (!QFileInfo(older).birthTime().isValid()) {
        GTEST_SKIP() << "the file system of the temporary folder keeps no creation dates";
    }
    make(QStringLiteral("ytdl_AB12CD34.mp3"));
    make(QStringLiteral("Older Song.ogg"));
    make(QStringLiteral("Other Song.MP3"));
    // Newer, but hidden, in a sub-folder, not audio, or a folder.
    make(QStringLiteral(".ytdl_AB12CD34.mp3"));
    make(QStringLiteral("sub/ytdl_AB12CD34.flac"));
    make(QStringLiteral("ytdl_AB12CD34.info.json"));
    make(QStringLiteral("ytdl_AB12CD34.mp3.part"));
    QDir(folder_.path()).mkdir(QStringLiteral("ytdl_AB12CD34.opus"));
    // Written to last, created first: the creation date counts, not the modification date.
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();

    // The .mp3 wins over the .m4a because it was created later, even though the .m4a was written
    // to last. The newer hidden, nested, .json, .part and folder entries are not candidates.
    EXPECT_EQ(found(QStringLiteral("ytdl_AB12CD34")), QStringLiteral("ytdl_AB12CD34.mp3"));
    // No file of this download (the filter is case-sensitive): the newest audio file of the folder.
    EXPECT_EQ(found(QStringLiteral("ytdl_FFFFFFFF")), QStringLiteral("Other Song.MP3"));
    EXPECT_EQ(found(QStringLiteral("YTDL_AB12CD34")), QStringLiteral("Other Song.MP3"));
    // An empty filter gives the same newest audio file as a filter that no file contains.
    EXPECT_EQ(found(QString()), QStringLiteral("Other Song.MP3"));
    // Only "Older Song.ogg" contains the text, so it is chosen over newer audio files.
    EXPECT_EQ(found(QStringLiteral("Older")), QStringLiteral("Older Song.ogg"));
}

// Each one-file folder checks one extension in mixed case, and the equality check also fixes the
// order of the list.
TEST_F(AudioFileSearchTest, KnowsTheEightAudioExtensionsInAnyCase) {
    EXPECT_EQ(downloadedAudioExtensions(),
              (QStringList{"mp3", "m4a", "webm", "opus", "ogg", "wav", "flac", "aac"}));
    for (const char* name : {"a.MP3", "b.M4a", "c.WEBM", "d.Opus", "e.OGG", "f.WAV", "g.Flac", "h.AAC"}) {
        QTemporaryDir folder;
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(QFileInfo(findMostRecentAudio(folder.path())).fileName(), QString::fromLatin1(name));
    }
}

TEST_F(AudioFileSearchTest, FindsNothingWithoutAudio) {
    // A folder that does not exist gives an empty string rather than an error.
    EXPECT_EQ(findMostRecentAudio(folder_.filePath(QStringLiteral("missing"))), QString());
    EXPECT_EQ(findMostRecentAudio(folder_.path(), QStringLiteral("ytdl_AB12CD34")), QString());
    make(QStringLiteral("ytdl_AB12CD34.aiff"));
    make(QStringLiteral("ytdl_AB12CD34"));
    make(QStringLiteral(".hidden.mp3"));
    make(QStringLiteral("sub/deep.mp3"));
    // Only an unknown extension, a name without an extension, a hidden file and a nested file
    // exist, so the fallback also finds nothing.
    EXPECT_EQ(findMostRecentAudio(folder_.path(), QStringLiteral("ytdl_AB12CD34")), QString());
}

} // namespace
} // namespace vorlix
