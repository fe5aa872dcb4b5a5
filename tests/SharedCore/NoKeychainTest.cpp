#include "SharedCore/Storage.h"
#include "support/SecretFiles.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace SharedCore {
namespace {

// Runs with a session bus address that leads nowhere: no secret service is reachable.
TEST(NoKeychainTest, EveryRequestFailsAndNothingIsWrittenInTheClear) {
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains("nonexistent"));
    auto& storage = StorageManager::shared();
    const QByteArray secret = "no-service-needle-7f3a";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(storage.saveToKeychain(QString::fromUtf8(secret), "account", "org.vorlix.tests"));
    EXPECT_FALSE(storage.readFromKeychain("account", "org.vorlix.tests"));
    EXPECT_FALSE(storage.deleteFromKeychain("account", "org.vorlix.tests"));
    EXPECT_FALSE(storage.saveToKeychain(QString::fromUtf8(secret), "account"));
    EXPECT_LT(clock.elapsed(), StorageManager::keychainTimeoutMs) << "a missing service fails at once";

    EXPECT_TRUE(test::filesContaining(test::testSettingsFolder(), secret).isEmpty());
    EXPECT_TRUE(test::filesContaining(QDir::homePath() + "/.config", secret).isEmpty());
}

} // namespace
} // namespace SharedCore
