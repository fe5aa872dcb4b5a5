// The decoders come with the first file opened, not with the program: a program that links
// the engine layer starts without the codec libraries. A program of its own, so that no
// earlier test has opened a file.
#include "audio/files/AudioFile.h"
#include "audio/files/AudioFileDecoder.h"
#include "audio/graph/AudioBuffer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlix::audio {
namespace {

// Whether a shared object whose file name starts with `prefix` is mapped into this process.
bool isMapped(const QString& prefix) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no /proc/self/maps";
        return false;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/') && QFileInfo(path).fileName().startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

TEST(DecodingModuleTest, CodecLibrariesLoadWithTheFirstFileOpened) {
    const QStringList codecLibraries{QStringLiteral("libavformat"), QStringLiteral("libavcodec"),
                                     QStringLiteral("libswresample")};
    for (const QString& library : codecLibraries) {
        EXPECT_FALSE(isMapped(library)) << library.toStdString() << " is loaded before any file is opened";
    }
    // Buffers in the graph's own format need no converter.
    const AudioBuffer tone = test::makeSine(440.0, 0.5F, 4410);
    EXPECT_EQ(convertToStandardFormat(tone).frameCount(), tone.frameCount());
    EXPECT_FALSE(isMapped(QStringLiteral("libswresample")));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::writeWav(path, tone, test::WavSampleFormat::Float32));
    QString error;
    const auto file = AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(file->frameCount(), tone.frameCount());
    const auto samples = file->readAll(&error);
    ASSERT_TRUE(samples) << error.toStdString();
    EXPECT_EQ(samples->frameCount(), tone.frameCount());
    for (const QString& library : codecLibraries) {
        EXPECT_TRUE(isMapped(library)) << library.toStdString() << " is not loaded once a file is read";
    }
}

} // namespace
} // namespace vorlix::audio
