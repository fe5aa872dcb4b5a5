#include "SharedCore/SecretServiceKeychain.h"
#include "SharedCore/Storage.h"
#include "support/HostTimer.h"
#include "support/PrivateServices.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace SharedCore {
namespace {

using detail::SecretServiceKeychain;
using std::chrono::milliseconds;
using test::HostTimer;
using test::PrivateKeyring;

constexpr SecretServiceKeychain::Limits storageLimits{milliseconds(StorageManager::keychainResponseTimeoutMs),
                                                      milliseconds(StorageManager::keychainWriteTimeoutMs),
                                                      milliseconds(StorageManager::keychainPromptTimeoutMs)};
constexpr int responseMs = StorageManager::keychainResponseTimeoutMs;
// What a bound on a call's time allows beyond the limit that ends it: thread wake-ups and the
// requests around the one that took the time, on a busy machine.
constexpr int slackMs = 250;

// The user at the desktop's prompt, beside the call that waits for the answer.
class PromptUser {
  public:
    explicit PromptUser(std::function<bool()> answer) : thread_([this, answer] { answered_ = answer(); }) {}
    PromptUser(const PrivateKeyring& keyring, QList<PrivateKeyring::PromptStep> steps)
        : PromptUser([&keyring, steps] { return keyring.answerPrompt(steps); }) {}
    ~PromptUser() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Whether a prompt came and took the user's answer.
    bool answered() {
        thread_.join();
        return answered_;
    }

  private:
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

PrivateKeyring::PromptStep typed(const char* text) {
    return {PrivateKeyring::PromptStep::Kind::type, QString::fromLatin1(text)};
}

PrivateKeyring::PromptStep pressed(const char* key) {
    return {PrivateKeyring::PromptStep::Kind::press, QString::fromLatin1(key)};
}

// Stops the secret service as soon as the bus hands it the n-th method call of one of the
// members (as a bus monitor sees it), and lets it go on when asked and at its end.
class ServiceStaller {
  public:
    using Clock = std::chrono::steady_clock;

    ServiceStaller(PrivateKeyring& keyring, const QStringList& members, int nth) : keyring_(keyring) {
        QStringList arguments{QStringLiteral("--address"), keyring.busAddress()};
        for (const QString& member : members) {
            arguments << QStringLiteral(
                             "type='method_call',destination='org.freedesktop.secrets',member='%1'")
                             .arg(member);
        }
        thread_ = std::thread([this, arguments, nth] {
            QProcess monitor;
            monitor.start(QStringLiteral("dbus-monitor"), arguments);
            QByteArray seen;
            while (!stop_ && seen.count("method call ") < nth) {
                if (monitor.waitForReadyRead(20)) {
                    seen += monitor.readAllStandardOutput();
                    // The bus tells a monitor that it no longer owns its own name once it watches.
                    watching_ = seen.contains("NameLost");
                }
            }
            if (seen.count("method call ") >= nth) {
                stalledAt_ = Clock::now().time_since_epoch().count();
                keyring_.stall();
            }
            monitor.kill();
            monitor.waitForFinished();
        });
    }
    ~ServiceStaller() { resume(); }
    ServiceStaller(const ServiceStaller&) = delete;
    ServiceStaller& operator=(const ServiceStaller&) = delete;

    bool watching() const {
        return QTest::qWaitFor([&] { return watching_.load(); }, 20000);
    }
    // When the service was stopped; none while it was not.
    std::optional<Clock::time_point> stalledAt() const {
        const Clock::rep at = stalledAt_;
        return at == 0 ? std::nullopt : std::optional(Clock::time_point(Clock::duration(at)));
    }
    // Stops watching and lets the service go on.
    void resume() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        keyring_.resume();
    }

