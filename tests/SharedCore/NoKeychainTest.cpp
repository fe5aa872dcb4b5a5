#include "SharedCore/Storage.h"
#include "support/SecretFiles.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace SharedCore {
namespace {

// A session bus address that leads nowhere: no secret service is reachable. (With no
// address at all the bus client could start a bus of its own.) The keychain client reads
// it at its first request, which is this one in this program.
TEST(NoKeychainTest, EveryRequestFailsAndNothingIsWrittenInTheClear) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorlix-no-bus");
    auto& storage = StorageManager::shared();
    const QByteArray secret = "no-service-needle-7f3a";
    const std::string notSaved =
        "❌ StorageManager: The keychain secret was not saved: no secret service could "
        "be reached on the session bus\n";
    const struct {
        const char* name;
        std::function<bool()> request;
        std::string line;
    } requests[] = {
        {"save",
         [&] { return storage.saveToKeychain(QString::fromUtf8(secret), "account", "org.vorlix.tests"); },
         notSaved},
        {"read", [&] { return storage.readFromKeychain("account", "org.vorlix.tests").has_value(); },
         "❌ StorageManager: The keychain secret could not be read: no secret service could be reached on the "
         "session bus\n"},
        {"delete", [&] { return storage.deleteFromKeychain("account", "org.vorlix.tests"); },
         "❌ StorageManager: The keychain secret was not deleted: no secret service could be reached on the "
         "session bus\n"},
        {"save to the default service",
         [&] { return storage.saveToKeychain(QString::fromUtf8(secret), "account"); }, notSaved},
    };
    for (const auto& [name, request, line] : requests) {
        SCOPED_TRACE(name);
        QElapsedTimer clock;
        clock.start();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(request());
        // Waiting for an answer would take the whole response limit.
        EXPECT_LT(clock.elapsed(), StorageManager::keychainResponseTimeoutMs)
            << "a missing service fails at once";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << "the failure says why";
    }

    EXPECT_TRUE(test::filesContaining(test::testSettingsFolder(), secret).isEmpty());
    EXPECT_TRUE(test::filesContaining(QDir::homePath() + "/.config", secret).isEmpty());
}

} // namespace
} // namespace SharedCore
