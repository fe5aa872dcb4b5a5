#pragma once

// The keychain's client of the desktop's Secret Service: one D-Bus connection, used on the
// keychain's worker thread, and the requests the keychain's calls are made of. Internal to the
// library.

#include "SharedCore/SecretServiceLimits.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace SharedCore::detail {

using SecretServiceAttributes = QMap<QString, QString>;

// Why a keychain call did not do what it was asked.
enum class KeychainFailure {
    none,
    noApplication,    // no application object, which the bus client needs
    unreachable,      // no session bus, or no secret service on it
    noAnswer,         // the service left a request unanswered within its limit
    refused,          // the service answered a request with an error
    promptDismissed,  // the user dismissed the desktop's prompt
    promptUnanswered, // nobody answered the prompt within its limit
    itemKeptChanging, // other clients removed the item each time this call reached for it
};

class SecretServiceBus {
  public:
    // Told how long the service may take before each wait for it.
    using KeepAlive = std::function<void(std::chrono::milliseconds)>;

    struct Found {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    SecretServiceBus(SecretServiceLimits limits, QString busAddress, KeepAlive keepAlive);
    ~SecretServiceBus();
    SecretServiceBus(const SecretServiceBus&) = delete;
    SecretServiceBus& operator=(const SecretServiceBus&) = delete;

    // Connects when needed (again after the bus went away) and makes sure a secret service
    // runs, letting the bus start one. Every call begins here.
    bool connect();
    void disconnect();
    // This connection's unique name on the bus.
    QString uniqueName() const;
    // Whether a connection of that unique name is on the bus.
    std::optional<bool> connected(const QString& uniqueName);

    // Connects and opens a session whose secrets travel as they are (the bus is local).
    std::optional<QDBusObjectPath> openSession();
    void closeSession(const QDBusObjectPath& session);

    std::optional<Found> search(const SecretServiceAttributes& attributes);
    // The collection behind the "default" alias, made (the desktop asks for its password) when
    // there is none, and unlocked.
    std::optional<QDBusObjectPath> defaultCollection();
    bool unlock(const QList<QDBusObjectPath>& objects);

    std::optional<QByteArray> secret(const QDBusObjectPath& item, const QDBusObjectPath& session);
    bool setSecret(const QDBusObjectPath& item, const QByteArray& secret, const QDBusObjectPath& session);
    // Always a new item: one that replaced another of the same attributes would take it from
    // whoever made it.
    std::optional<QDBusObjectPath> createItem(const QDBusObjectPath& collection,
                                              const SecretServiceAttributes& attributes,
                                              const QByteArray& secret, const QDBusObjectPath& session);
    std::optional<SecretServiceAttributes> attributes(const QDBusObjectPath& item);
    bool setAttributes(const QDBusObjectPath& item, const SecretServiceAttributes& attributes);
    bool deleteItem(const QDBusObjectPath& item);

    // Removes the item, or gives it the secret back; once the service has left a request
    // unanswered, without waiting: the service carries it out after that request, whenever it
    // goes on.
    void discard(const QDBusObjectPath& item);
    void restoreSecret(const QDBusObjectPath& item, const QByteArray& secret, const QDBusObjectPath& session);
    // Makes sure the bus holds what was sent without waiting, so that it reaches the service even
    // if this connection ends now.
    void deliverPosted();

    // Why the last request that failed failed.
    KeychainFailure failure() const { return failure_; }
    // Whether the last request that failed asked about an object that is no longer there: another
    // client removed the item.
    bool objectGone() const { return objectGone_; }
    // Whether a request went unanswered since the call began: nothing more is sent and waited for.
    bool unresponsive() const { return unresponsive_; }

  private:
    std::optional<QDBusMessage> busCall(const char* method, const QVariantList& arguments,
                                        std::chrono::milliseconds timeout);
    std::optional<QDBusMessage> call(const QString& path, const char* interface, const char* method,
                                     const QVariantList& arguments = {},
                                     std::optional<std::chrono::milliseconds> limit = {});
    void post(const QString& path, const char* interface, const char* method,
              const QVariantList& arguments = {});
    std::optional<QVariant> prompt(const std::optional<QDBusObjectPath>& path);
    // The object a Create call made: at once, or once the desktop's prompt for it was answered.
    std::optional<QDBusObjectPath> made(const QDBusMessage& reply);
    void failed(KeychainFailure failure, bool objectGone = false);

    SecretServiceLimits limits_;
    QString busAddress_;
    KeepAlive keepAlive_;
    QString connectionName_;
    std::optional<QDBusConnection> connection_;
    KeychainFailure failure_ = KeychainFailure::none;
    bool objectGone_ = false;
    bool unresponsive_ = false;
    bool posted_ = false;
};

} // namespace SharedCore::detail