  private:
    PrivateKeyring& keyring_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> watching_{false};
    std::atomic<Clock::rep> stalledAt_{0};
    std::thread thread_;
};

class SecretServiceTest : public ::testing::Test {
  protected:
    const QString account = QStringLiteral("performer");
    const QString service = QStringLiteral("org.vorlix.tests");
    QByteArray lookup(const PrivateKeyring& keyring) const {
        return keyring.secretTool({"lookup", "service", service, "account", account});
    }
    // The items that a search of the account and service finds.
    int itemsOfThePair(const PrivateKeyring& keyring) const {
        const QByteArray items =
            keyring.secretTool({"search", "--all", "service", service, "account", account});
        return int(items.count("\n[/") + (items.startsWith("[/") ? 1 : 0));
    }
};

TEST_F(SecretServiceTest, AStalledServiceFailsEachCallWithinAboutTheResponseLimitAndRunsNoHostCode) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::unlocked);
    ASSERT_TRUE(keyring.started());
    SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
    ASSERT_TRUE(keychain.save("kept", account, service));
    HostTimer host;
    ASSERT_TRUE(host.seesTheLoop());

    keyring.stall();
    const struct {
        const char* name;
        std::function<bool()> call;
        std::string line;
    } calls[] = {
        {"save", [&] { return keychain.save("lost", account, service); },
         "❌ StorageManager: The keychain secret was not saved: the secret service did not answer in time\n"},
        {"read", [&] { return keychain.read(account, service).has_value(); },
         "❌ StorageManager: The keychain secret could not be read: the secret service did not answer in "
         "time\n"},
        {"delete", [&] { return keychain.remove(account, service); },
         "❌ StorageManager: The keychain secret was not deleted: the secret service did not answer in "
         "time\n"},
    };
    // The first request that the service leaves unanswered ends the call when the response
    // limit is up; what comes on top is the wake-up of two threads. The call says so.
    constexpr int boundMs = responseMs + slackMs;
    for (const auto& [name, call, line] : calls) {
        SCOPED_TRACE(name);
        QElapsedTimer clock;
        clock.start();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(call());
        EXPECT_LT(clock.elapsed(), boundMs);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    }
    EXPECT_EQ(host.ticks(), 0);

    // Once the service runs again, it still holds what it held, and calls work again.
    keyring.resume();
    EXPECT_EQ(keychain.read(account, service), QByteArray("kept"));
    EXPECT_TRUE(keychain.save("new", account, service));
    EXPECT_EQ(lookup(keyring), "new");
}

// A large secret takes longer to come back whole than one answer may take, about as long as it
// took to store: the read gives it the time a write has, so that what a save took reads back. A
// service held while the secret is on its way longer than an answer may take, but not as long as a
// write, still hands it over; one held longer is found out when the write's time is up.
TEST_F(SecretServiceTest, ALargeSecretOnItsWayHasTheTimeOfAWrite) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::unlocked);
    ASSERT_TRUE(keyring.started());
    QByteArray large;
    for (int index = 0; large.size() < 20 * 1024 * 1024; ++index) {
        large += QByteArray::number(index) + ' ';
    }
    {
        SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
        ASSERT_TRUE(keychain.save(large, account, service));
        EXPECT_EQ(keychain.read(account, service), large);
    }

    // Limits of the test's own, so that holding the service past them costs little time. The hold
    // between them ends soon after the response limit: what is left of the write's time carries
    // 20 MiB across the bus also on two busy cores.
    constexpr SecretServiceKeychain::Limits limits{milliseconds(300), milliseconds(3000),
                                                   milliseconds(60000)};
    constexpr milliseconds slack(slackMs);
    constexpr milliseconds betweenTheLimits = limits.response + 2 * slack;
    static_assert(limits.write - betweenTheLimits > 4 * slack);
    const struct {
        const char* what;
        std::optional<milliseconds> hold; // none: until the read has answered
    } holds[] = {{"held longer than an answer may take", betweenTheLimits},
                 {"held longer than a write may take", std::nullopt}};
    for (const auto& [what, hold] : holds) {
        SCOPED_TRACE(what);
        SecretServiceKeychain keychain(limits, keyring.busAddress());
        // The service stops as soon as the request for the secret has passed the bus, while it
        // sends the secret.
        ServiceStaller staller(keyring, {QStringLiteral("GetSecret")}, 1);
        ASSERT_TRUE(staller.watching()) << "the monitor watches the bus";
        std::thread resumer;
        if (hold) {
            resumer = std::thread([&staller, hold = *hold] {
                const auto giveUp = ServiceStaller::Clock::now() + std::chrono::seconds(20);
                while (!staller.stalledAt() && ServiceStaller::Clock::now() < giveUp) {
                    std::this_thread::sleep_for(milliseconds(1));
                }
                if (const auto stalledAt = staller.stalledAt()) {
                    std::this_thread::sleep_until(*stalledAt + hold);
                }
                staller.resume();
            });
        }
        const auto read = keychain.read(account, service);
        const auto returnedAt = ServiceStaller::Clock::now();
        if (resumer.joinable()) {
            resumer.join();
        }
        const auto stalledAt = staller.stalledAt();
        staller.resume();
        ASSERT_TRUE(stalledAt) << "the service stalled during the read";
        if (hold) {
            EXPECT_EQ(read, large);
            EXPECT_GE(returnedAt - *stalledAt, *hold) << "the read waited for the held service";
        } else {
            EXPECT_FALSE(read);
            EXPECT_GE(returnedAt - *stalledAt, limits.write - slack);
            EXPECT_LT(returnedAt - *stalledAt, limits.write + slack);
        }
    }
}

