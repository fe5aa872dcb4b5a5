// The desk as a user starts it: the built program on the test display and the private
// sound server, played with a real key press and closed as a window manager closes it.
#include "Vorlix/deck/DeskProcess.h"

#include "Vorlix/library/DownloadsManifest.h"

#include <QDateTime>
#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using VorlixWindow = test::DeskWindowTest;

TEST_F(VorlixWindow, KeyOnePlaysTheKickAndClosingTheWindowQuits) {
    ASSERT_TRUE(startDeskHeard());
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("1")));
    test::spinEventLoop(800);

    // Closed while the pad's flash still shows over the display.
    ASSERT_TRUE(desk.closeAndQuit(window));
    // The kick, heard through the private sound server.
    EXPECT_TRUE(test::heardTheKick(recorder.stop()));
}

// A desk whose own sound client finds no server, so that its output's first offer goes to
// ALSA, whose default device is the plugin of a server that hangs: the offer waits inside
// ALSA as long as the server does, and the desk ends within a second of its window's close
// all the same.
TEST_F(VorlixWindow, TheDeskEndsWithItsWindowWhileAlsasDefaultDeviceHangs) {
    test::AudioServerGoesOnAfterwards serverGoesOn;
    const QString configuration = desk.home.filePath(QStringLiteral("asound.conf"));
    ASSERT_TRUE(test::writeAlsaConfigurationOnAudioServer(configuration));
    desk.extraEnvironment = {
        {QStringLiteral("ALSA_CONFIG_PATH"), configuration},
        {QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/vorlix-no-server")}};
    desk.keepErrorOutput = true;
    ASSERT_TRUE(test::stopAudioServer());
    ASSERT_TRUE(startDesk());
    // A refusal by ALSA would have ended the offer long since, saying so.
    ASSERT_FALSE(desk.errorOutput().contains(QStringLiteral("audio output")))
        << desk.errorOutput().toStdString();
    ASSERT_TRUE(test::closeWindow(window));
    const bool ended = desk.process.waitForFinished(1000);
    EXPECT_TRUE(ended) << "the desk kept running without its window";
    ASSERT_TRUE(test::continueAudioServer());
    ASSERT_TRUE(ended || desk.process.waitForFinished(15000));
    EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.process.exitCode(), 0);
}

// A desk started on a full disk (a file-size limit on it and all it starts stands in) runs and
// quits as ever: the manifest it could not save stays whole, the failure is logged, and the next
// start still knows the tracks' names.
TEST_F(VorlixWindow, ADeskStartedOnAFullDiskLosesNoTrackName) {
    const QDir folder(desk.home.filePath(QStringLiteral("Documents/Vorlix Downloads")));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const audio::AudioBuffer tone = test::makeSine(330.0, 0.3f, 4410);
    for (const char* name : {"x.mp3", "y.mp3"}) {
        ASSERT_TRUE(
            test::writeWav(folder.filePath(QString::fromLatin1(name)), tone, test::WavSampleFormat::Int16));
    }
    const QString manifest = folder.filePath(QStringLiteral("downloads.json"));
    ASSERT_TRUE(
        saveDownloadsManifest(manifest, {{uuidText(QUuid::createUuid()), QStringLiteral("Groove"),
                                          QStringLiteral("x.mp3"), QDateTime::currentDateTimeUtc()}}));
    const auto bytesOfManifest = [&] {
        QFile file(manifest);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray old = bytesOfManifest();

    // y.mp3 is new to the manifest, so the start saves.
    desk.wrapper = {QStringLiteral("prlimit"), QStringLiteral("--fsize=0")};
    desk.keepErrorOutput = true;
    ASSERT_TRUE(startDesk());
    const QString failure = QStringLiteral("Failed to save downloads manifest: File too large");
    EXPECT_TRUE(test::waitUntil([&] { return desk.errorOutput().contains(failure); }, 20000))
        << desk.errorOutput().toStdString();
    ASSERT_TRUE(desk.closeAndQuit(window));
    EXPECT_EQ(bytesOfManifest(), old);
    EXPECT_EQ(folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());

    desk.wrapper.clear();
    ASSERT_TRUE(startDesk());
    EXPECT_TRUE(test::waitUntil([&] { return bytesOfManifest() != old; }, 20000));
    ASSERT_TRUE(desk.closeAndQuit(window));
    QStringList names;
    for (const DownloadedTrackInfo& entry : readDownloadsManifest(manifest, {}).entries) {
        names << entry.name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Groove"), QStringLiteral("y")}));
}

} // namespace
} // namespace vorlix
