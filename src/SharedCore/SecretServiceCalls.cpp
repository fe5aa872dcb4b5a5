#include "SharedCore/SecretServiceCalls.h"

#include <QScopeGuard>

#include <algorithm>

namespace SharedCore::detail {

namespace {

// How often a call reaches for the pair's item again when another client removed the one it
// found: the next search finds the item that stays, or none.
constexpr int pairItemAttempts = 3;

// Items are identified by account and service, as generic passwords are.
SecretServiceAttributes pairAttributes(const QString& account, const QString& service) {
    return {{QStringLiteral("account"), account}, {QStringLiteral("service"), service}};
}

SecretServiceAttributes storedPairAttributes(const QString& account, const QString& service) {
    SecretServiceAttributes attributes = pairAttributes(account, service);
    attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.freedesktop.Secret.Generic"));
    return attributes;
}

// A secret on its way into a new item: no search of the pair finds it until the save makes it
// the pair's item. The connection that saves it names itself, so that others leave it alone while
// it is on the bus.
constexpr auto pendingOwner = "pending-owner";
SecretServiceAttributes pendingAttributes(const QString& account, const QString& service,
                                          const QString& owner = {}) {
    SecretServiceAttributes attributes{
        {QStringLiteral("xdg:schema"), QStringLiteral("org.vorlix.SharedCore.Pending")},
        {QStringLiteral("pending-account"), account},
        {QStringLiteral("pending-service"), service}};
    if (!owner.isEmpty()) {
        attributes.insert(QLatin1String(pendingOwner), owner);
    }
    return attributes;
}

// Items of the library's earlier releases: user and server attributes, the value as text or
// in base64 as the type attribute says.
SecretServiceAttributes earlierFormAttributes(const QString& account, const QString& service,
                                              const QString& type = {}) {
    SecretServiceAttributes attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                       {QStringLiteral("user"), account},
                                       {QStringLiteral("server"), service}};
    if (!type.isEmpty()) {
        attributes.insert(QStringLiteral("type"), type);
    }
    return attributes;
}

bool isInCollection(const QDBusObjectPath& item, const QDBusObjectPath& collection) {
    return item.path().startsWith(collection.path() + QLatin1Char('/'));
}

// Pending items of saves that stopped short hold a secret that nobody reads: this connection's
// (its saves come one at a time) and those of connections that have left the bus (earlier
// releases named none). Another connection's may be on its way to become the pair's item. One
// the service will not give up stays, rather than fail this save and every later one; only a
// service that stopped answering ends the sweep.
bool sweepPendingLeftovers(SecretServiceBus& bus, const QString& account, const QString& service) {
    const auto pending = bus.search(pendingAttributes(account, service));
    if (!pending) {
        return false;
    }
    for (const QDBusObjectPath& item : pending->unlocked) {
        const auto attributes = bus.attributes(item);
        const QString owner = attributes ? attributes->value(QLatin1String(pendingOwner)) : QString();
        const auto live = attributes && !owner.isEmpty() && owner != bus.uniqueName()
                              ? bus.connected(owner)
                              : std::optional<bool>(false);
        if (attributes && live && !*live) {
            bus.deleteItem(item);
        }
        if (bus.unresponsive()) {
            return false;
        }
    }
    return true;
}

enum class SaveStep { done, failed, itemGone };

// The pair's item takes the new secret in place: a read meanwhile finds the earlier secret or the
// new one. A request the service leaves unanswered may still be carried out once it goes on, but
// what this connection sends later is carried out after it: so the earlier secret follows at once.
SaveStep changeInPlace(SecretServiceBus& bus, const QDBusObjectPath& item, const QByteArray& secret,
                       const QDBusObjectPath& session, const std::function<bool()>& commit) {
    const auto before = bus.secret(item, session);
    if (!before) {
        return bus.objectGone() ? SaveStep::itemGone : SaveStep::failed;
    }
    if (!bus.setSecret(item, secret, session)) {
        if (bus.objectGone()) {
            return SaveStep::itemGone;
        }
        if (bus.unresponsive()) {
            bus.restoreSecret(item, *before, session);
        }
        return SaveStep::failed;
    }
    if (!commit()) {
        bus.restoreSecret(item, *before, session);
        return SaveStep::failed;
    }
    return SaveStep::done;
}

// Where the pair has no item yet: the secret goes in as a pending item, which becomes the pair's
// once the secret is in. One that the service stores only after this call gave up waiting stays
// pending, and goes with a later save or the pair's removal.
SaveStep putInNewItem(SecretServiceBus& bus, const QDBusObjectPath& collection, const QByteArray& secret,
                      const QString& account, const QString& service, const QDBusObjectPath& session,
                      const std::function<bool()>& commit, std::optional<QDBusObjectPath>& made) {
    made = bus.createItem(collection, pendingAttributes(account, service, bus.uniqueName()), secret, session);
    if (!made) {
        return SaveStep::failed;
    }
    if (!bus.setAttributes(*made, storedPairAttributes(account, service))) {
        // Gone: another client's removal of the pair took it on its way.
        if (bus.objectGone()) {
            return SaveStep::itemGone;
        }
        bus.discard(*made);
        return SaveStep::failed;
    }
    if (!commit()) {
        bus.discard(*made);
        return SaveStep::failed;
    }
    return SaveStep::done;
}

ReadSecret firstSecret(SecretServiceBus& bus, const SecretServiceAttributes& attributes,
                       const QDBusObjectPath& session) {
    for (int attempt = 0; attempt < pairItemAttempts; ++attempt) {
        const auto found = bus.search(attributes);
        if (!found) {
            return {std::nullopt, bus.failure()};
        }
        QDBusObjectPath item;
        if (!found->unlocked.isEmpty()) {
            item = found->unlocked.first();
        } else if (!found->locked.isEmpty()) {
            if (!bus.unlock({found->locked.first()})) {
                return {std::nullopt, bus.failure()};
            }
            item = found->locked.first();
        } else {
            return {};
        }
        if (auto secret = bus.secret(item, session)) {
            return {std::move(secret), KeychainFailure::none};
        }
        if (!bus.objectGone()) {
            return {std::nullopt, bus.failure()};
        }
    }
    return {std::nullopt, KeychainFailure::itemKeptChanging};
}

} // namespace