// Whenever the service stalls in a save, the save's answer is what the keychain holds once the
// service goes on, for another client that reads right then and for a later read of ours, even
// when this process let go of the service at once: the new secret when it said yes, otherwise
// what was there before (or nothing). The service is stopped as each request that changes what
// it holds reaches it in turn, until a save no longer sends as many. No copy of a secret that
// did not become the pair's outlives the next save or the pair's removal.
TEST_F(SecretServiceTest, ASaveAnswersWhatTheKeychainHoldsOnceAStalledServiceGoesOn) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::unlocked);
    ASSERT_TRUE(keyring.started());
    // Short limits of the test's own: each stalled save costs the test a write's limit.
    constexpr SecretServiceKeychain::Limits limits{milliseconds(300), milliseconds(500), milliseconds(60000)};
    // The service writes the whole keyring for every change: a neighbour of a few MiB makes
    // each change take tens of milliseconds, as a busy disk would, so that the service is
    // stopped while it carries the change out rather than after it answered.
    ASSERT_TRUE(SecretServiceKeychain(storageLimits, keyring.busAddress())
                    .save(QByteArray(2 * 1024 * 1024, 'n'), QStringLiteral("neighbour"), service));
    QByteArray large;
    for (int index = 0; large.size() < 2 * 1024 * 1024; ++index) {
        large += QByteArray::number(index) + ' ';
    }
    // The Secret Service's requests that change what it holds.
    const QStringList changes{QStringLiteral("CreateItem"), QStringLiteral("SetSecret"),
                              QStringLiteral("Set"), QStringLiteral("Delete")};
    enum class Then { savedAgain, removed };
    const struct {
        const char* what;
        int earlierItems; // ours, then another tool's
        QByteArray secret;
        Then then;
    } saves[] = {
        {"a small secret where there was none", 0, "new secret", Then::removed},
        {"a small secret over one of ours and another tool's", 2, "new secret", Then::savedAgain},
        {"a large secret over one of ours", 1, large, Then::removed},
    };
    const QByteArray earlier = "earlier secret";
    for (const auto& [what, earlierItems, secret, then] : saves) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << what << ", stalled at change " << nth);
            if (earlierItems > 0) {
                ASSERT_TRUE(SecretServiceKeychain(storageLimits, keyring.busAddress())
                                .save(earlier, account, service));
            }
            if (earlierItems > 1) {
                keyring.secretTool({"store", "--label=another tool's", "service", service, "account", account,
                                    "tool", "another"},
                                   earlier);
            }
            ASSERT_EQ(keyring.itemCount(), 1 + earlierItems);

            ServiceStaller staller(keyring, changes, nth);
            ASSERT_TRUE(staller.watching()) << "the monitor watches the bus";
            bool saved = false;
            testing::internal::CaptureStdout();
            {
                SecretServiceKeychain keychain(limits, keyring.busAddress());
                saved = keychain.save(secret, account, service);
            }
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(said.empty(), saved) << "a save that says no says why: " << said;
            const bool stalled = staller.stalledAt().has_value();
            staller.resume();
            const QByteArray expected = saved ? secret : earlierItems > 0 ? earlier : QByteArray();
            EXPECT_EQ(lookup(keyring), expected) << "another client's read once the service goes on";
            SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
            const auto read = keychain.read(account, service);
            EXPECT_EQ(read.value_or(QByteArray()), expected);
            EXPECT_EQ(read.has_value(), saved || earlierItems > 0);
            EXPECT_EQ(itemsOfThePair(keyring), saved ? 1 : earlierItems);

            if (then == Then::savedAgain) {
                EXPECT_TRUE(keychain.save(secret, account, service));
                EXPECT_EQ(keyring.itemCount(), 2);
            }
            EXPECT_EQ(keychain.remove(account, service),
                      saved || earlierItems > 0 || then == Then::savedAgain);
            EXPECT_EQ(keyring.itemCount(), 1) << "the neighbour alone";
            if (!stalled) {
                EXPECT_TRUE(saved) << "a save the service answered throughout";
                EXPECT_GT(nth, 1);
                break;
            }
        }
    }
}

