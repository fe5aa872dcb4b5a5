#include "Vorlix/deck/RootView.h"
#include "Vorlix/setup/FakeSetupServices.h"
#include "Vorlix/setup/VorlixSetupController.h"
#include "Vorlix/support/LogCapture.h"
#include "support/FileSizeLimit.h"

#include "common/BackgroundWork.h"
#include "common/SettingsFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorlix {
namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's settings in a folder of the test's own, holding a value of a host's.
class SetupSeenFlag : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(configHome_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome_.path());
        file_ = QSettings().fileName();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).absolutePath()));
        QFile settings(file_);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nkept=" + QByteArray(2000, 'k') + "\n");
    }
    void TearDown() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    // Whether the next start goes straight to the deck.
    static bool seenAtTheNextStart() { return RootView::Environment::system().readSetupSeen(); }
    // The flag is written on a worker; this waits for it, as the desk's quit does.
    static bool flagWritten() { return backgroundPool().waitForDone(2000); }

    QTemporaryDir configHome_;
    QString file_;
};

// The flag goes to the user's settings whole or not at all: a write cut short (a file-size limit
// here, as a full disk would) leaves the file as it was, is logged in one line, and is not
// answered by later reads.
TEST_F(SetupSeenFlag, AWriteThatFailsLeavesTheSettingsFileWhole) {
    const QByteArray before = contentsOf(file_);
    const auto storeSetupSeen = VorlixSetupController::Services::system().storeSetupSeen;

    test::LogCapture log("vorlix.setup");
    {
        test::FileSizeLimit limit(before.size() + 8);
        ASSERT_TRUE(limit.active());
        storeSetupSeen();
        ASSERT_TRUE(flagWritten());
    }
    EXPECT_EQ(contentsOf(file_).toStdString(), before.toStdString());
    EXPECT_EQ(log.lines().join(u'\n').toStdString(),
              "The setup screen could not be marked as seen: File too large");
    EXPECT_FALSE(seenAtTheNextStart());

    storeSetupSeen();
    ASSERT_TRUE(flagWritten());
    EXPECT_TRUE(seenAtTheNextStart());
    EXPECT_TRUE(contentsOf(file_).contains(QByteArray(2000, 'k')));
}

// "Skip for now" while another writer (a second desk, a host of the library) holds the settings
// file's lock for a moment longer than the main thread would wait: the click hands over at once,
// and the choice is stored once the other writer is done, so the next start opens the deck.
TEST_F(SetupSeenFlag, SkippingWhileAnotherWriterHoldsTheFileNeitherFreezesNorLosesTheChoice) {
    test::FakeSetupServices fakes;
    VorlixSetupController::Services services = fakes.services();
    services.storeSetupSeen = VorlixSetupController::Services::system().storeSetupSeen;
    VorlixSetupController controller(std::move(services));
    int handedOver = 0;
    QObject::connect(&controller, &VorlixSetupController::setupDone, [&] { ++handedOver; });
    controller.appear();

    test::LogCapture log("vorlix.setup");
    QLockFile otherWriter(file_ + QStringLiteral(".lock"));
    ASSERT_TRUE(otherWriter.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    controller.launch();
    EXPECT_LT(clock.elapsed(), 100) << "the click waited for the settings file";
    EXPECT_EQ(handedOver, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(settingsLockWaitOnMainThreadMs + 250));
    otherWriter.unlock();

    ASSERT_TRUE(flagWritten());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(seenAtTheNextStart());
    EXPECT_TRUE(contentsOf(file_).contains(QByteArray(2000, 'k')));
}

} // namespace
} // namespace vorlix
