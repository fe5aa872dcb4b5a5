#pragma once

// The fake yt-dlp of the download tests in a folder of its own, with the short MP3 (one second
// of 440 Hz) that it "downloads".
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlix::test {

class FakeYtDlp {
  public:
    // Puts the tool at `folder`/yt-dlp, or in a temporary folder of its own.
    explicit FakeYtDlp(const QString& folder = QString()) : folder_(folder.isEmpty() ? own_.path() : folder) {
        const QString script = ytDlp();
        EXPECT_TRUE(QFile::copy(fixturePath(QStringLiteral("fake-yt-dlp")), script));
        EXPECT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame", "-b:a", "128k",
                      folder_ + QStringLiteral("/fake-yt-dlp.mp3")});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }
    QString ytDlp() const { return folder_ + QStringLiteral("/yt-dlp"); }
    static QString watch(const char* run) {
        return QStringLiteral("https://www.youtube.com/watch?v=%1").arg(QLatin1String(run));
    }

  private:
    QTemporaryDir own_;
    QString folder_;
};

} // namespace vorlix::test