// A host program of the library on the keyring's bus.
std::unique_ptr<QProcess> startedHost(const PrivateKeyring& keyring, const QStringList& arguments) {
    auto host = std::make_unique<QProcess>();
    host->setProcessEnvironment(keyring.environment());
    host->start(QStringLiteral(SHAREDCORE_HOST), arguments);
    return host;
}

// Host processes save one account's secret beside each other and beside one that reads it again
// and again. Each read finds the value that was there before or one that a save put in, never
// none; the keyring's service stays up; every save that says no says why on the console; and
// once all is done the pair has one item, holding the last value of one of the savers.
TEST_F(SecretServiceTest, ReadsAndSavesInOtherProcessesFindTheOldOrTheNewValue) {
    const struct {
        const char* what;
        int savers;
        bool reader;
    } cases[] = {
        {"two savers and a reader", 2, true},
        {"one saver and a reader", 1, true},
        {"two savers of one account", 2, false},
    };
    constexpr int saves = 30;
    const QByteArray before = "before";
    const QByteArray failureLine = "❌ StorageManager: ";
    for (const auto& [what, savers, withReader] : cases) {
        SCOPED_TRACE(what);
        PrivateKeyring keyring(PrivateKeyring::Keyring::unlocked);
        ASSERT_TRUE(keyring.started());
        ASSERT_TRUE(
            SecretServiceKeychain(storageLimits, keyring.busAddress()).save(before, account, service));
        const auto serviceProcess = keyring.serviceProcess();
        ASSERT_TRUE(serviceProcess);

        std::unique_ptr<QProcess> reader;
        if (withReader) {
            reader = startedHost(keyring, {"keychain-reader", account, service});
            ASSERT_TRUE(QTest::qWaitFor([&] { return reader->canReadLine(); }, 30000)) << "the reader reads";
        }
        std::vector<std::unique_ptr<QProcess>> saving;
        for (int index = 0; index < savers; ++index) {
            saving.push_back(
                startedHost(keyring, {"keychain-saver", account, service,
                                      QStringLiteral("saver %1").arg(index), QString::number(saves)}));
        }
        // Saves that meet no service, once it is gone, wait for the bus to start another.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(saving.begin(), saving.end(),
                                   [](const auto& saver) { return saver->state() == QProcess::NotRunning; });
            },
            120000))
            << "the savers finished";
        EXPECT_EQ(keyring.serviceProcess(), serviceProcess) << "the keyring's service is still up";
        for (const auto& saver : saving) {
            saver->kill();
            saver->waitForFinished();
        }

        // What each saver put in, and the value of its last save that said yes.
        QSet<QByteArray> putIn{before};
        QSet<QByteArray> lastSaved;
        int notSaved = 0;
        for (int index = 0; index < savers; ++index) {
            const QByteArray name = "saver " + QByteArray::number(index) + ' ';
            const QList<QByteArray> lines = saving[index]->readAllStandardOutput().split('\n');
            int answers = 0;
            QByteArray last;
            for (qsizetype at = 0; at < lines.size(); ++at) {
                if (lines[at] != "saved" && lines[at] != "not saved") {
                    continue;
                }
                const QByteArray value = name + QByteArray::number(answers++);
                putIn.insert(value);
                if (lines[at] == "saved") {
                    last = value;
                    continue;
                }
                ++notSaved;
                EXPECT_TRUE(at > 0 && lines[at - 1].startsWith(failureLine))
                    << "save " << value.constData() << " said no without saying why";
            }
            EXPECT_EQ(answers, saves) << "saver " << index << " answered each save";
            if (!last.isEmpty()) {
                lastSaved.insert(last);
            }
        }

        if (reader) {
            reader->closeWriteChannel();
            ASSERT_TRUE(reader->waitForFinished(30000));
            // A read that the service, slowed by the saves on a busy machine, did not answer in time
            // may say so; none finds nothing.
            const QByteArray timedOut = "❌ StorageManager: The keychain secret could not be read: the secret "
                                        "service did not answer in time";
            const QList<QByteArray> lines = reader->readAllStandardOutput().split('\n');
            int reads = 0;
            int foundNothing = 0;
            for (qsizetype at = 0; at < lines.size(); ++at) {
                if (!lines[at].startsWith("read ")) {
                    continue;
                }
                ++reads;
                const QByteArray value = lines[at].mid(5);
                if (value == "none") {
                    foundNothing += at > 0 && lines[at - 1] == timedOut ? 0 : 1;
                    continue;
                }
                EXPECT_TRUE(putIn.contains(value)) << "read " << value.constData();
            }
            EXPECT_EQ(foundNothing, 0) << "reads that found nothing, of " << reads;
        }
        const auto held = SecretServiceKeychain(storageLimits, keyring.busAddress()).read(account, service);
        EXPECT_TRUE(held && (notSaved > 0 ? putIn.contains(*held) : lastSaved.contains(*held)))
            << "held " << held.value_or("none").constData();
        EXPECT_EQ(itemsOfThePair(keyring), 1);
    }
}

