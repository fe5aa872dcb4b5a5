#include "SharedCore/Storage.h"
#include "support/SecretFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

namespace SharedCore {
namespace {

// The keychain through the desktop's secret service: the test services start a private
// session bus with an unlocked keyring for it.
class KeychainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_FAIL() << "no session bus: run through scripts/test.sh, which starts one with a keyring";
        }
        account = QStringLiteral("account-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        service = QStringLiteral("org.vorlix.tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override {
        storage.deleteFromKeychain(account, service);
        storage.deleteFromKeychain(account);
    }

    // How many items the secret service holds for the account and service, as its own
    // command-line client sees them.
    int itemsInSecretService() const {
        const QString tool = QStandardPaths::findExecutable("secret-tool");
        if (tool.isEmpty()) {
            return -1;
        }
        QProcess process;
        process.start(tool, {"search", "--all", "user", account, "server", service});
        process.waitForFinished(10000);
        const QByteArray out = process.readAllStandardOutput() + process.readAllStandardError();
        return int(out.count("\nsecret = ") + (out.startsWith("secret = ") ? 1 : 0));
    }

    StorageManager& storage = StorageManager::shared();
    QString account;
    QString service;
};

TEST_F(KeychainTest, SaveReadUpdateDelete) {
    const QString secret = QStringLiteral("pässwörd ✓ 🎛️ with spaces");
    ASSERT_TRUE(storage.saveToKeychain(secret, account, service));
    EXPECT_EQ(storage.readFromKeychain(account, service), secret);
    EXPECT_EQ(itemsInSecretService(), 1);

    ASSERT_TRUE(storage.saveToKeychain(QStringLiteral("second"), account, service));
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("second"));
    EXPECT_EQ(itemsInSecretService(), 1) << "an update replaces the item in place";

    EXPECT_TRUE(storage.deleteFromKeychain(account, service));
    EXPECT_FALSE(storage.readFromKeychain(account, service));
    EXPECT_FALSE(storage.deleteFromKeychain(account, service)) << "deleting an absent item is false";
    EXPECT_EQ(itemsInSecretService(), 0);
}

TEST_F(KeychainTest, ItemsAreKeyedByAccountAndService) {
    ASSERT_TRUE(storage.saveToKeychain("one", account, service));
    EXPECT_FALSE(storage.readFromKeychain(account, service + ".other"));
    EXPECT_FALSE(storage.readFromKeychain(account + "x", service));
    EXPECT_FALSE(storage.readFromKeychain(account)) << "the default service is another service";

    ASSERT_TRUE(storage.saveToKeychain("default service", account));
    EXPECT_EQ(storage.readFromKeychain(account), QStringLiteral("default service"));
    EXPECT_EQ(storage.readFromKeychain(account, StorageManager::serviceIdentifier),
              QStringLiteral("default service"));
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("one"));
}

TEST_F(KeychainTest, EmptySecretRoundTrips) {
    ASSERT_TRUE(storage.saveToKeychain(QString(), account, service));
    const auto read = storage.readFromKeychain(account, service);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEmpty());
}

TEST_F(KeychainTest, AFailedSaveKeepsTheEarlierSecret) {
    ASSERT_TRUE(storage.saveToKeychain("kept", account, service));
    // A lone surrogate has no UTF-8 form: the save fails before it reaches the keychain.
    const QString unencodable = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_FALSE(storage.saveToKeychain(unencodable, account, service));
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("kept"));
}

TEST_F(KeychainTest, SecretsNeverLandInSettingsFiles) {
    const QString secret = QStringLiteral("needle-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(storage.saveToKeychain(secret, account, service));
    EXPECT_TRUE(test::filesContaining(test::testSettingsFolder(), secret.toUtf8()).isEmpty());
}

} // namespace
} // namespace SharedCore