KeychainFailure saveSecret(SecretServiceBus& bus, const QByteArray& secret, const QString& account,
                           const QString& service, const std::function<bool()>& commit) {
    const auto deliver = qScopeGuard([&] { bus.deliverPosted(); });
    const auto session = bus.openSession();
    if (!session) {
        return bus.failure();
    }
    const auto closeSession = qScopeGuard([&] { bus.closeSession(*session); });
    const auto collection = bus.defaultCollection();
    if (!collection || !sweepPendingLeftovers(bus, account, service)) {
        return bus.failure();
    }
    for (int attempt = 0; attempt < pairItemAttempts; ++attempt) {
        // Other items of the pair (another collection's, another tool's, an earlier form) would
        // shadow the new secret; locked ones are left rather than prompted for.
        const auto current = bus.search(pairAttributes(account, service));
        const auto earlier = current ? bus.search(earlierFormAttributes(account, service)) : std::nullopt;
        if (!earlier) {
            return bus.failure();
        }
        const auto own =
            std::find_if(current->unlocked.cbegin(), current->unlocked.cend(),
                         [&](const QDBusObjectPath& item) { return isInCollection(item, *collection); });
        std::optional<QDBusObjectPath> item;
        SaveStep step = SaveStep::failed;
        if (own != current->unlocked.cend()) {
            item = *own;
            step = changeInPlace(bus, *item, secret, *session, commit);
        } else {
            step = putInNewItem(bus, *collection, secret, account, service, *session, commit, item);
        }
        if (step == SaveStep::itemGone) {
            continue;
        }
        if (step == SaveStep::failed) {
            // A save whose caller stopped waiting says no for the service's silence.
            return bus.failure() == KeychainFailure::none ? KeychainFailure::noAnswer : bus.failure();
        }
        for (const QDBusObjectPath& other : current->unlocked + earlier->unlocked) {
            if (other != *item) {
                bus.discard(other);
            }
        }
        return KeychainFailure::none;
    }
    return KeychainFailure::itemKeptChanging;
}

ReadSecret readSecret(SecretServiceBus& bus, const QString& account, const QString& service) {
    const auto session = bus.openSession();
    if (!session) {
        return {std::nullopt, bus.failure()};
    }
    const auto closeSession = qScopeGuard([&] { bus.closeSession(*session); });
    const struct {
        SecretServiceAttributes attributes;
        bool base64;
    } forms[] = {
        {pairAttributes(account, service), false},
        {earlierFormAttributes(account, service, QStringLiteral("plaintext")), false},
        {earlierFormAttributes(account, service, QStringLiteral("base64")), true},
    };
    for (const auto& form : forms) {
        ReadSecret found = firstSecret(bus, form.attributes, *session);
        if (found.failure != KeychainFailure::none) {
            return found;
        }
        if (!found.secret) {
            continue;
        }
        if (!form.base64) {
            return found;
        }
        auto decoded = QByteArray::fromBase64Encoding(*found.secret, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            return {std::move(decoded.decoded), KeychainFailure::none};
        }
    }
    return {};
}

RemovedSecrets removeSecrets(SecretServiceBus& bus, const QString& account, const QString& service) {
    if (!bus.connect()) {
        return {false, bus.failure()};
    }
    const auto current = bus.search(pairAttributes(account, service));
    const auto earlier = current ? bus.search(earlierFormAttributes(account, service)) : std::nullopt;
    const auto pending = earlier ? bus.search(pendingAttributes(account, service)) : std::nullopt;
    if (!pending) {
        return {false, bus.failure()};
    }
    // A secret that a save left pending goes with the pair, though it never counted as its item.
    for (const QDBusObjectPath& item : pending->unlocked) {
        bus.deleteItem(item);
    }
    const QList<QDBusObjectPath> locked = current->locked + earlier->locked;
    const QList<QDBusObjectPath> all = current->unlocked + earlier->unlocked + locked;
    if (all.isEmpty()) {
        // Nothing to remove, unless the service stopped answering meanwhile.
        return {false, bus.unresponsive() ? bus.failure() : KeychainFailure::none};
    }
    if (!locked.isEmpty() && !bus.unlock(locked)) {
        return {false, bus.failure()};
    }
    bool removed = true;
    for (const QDBusObjectPath& item : all) {
        // One that another client removed meanwhile is gone as asked.
        removed = (bus.deleteItem(item) || bus.objectGone()) && removed;
    }
    return {removed, removed ? KeychainFailure::none : bus.failure()};
}

} // namespace SharedCore::detail