// Once the user has answered, the service makes the new keyring on disk before it tells the
// prompt completed; a busy disk may keep it from answering meanwhile for as long as a write
// takes, longer than the response limit (the service is held still for that time here).
TEST_F(SecretServiceTest, WithoutAKeyringTheUserWhoAnswersThePromptGetsTheSave) {
    const milliseconds slowStore = 2 * milliseconds(responseMs);
    static_assert(2 * responseMs < StorageManager::keychainWriteTimeoutMs);
    for (const auto& [what, storing] :
         {std::pair{"stored at once", milliseconds(0)}, std::pair{"stored slowly", slowStore}}) {
        SCOPED_TRACE(what);
        PrivateKeyring keyring(PrivateKeyring::Keyring::none);
        ASSERT_TRUE(keyring.started());
        SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
        HostTimer host;
        ASSERT_TRUE(host.seesTheLoop());

        // The desktop asks for the new keyring's password twice.
        PromptUser user([&keyring, storing = storing] {
            const bool passwordsIn = keyring.answerPrompt(
                {typed("new-keyring-password"), pressed("Tab"), typed("new-keyring-password")});
            if (storing.count() > 0) {
                keyring.stall();
            }
            const bool answered = passwordsIn && keyring.answerPrompt({pressed("Return")});
            std::this_thread::sleep_for(storing);
            keyring.resume();
            return answered;
        });
        EXPECT_TRUE(keychain.save("first secret", account, service));
        EXPECT_TRUE(user.answered());
        EXPECT_EQ(host.ticks(), 0);
        EXPECT_EQ(lookup(keyring), "first secret");

        // The keyring stands now: later calls ask nothing (a prompt would hold them for a minute).
        EXPECT_TRUE(keychain.save("second secret", account, service));
        EXPECT_EQ(keychain.read(account, service), QByteArray("second secret"));
    }
}

