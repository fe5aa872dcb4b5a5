#include "SharedCore/Storage.h"
#include "support/HostTimer.h"
#include "support/SecretFiles.h"

#include <QProcess>
#include <QScopeGuard>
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

    // The secret service's own command-line client, on the test services' session bus; its
    // output (a search writes the attributes on the error stream).
    static QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {},
                                 QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) {
        QProcess tool;
        tool.setProcessChannelMode(channels);
        tool.start(QStandardPaths::findExecutable("secret-tool"), arguments);
        tool.write(input);
        tool.closeWriteChannel();
        tool.waitForFinished(10000);
        return tool.readAllStandardOutput();
    }

    // How many items the secret service holds for the account and service, in the generic
    // password form and in the library's earlier one.
    int itemsInSecretService() const {
        const QByteArray items = secretTool({"search", "--all", "service", service, "account", account}) +
                                 secretTool({"search", "--all", "xdg:schema", "org.qt.keychain", "user",
                                             account, "server", service});
        return int(items.count("\n[/") + (items.startsWith("[/") ? 1 : 0));
    }

    // An item as the library's earlier releases wrote it.
    void storeTheEarlierWay(const char* type, const QByteArray& value) const {
        secretTool({"store", "--label=" + service + ":" + account, "xdg:schema", "org.qt.keychain", "user",
                    account, "server", service, "type", QString::fromLatin1(type)},
                   value);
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

// Generic passwords: the value is the secret's UTF-8 bytes, the item is identified by the
// account and service attributes alone, so that other tools read what the library stores and
// the library reads what they store.
TEST_F(KeychainTest, ItemsAreGenericPasswordsThatOtherToolsRead) {
    const QString secret = QStringLiteral("pässwörd ✓ 🎛️");
    ASSERT_TRUE(storage.saveToKeychain(secret, account, service));
    EXPECT_EQ(secretTool({"lookup", "service", service, "account", account}), secret.toUtf8());
    QStringList description;
    const QByteArray found =
        secretTool({"search", "--all", "service", service, "account", account}, {}, QProcess::MergedChannels);
    for (const QByteArray& line : found.split('\n')) {
        if (line.startsWith("attribute.") || line.startsWith("schema")) {
            description << QString::fromUtf8(line);
        }
    }
    description.sort();
    EXPECT_EQ(description.join('\n').toStdString(),
              QStringList({"attribute.account = " + account, "attribute.service = " + service,
                           "schema = org.freedesktop.Secret.Generic"})
                  .join('\n')
                  .toStdString());

    const QString otherAccount = account + "-other-tool";
    secretTool({"store", "--label=another tool", "service", service, "account", otherAccount},
               "from another tool");
    EXPECT_EQ(storage.readFromKeychain(otherAccount, service), QStringLiteral("from another tool"));
    ASSERT_TRUE(storage.saveToKeychain("replaced", otherAccount, service));
    EXPECT_EQ(secretTool({"lookup", "service", service, "account", otherAccount}), "replaced");
    EXPECT_TRUE(storage.deleteFromKeychain(otherAccount, service));
    EXPECT_EQ(secretTool({"lookup", "service", service, "account", otherAccount}), "");
}

// Secrets stored by earlier releases may be on a user's keyring: they still read, a save
// replaces them and a delete removes them.
TEST_F(KeychainTest, ItemsWrittenTheEarlierWayStillRead) {
    const std::vector<std::pair<const char*, QByteArray>> earlier{
        {"base64", QByteArray("éarlier").toBase64()}, {"plaintext", "éarlier"}};
    for (const auto& [type, value] : earlier) {
        SCOPED_TRACE(type);
        storeTheEarlierWay(type, value);
        ASSERT_EQ(itemsInSecretService(), 1);
        EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("éarlier"));
        ASSERT_TRUE(storage.saveToKeychain("now", account, service));
        EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("now"));
        EXPECT_EQ(itemsInSecretService(), 1) << "the earlier item gave way";
        EXPECT_TRUE(storage.deleteFromKeychain(account, service));

        storeTheEarlierWay(type, value);
        EXPECT_TRUE(storage.deleteFromKeychain(account, service));
        EXPECT_FALSE(storage.readFromKeychain(account, service));
        EXPECT_EQ(itemsInSecretService(), 0);
    }
}

// The calls answer their caller directly: no host timer, event or slot runs inside them.
TEST_F(KeychainTest, CallsRunNoHostCode) {
    test::HostTimer host;
    ASSERT_TRUE(host.seesTheLoop());
    ASSERT_TRUE(storage.saveToKeychain("quiet", account, service));
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("quiet"));
    EXPECT_TRUE(storage.deleteFromKeychain(account, service));
    EXPECT_EQ(host.ticks(), 0);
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

