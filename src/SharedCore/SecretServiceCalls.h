#pragma once

// What each keychain call asks of the Secret Service, in which order, and how it stays true to
// its answer when the service stalls or other clients use the same item. Internal to the
// library.

#include "SharedCore/SecretServiceBus.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace SharedCore::detail {

// Puts the secret into the pair's item: the item there is, changed in place, so that a read in
// another process meanwhile finds the earlier secret or the new one; a new item only where there
// is none. `commit` settles the answer as yes (false when the caller no longer waits); every
// request that changed the pair before a no is undone, on the same connection, so that a save
// that says no leaves the pair as it was, also when it gave up on a stalled service. The service
// has no compare-and-set: an undo that a stalled service carries out late also undoes another
// process's save made during the stall. Why it said no, or none once it committed.
KeychainFailure saveSecret(SecretServiceBus& bus, const QByteArray& secret, const QString& account,
                           const QString& service, const std::function<bool()>& commit);

struct ReadSecret {
    std::optional<QByteArray> secret;
    // Why there is no secret; none when the pair has no item.
    KeychainFailure failure = KeychainFailure::none;
};
ReadSecret readSecret(SecretServiceBus& bus, const QString& account, const QString& service);

struct RemovedSecrets {
    bool removed = false;
    // Why not; none when the pair had no item.
    KeychainFailure failure = KeychainFailure::none;
};
RemovedSecrets removeSecrets(SecretServiceBus& bus, const QString& account, const QString& service);

} // namespace SharedCore::detail