// A prompt the user cancels fails the save at once; one nobody answers fails it once the
// prompt limit has passed, and goes away. Nothing is written either way.
TEST_F(SecretServiceTest, APromptTheUserCancelsOrLeavesFailsTheSaveAndWritesNothing) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::none);
    ASSERT_TRUE(keyring.started());
    {
        SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
        PromptUser user(keyring, {pressed("Escape")});
        EXPECT_FALSE(keychain.save("never stored", account, service));
        EXPECT_TRUE(user.answered());
    }
    // The prompter is up now, so the next prompt shows well within a shorter limit.
    SecretServiceKeychain::Limits limits = storageLimits;
    limits.prompt = milliseconds(5000);
    SecretServiceKeychain keychain(limits, keyring.busAddress());
    PromptUser user(keyring, {});
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(keychain.save("never stored", account, service));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(user.answered()) << "the prompt showed";
    EXPECT_GE(elapsed, limits.prompt.count()) << "the user had the whole limit";
    // The prompt's time is checked every half response limit, and then it is dismissed with
    // one request; left to the storage's own limit of a minute, it would hold the call that long.
    EXPECT_LT(elapsed, (limits.prompt + limits.response).count() + slackMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keyring.promptShows(); }, 20000)) << "the prompt went away";
    EXPECT_EQ(lookup(keyring), "");
}

TEST_F(SecretServiceTest, ALockedItemIsReadOnceTheUserUnlocksIt) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::unlocked);
    ASSERT_TRUE(keyring.started());
    SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
    ASSERT_TRUE(keychain.save("behind the lock", account, service));
    ASSERT_TRUE(keyring.lockKeyring());
    HostTimer host;
    ASSERT_TRUE(host.seesTheLoop());

    PromptUser user(keyring, {typed(PrivateKeyring::password), pressed("Return")});
    EXPECT_EQ(keychain.read(account, service), QByteArray("behind the lock"));
    EXPECT_TRUE(user.answered());
    EXPECT_EQ(host.ticks(), 0);
}

// An open prompt is a live service waiting for its user; a service that stops answering
// while it shows fails the call once it has been silent for longer than storing the user's
// answer may take.
TEST_F(SecretServiceTest, AServiceThatStallsWhileItsPromptShowsFailsTheCallSoon) {
    PrivateKeyring keyring(PrivateKeyring::Keyring::none);
    ASSERT_TRUE(keyring.started());
    SecretServiceKeychain keychain(storageLimits, keyring.busAddress());
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> stalledAt{0};
    std::thread user([&] {
        if (keyring.answerPrompt({})) {
            stalledAt = Clock::now().time_since_epoch().count();
            keyring.stall();
        }
    });
    EXPECT_FALSE(keychain.save("never stored", account, service));
    const Clock::time_point returnedAt = Clock::now();
    user.join();
    keyring.resume();
    ASSERT_NE(stalledAt.load(), 0) << "the prompt showed";
    const auto afterStall = returnedAt - Clock::time_point(Clock::duration(stalledAt.load()));
    // The service's liveness is asked every half response limit, each time within the write
    // limit: the ask sent after the stall goes unanswered for that long and is seen the next half
    // response limit later. A call that waited for the prompt's answer would be held for the
    // prompt's minute.
    EXPECT_LT(afterStall, storageLimits.write + storageLimits.response + milliseconds(slackMs));
}

} // namespace
} // namespace SharedCore