// Account and service travel as D-Bus strings, UTF-8 without NUL. A name with a NUL or a lone
// surrogate would reach the service as another name (cut at the NUL, or with a stand-in
// character) and meet its item: every call refuses it and says so. Any other name, also
// outside the basic plane, stays a name of its own.
TEST_F(KeychainTest, NamesWithoutAnExactUtf8FormAreRefused) {
    ASSERT_TRUE(storage.saveToKeychain("the account's own", account, service));
    const struct {
        const char* what;
        QString account;
        QString service;
    } refused[] = {
        {"a NUL in the account", account + QChar(0) + "b", service},
        {"a NUL in the service", account, service + QChar(0) + "c"},
        {"a lone high surrogate in the account", account + QChar(0xD800), service},
        {"a lone low surrogate in the service", account, service + QChar(0xDC00)},
    };
    const std::string line = "❌ StorageManager: A keychain account or service with a NUL or a lone surrogate "
                             "was refused\n";
    for (const auto& name : refused) {
        SCOPED_TRACE(name.what);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(storage.saveToKeychain("another secret", name.account, name.service));
        EXPECT_FALSE(storage.readFromKeychain(name.account, name.service));
        EXPECT_FALSE(storage.deleteFromKeychain(name.account, name.service));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line);
        EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("the account's own"));
    }
    EXPECT_EQ(itemsInSecretService(), 1);

    const QString faraway = account + QStringLiteral("-🎛️-\U0001F600-ü");
    ASSERT_TRUE(storage.saveToKeychain("far away", faraway, service));
    EXPECT_EQ(storage.readFromKeychain(faraway, service), QStringLiteral("far away"));
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("the account's own"));
    EXPECT_TRUE(storage.deleteFromKeychain(faraway, service));
}

// A value that reads back near 63 MiB would cut the process off the keychain (the bus library
// stops reading a connection that holds a message that large): values up to 32 MiB, well below
// that, go in and come back, to us and to another client, and the keychain answers on; a value of
// more UTF-8 bytes is refused before it is sent, and says so. The sizes are written out, so that
// a change of the limit shows here.
TEST_F(KeychainTest, AValueUpToTheLimitRoundTripsAndALongerOneIsRefused) {
    ASSERT_TRUE(storage.saveToKeychain("kept", account, service));
    const qsizetype limit = 33554432; // 32 MiB
    QString atTheLimit(limit, QLatin1Char('a'));
    for (qsizetype index = 0; index < limit; index += 4099) {
        atTheLimit[index] = QLatin1Char(char('b' + index % 23));
    }
    const QString large = account + "-large";
    const auto removeLarge = qScopeGuard([&] { storage.deleteFromKeychain(large, service); });
    ASSERT_TRUE(storage.saveToKeychain(atTheLimit, large, service));
    EXPECT_EQ(storage.readFromKeychain(large, service), atTheLimit);
    EXPECT_TRUE(secretTool({"lookup", "service", service, "account", large}) == atTheLimit.toLatin1())
        << "another client reads it";
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("kept"))
        << "the keychain answers on";

    const struct {
        const char* what;
        QString value;
    } refused[] = {
        {"one byte too many", QString(33554433, QLatin1Char('a'))},
        {"fewer characters than the limit, more bytes", QString(16777217, QChar(0xE9))},
    };
    for (const auto& value : refused) {
        SCOPED_TRACE(value.what);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(storage.saveToKeychain(value.value, account, service));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "❌ StorageManager: A keychain value over 32 MiB was refused; larger ones do not come back "
                  "reliably over D-Bus\n");
    }
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("kept"));
}

TEST_F(KeychainTest, EmptySecretRoundTrips) {
    ASSERT_TRUE(storage.saveToKeychain(QString(), account, service));
    const auto read = storage.readFromKeychain(account, service);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEmpty());
}

TEST_F(KeychainTest, AFailedSaveKeepsTheEarlierSecret) {
    ASSERT_TRUE(storage.saveToKeychain("kept", account, service));
    // A lone surrogate has no UTF-8 form: the save fails before it reaches the keychain, and says so.
    const QString unencodable = QString(QChar(0xD800)) + QStringLiteral("x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(storage.saveToKeychain(unencodable, account, service));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ StorageManager: A keychain value with a lone surrogate was refused; it has no UTF-8 form\n");
    EXPECT_EQ(storage.readFromKeychain(account, service), QStringLiteral("kept"));
}

TEST_F(KeychainTest, SecretsNeverLandInSettingsFiles) {
    const QString secret = QStringLiteral("needle-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(storage.saveToKeychain(secret, account, service));
    EXPECT_TRUE(test::filesContaining(test::testSettingsFolder(), secret.toUtf8()).isEmpty());
}

} // namespace
} // namespace SharedCore
