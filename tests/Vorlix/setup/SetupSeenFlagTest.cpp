#include "Vorlix/setup/VorlixSetupController.h"
#include "Vorlix/support/LogCapture.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The flag that the setup screen was seen goes to the user's settings whole or not at all: a
// write cut short (a file-size limit here, as a full disk would) leaves the file as it was, is
// logged in one line, and is not answered by later reads.
TEST(SetupSeenFlag, AWriteThatFailsLeavesTheSettingsFileWhole) {
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome.path());
    const auto userSettingsBack = qScopeGuard([] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    });
    const QString file = QSettings().fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nkept=" + QByteArray(2000, 'k') + "\n");
    }
    const QByteArray before = contentsOf(file);
    const auto storeSetupSeen = VorlixSetupController::Services::system().storeSetupSeen;

    test::LogCapture log("vorlix.setup");
    {
        test::FileSizeLimit limit(before.size() + 8);
        ASSERT_TRUE(limit.active());
        storeSetupSeen();
    }
    EXPECT_EQ(contentsOf(file).toStdString(), before.toStdString());
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QSettings().value(VorlixSetupController::setupSeenKey, false).toBool());

    storeSetupSeen();
    EXPECT_TRUE(QSettings().value(VorlixSetupController::setupSeenKey, false).toBool());
    EXPECT_TRUE(contentsOf(file).contains(QByteArray(2000, 'k')));
}

} // namespace
} // namespace vorlix
