/*
 * Implements the keychain's Secret Service client: marshalling of the "(oayays)" secret struct,
 * sorting of D-Bus error names into keychain failures, blocking requests with time limits, and
 * desktop prompts waited out in a local event loop with liveness pings. Each keychain call begins
 * with connect(), which resets the per-call state in failure_, objectGone_, unresponsive_ and
 * posted_. Once a request goes unanswered, call() sends nothing more, and closeSession, discard
 * and restoreSecret post their requests instead; deliverPosted then makes sure the bus holds them.
 * keepAlive_ is told how long the next wait may take before every blocking wait.
 */
#include "SharedCore/SecretServiceBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace SharedCore::detail {

// The secret of an item as the Secret Service passes it: session, parameters, value and
// content type (D-Bus signature "(oayays)").
struct SecretValue {
    // The session path from openSession; secretArgument leaves parameters empty and always sends
    // "text/plain" as the content type.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Fields are written in signature order; operator>> must read them back in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Used through qdbus_cast in secret(), which keeps only the value field.
const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace SharedCore::detail

// Lets QVariant and qdbus_cast carry the struct; the D-Bus marshalling itself is registered at run
// time by registerSecretServiceTypes.
Q_DECLARE_METATYPE(SharedCore::detail::SecretValue)

namespace SharedCore::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto serviceName = "org.freedesktop.secrets";
constexpr auto servicePath = "/org/freedesktop/secrets";
constexpr auto serviceInterface = "org.freedesktop.Secret.Service";
constexpr auto collectionInterface = "org.freedesktop.Secret.Collection";
constexpr auto itemInterface = "org.freedesktop.Secret.Item";
constexpr auto promptInterface = "org.freedesktop.Secret.Prompt";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";
// The service's path for "no object". As a prompt path it means no prompt is needed. As an object
// path it means the object waits on a prompt (made) or that no collection has the alias
// (defaultCollection).
constexpr auto noPrompt = "/";

// call_once registers the types once, even when buses are built on several threads; the
// constructor calls it before any marshalling happens.
void registerSecretServiceTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<SecretServiceAttributes>();
        qDBusRegisterMetaType<SecretValue>();
    });
}

// These errors leave open whether the service still carries out the request. call() marks the
// connection unresponsive on them, and busCall reports them as noAnswer.
bool isNoAnswer(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

// The service left the bus (and the bus cannot start another).
bool isServiceGone(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The service no longer exports the object: another client removed the item.
bool isObjectGone(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
}

// A path may arrive typed, or as an unconverted QDBusArgument when it sat inside a variant.
// Callers treat nullopt as a refusal (made, defaultCollection, prompt).
std::optional<QDBusObjectPath> objectPathIn(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>();
    }
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>());
    }
    return std::nullopt;
}

// Used for the two path lists that SearchItems returns.
QList<QDBusObjectPath> objectPathsIn(const QVariant& value) {
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

QVariant secretArgument(const QByteArray& secret, const QDBusObjectPath& session) {
    return QVariant::fromValue(SecretValue{session, {}, secret, QStringLiteral("text/plain")});
}

// Receives a prompt's Completed signal on the worker thread.
class PromptWatcher : public QObject {
    Q_OBJECT
  public:
    // Stays unset until Completed arrives; prompt() tells completion from a timeout by it.
    std::optional<bool> dismissed;
    QVariant result;

  public slots:
    // Connected by signature string in prompt(), so these parameter types must match
    // SLOT(completed(bool, QDBusVariant)).
    void completed(bool wasDismissed, const QDBusVariant& value) {
        dismissed = wasDismissed;
        result = value.variant();
        emit finished();
    }

  signals:
    void finished();
};

} // namespace

// The counter gives each instance its own connection name, e.g. "SharedCore.keychain.0", then
// ".1". disconnectFromBus then drops only this instance's connection.
SecretServiceBus::SecretServiceBus(SecretServiceLimits limits, QString busAddress, KeepAlive keepAlive)
    : limits_(limits), busAddress_(std::move(busAddress)), keepAlive_(std::move(keepAlive)) {
    registerSecretServiceTypes();
    static std::atomic<int> connections{0};
    connectionName_ = QStringLiteral("SharedCore.keychain.%1").arg(connections.fetch_add(1));
}

SecretServiceBus::~SecretServiceBus() {
    disconnect();
}

bool SecretServiceBus::connect() {
    // Reset on every call, so failure(), objectGone() and unresponsive() describe only the current
    // call.
    unresponsive_ = false;
    posted_ = false;
    failure_ = KeychainFailure::none;
    objectGone_ = false;
    if (!connection_ || !connection_->isConnected()) {
        disconnect();
        // The keep-alive is told before connecting, since connecting waits on the bus.
        keepAlive_(limits_.response);
        // An empty configured address falls back to the environment, and an empty environment
        // falls back to the default session bus.
        const QString address =
            busAddress_.isEmpty() ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : busAddress_;
        connection_.emplace(address.isEmpty()
                                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                                : QDBusConnection::connectToBus(address, connectionName_));
        if (!connection_->isConnected()) {
            disconnect();
            failed(KeychainFailure::unreachable);
            return false;
        }
    }
    const auto owned = busCall("NameHasOwner", {QString::fromLatin1(serviceName)}, limits_.response);
    // busCall has already recorded why the request failed.
    if (!owned) {
        return false;
    }
    // If nobody owns the name, the bus is asked to activate the service with flags 0 and the
    // longer activation limit. Any reply counts as started; only a failed request gives
    // unreachable.
    if (owned->arguments().value(0).toBool() ||
        busCall("StartServiceByName", {QString::fromLatin1(serviceName), 0U},
                secretServiceActivationTimeout)) {
        return true;
    }
    failed(KeychainFailure::unreachable);
    return false;
}

// Does nothing when never connected. The handle is dropped before the named connection is closed.
void SecretServiceBus::disconnect() {
    if (connection_) {
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
}

QString SecretServiceBus::uniqueName() const {
    return connection_ ? connection_->baseService() : QString();
}

// nullopt means the bus did not answer, which is not the same as false, meaning no such
// connection.
std::optional<bool> SecretServiceBus::connected(const QString& uniqueName) {
    const auto owned = busCall("NameHasOwner", {uniqueName}, limits_.response);
    return owned ? std::optional(owned->arguments().value(0).toBool()) : std::nullopt;
}

std::optional<QDBusObjectPath> SecretServiceBus::openSession() {
    if (!connect()) {
        return std::nullopt;
    }
    // Plain algorithm with an empty string as input. The reply's first argument is the algorithm
    // output and the second is the session path.
    const auto reply = call(QString::fromLatin1(servicePath), serviceInterface, "OpenSession",
                            {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (!reply) {
        return std::nullopt;
    }
    return objectPathIn(reply->arguments().value(1));
}

// When unresponsive, call() would send nothing. Posting keeps Close queued behind any posted
// discard or restoreSecret that still uses the session.
void SecretServiceBus::closeSession(const QDBusObjectPath& session) {
    // After what was sent without waiting, which may still need the session.
    if (unresponsive_) {
        post(session.path(), "org.freedesktop.Secret.Session", "Close");
    } else {
        call(session.path(), "org.freedesktop.Secret.Session", "Close");
    }
}

std::optional<SecretServiceBus::Found> SecretServiceBus::search(const SecretServiceAttributes& attributes) {
    const auto reply = call(QString::fromLatin1(servicePath), serviceInterface, "SearchItems",
                            {QVariant::fromValue(attributes)});
    if (!reply) {
        return std::nullopt;
    }
    // SearchItems answers unlocked items first, then locked ones.
    return Found{objectPathsIn(reply->arguments().value(0)), objectPathsIn(reply->arguments().value(1))};
}

std::optional<QDBusObjectPath> SecretServiceBus::defaultCollection() {
    const auto alias =
        call(QString::fromLatin1(servicePath), serviceInterface, "ReadAlias", {QStringLiteral("default")});
    if (!alias) {
        return std::nullopt;
    }
    auto collection = objectPathIn(alias->arguments().value(0));
    if (!collection) {
        failed(KeychainFailure::refused);
        return std::nullopt;
    }
    // No collection has the alias, so one is created under "default"; made() waits out the
    // desktop's prompt for it.
    if (collection->path() == QLatin1String(noPrompt)) {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
        const auto created = call(QString::fromLatin1(servicePath), serviceInterface, "CreateCollection",
                                  {properties, QStringLiteral("default")});
        if (!created) {
            return std::nullopt;
        }
        return made(*created);
    }
    const auto locked = call(collection->path(), propertiesInterface, "Get",
                             {QString::fromLatin1(collectionInterface), QStringLiteral("Locked")});
    if (!locked) {
        return std::nullopt;
    }
    // The Locked property arrives wrapped in a QDBusVariant; a locked collection is unlocked,
    // possibly through a prompt.
    if (locked->arguments().value(0).value<QDBusVariant>().variant().toBool() && !unlock({*collection})) {
        return std::nullopt;
    }
    return collection;
}

bool SecretServiceBus::unlock(const QList<QDBusObjectPath>& objects) {
    const auto reply =
        call(QString::fromLatin1(servicePath), serviceInterface, "Unlock", {QVariant::fromValue(objects)});
    // The second reply argument is the prompt path. A "/" path gives an empty QVariant, which
    // still counts as success.
    return reply && prompt(objectPathIn(reply->arguments().value(1)));
}

std::optional<QByteArray> SecretServiceBus::secret(const QDBusObjectPath& item,
                                                   const QDBusObjectPath& session) {
    // The answer carries the secret: a large one takes about as long to come back as it took
    // to store, far longer than an answer may take (its pings would wait behind it too).
    const auto reply =
        call(item.path(), itemInterface, "GetSecret", {QVariant::fromValue(session)}, limits_.write);
    if (!reply) {
        return std::nullopt;
    }
    // Only the value field is returned; parameters and content type are dropped.
    return qdbus_cast<SecretValue>(reply->arguments().value(0)).value;
}

bool SecretServiceBus::setSecret(const QDBusObjectPath& item, const QByteArray& secret,
                                 const QDBusObjectPath& session) {
    // Writes use the write limit, like every request that carries a secret.
    return call(item.path(), itemInterface, "SetSecret", {secretArgument(secret, session)}, limits_.write)
        .has_value();
}

std::optional<QDBusObjectPath> SecretServiceBus::createItem(const QDBusObjectPath& collection,
                                                            const SecretServiceAttributes& attributes,
                                                            const QByteArray& secret,
                                                            const QDBusObjectPath& session) {
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    // The final false asks for no replacement, so an item with the same attributes stays
    // untouched.
    const auto reply = call(collection.path(), collectionInterface, "CreateItem",
                            {properties, secretArgument(secret, session), false}, limits_.write);
    if (!reply) {
        return std::nullopt;
    }
    return made(*reply);
}

// Example: the reply ("/", "…/prompt/1") shows the prompt; when the user accepts, the prompt's
// result holds the new object's path.
std::optional<QDBusObjectPath> SecretServiceBus::made(const QDBusMessage& reply) {
    auto object = objectPathIn(reply.arguments().value(0));
    if (object && object->path() == QLatin1String(noPrompt)) {
        // The desktop asks first; the prompt's result is the object.
        const auto answer = prompt(objectPathIn(reply.arguments().value(1)));
        if (!answer) {
            return std::nullopt;
        }
        object = objectPathIn(*answer);
    }
    // A missing path, or one still "/" after the prompt, is a refusal.
    if (!object || object->path() == QLatin1String(noPrompt)) {
        failed(KeychainFailure::refused);
        return std::nullopt;
    }
    return object;
}

std::optional<SecretServiceAttributes> SecretServiceBus::attributes(const QDBusObjectPath& item) {
    const auto reply = call(item.path(), propertiesInterface, "Get",
                            {QString::fromLatin1(itemInterface), QStringLiteral("Attributes")});
    if (!reply) {
        return std::nullopt;
    }
    // The property value is unwrapped from its QDBusVariant before the cast to the attribute map.
    return qdbus_cast<SecretServiceAttributes>(reply->arguments().value(0).value<QDBusVariant>().variant());
}

bool SecretServiceBus::setAttributes(const QDBusObjectPath& item, const SecretServiceAttributes& attributes) {
    return call(item.path(), propertiesInterface, "Set",
                {QString::fromLatin1(itemInterface), QStringLiteral("Attributes"),
                 QVariant::fromValue(QDBusVariant(QVariant::fromValue(attributes)))},
                limits_.write)
        .has_value();
}

bool SecretServiceBus::deleteItem(const QDBusObjectPath& item) {
    const auto reply = call(item.path(), itemInterface, "Delete", {}, limits_.write);
    // Delete's only reply argument is the prompt path.
    return reply && prompt(objectPathIn(reply->arguments().value(0)));
}

void SecretServiceBus::discard(const QDBusObjectPath& item) {
    // Once unresponsive, the Delete is queued behind the unanswered request instead of waited for.
    if (unresponsive_) {
        post(item.path(), itemInterface, "Delete");
    } else {
        deleteItem(item);
    }
}

void SecretServiceBus::restoreSecret(const QDBusObjectPath& item, const QByteArray& secret,
                                     const QDBusObjectPath& session) {
    if (unresponsive_) {
        post(item.path(), itemInterface, "SetSecret", {secretArgument(secret, session)});
    } else {
        setSecret(item, secret, session);
    }
}

void SecretServiceBus::deliverPosted() {
    // The bus answers a request of its own only after it has taken every earlier message of the
    // connection.
    if (posted_) {
        // Cleared first, so repeated calls send at most one GetId for the same posts.
        posted_ = false;
        busCall("GetId", {}, limits_.response);
    }
}

// Expects connect() to have set connection_. Unlike call(), it neither checks nor sets
// unresponsive_.
std::optional<QDBusMessage> SecretServiceBus::busCall(const char* method, const QVariantList& arguments,
                                                      milliseconds timeout) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    message.setArguments(arguments);
    keepAlive_(timeout);
    // The limit is passed to Qt as whole milliseconds.
    const QDBusMessage reply = connection_->call(message, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failed(isNoAnswer(reply) ? KeychainFailure::noAnswer : KeychainFailure::unreachable);
        return std::nullopt;
    }
    return reply;
}

// One request to the secret service, answered within the response limit unless another is
// given. Once a request goes unanswered, the rest of the call sends nothing more that it waits
// for.
std::optional<QDBusMessage> SecretServiceBus::call(const QString& path, const char* interface,
                                                   const char* method, const QVariantList& arguments,
                                                   std::optional<milliseconds> limit) {
    if (unresponsive_) {
        return std::nullopt;
    }
    const milliseconds timeout = limit.value_or(limits_.response);
    keepAlive_(timeout);
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), path,
                                                          QLatin1String(interface), QLatin1String(method));
    message.setArguments(arguments);
    const QDBusMessage reply = connection_->call(message, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Example: NoReply gives noAnswer and marks the call unresponsive; ServiceUnknown gives
        // unreachable; UnknownObject gives refused with objectGone set.
        unresponsive_ = isNoAnswer(reply);
        failed(unresponsive_          ? KeychainFailure::noAnswer
               : isServiceGone(reply) ? KeychainFailure::unreachable
                                      : KeychainFailure::refused,
               isObjectGone(reply));
        return std::nullopt;
    }
    return reply;
}

// Sends a request that nothing waits for: the service carries it out after what this
// connection sent before, whenever it goes on.
void SecretServiceBus::post(const QString& path, const char* interface, const char* method,
                            const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), path,
                                                          QLatin1String(interface), QLatin1String(method));
    message.setArguments(arguments);
    // posted_ is set only when the send was accepted, so deliverPosted pings only then.
    if (connection_ && connection_->send(message)) {
        posted_ = true;
    }
}

// objectGone defaults to false, so each failure clears the flag left by an earlier one.
void SecretServiceBus::failed(KeychainFailure failure, bool objectGone) {
    failure_ = failure;
    objectGone_ = objectGone;
}

// Shows the desktop's prompt and waits for the user's answer: as long as the prompt limit
// allows and the service keeps answering. Its result, or none when the user dismissed it, the
// limit passed (the prompt is then dismissed) or the service stalled.
std::optional<QVariant> SecretServiceBus::prompt(const std::optional<QDBusObjectPath>& path) {
    if (!path) {
        failed(KeychainFailure::refused);
        return std::nullopt;
    }
    // No prompt is needed; an empty QVariant is the successful result.
    if (path->path() == QLatin1String(noPrompt)) {
        return QVariant();
    }
    PromptWatcher watcher;
    const QString service = QString::fromLatin1(serviceName);
    const QString interface = QString::fromLatin1(promptInterface);
    const char* slot = SLOT(completed(bool, QDBusVariant));
    // The Completed signal is subscribed before Prompt is called, so a completion sent straight
    // away is not missed.
    if (!connection_->connect(service, path->path(), interface, QStringLiteral("Completed"), &watcher,
                              slot)) {
        failed(KeychainFailure::refused);
        return std::nullopt;
    }
    // The guard unsubscribes on every return path, before the watcher goes out of scope.
    const auto stopWatching = qScopeGuard([&] {
        connection_->disconnect(service, path->path(), interface, QStringLiteral("Completed"), &watcher,
                                slot);
    });
    if (!call(path->path(), promptInterface, "Prompt", {QString()})) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + limits_.prompt;
    // Covers the whole prompt limit plus one response for the final answer.
    keepAlive_(limits_.prompt + limits_.response);
    QEventLoop loop;
    QObject::connect(&watcher, &PromptWatcher::finished, &loop, &QEventLoop::quit);
    // The user may take long; the service must still answer meanwhile. Once the user has
    // answered, it makes what the answer asked for (a new keyring on disk) before it tells
    // the prompt completed, and answers nothing else meanwhile: so a liveness check has as
    // long as a write. The check does not hold the loop, which takes the completion as
    // soon as it comes.
    bool stalled = false;
    std::optional<QDBusPendingCall> check;
    QTimer liveness;
    // Example: a 2000 ms response limit gives a tick every 1000 ms.
    liveness.setInterval(limits_.response / 2);
    QObject::connect(&liveness, &QTimer::timeout, &loop, [&] {
        if (Clock::now() >= deadline || QThread::currentThread()->isInterruptionRequested()) {
            loop.quit();
            return;
        }
        // A tick is skipped while the last ping is still pending; each ping may take as long as a
        // write.
        if (check && !check->isFinished()) {
            return;
        }
        // A ping that failed or timed out means the service stalled.
        if (check && check->isError()) {
            stalled = true;
            loop.quit();
            return;
        }
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QString::fromLatin1(serviceName), QString::fromLatin1(servicePath),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        check = connection_->asyncCall(ping, int(limits_.write.count()));
    });
    liveness.start();
    // If Completed was already taken, the loop is skipped, since a quit emitted before exec would
    // not end it.
    if (!watcher.dismissed) {
        loop.exec();
    }
    if (!watcher.dismissed) {
        // Dismiss is sent only while the service still answers, so a stalled service gets no
        // request that would be waited for.
        if (!stalled) {
            call(path->path(), promptInterface, "Dismiss");
        }
        // A stall makes the rest of the call post instead of wait, and never clears an earlier
        // unresponsive mark.
        unresponsive_ = unresponsive_ || stalled;
        failed(stalled ? KeychainFailure::noAnswer : KeychainFailure::promptUnanswered);
        return std::nullopt;
    }
    // The user closed the prompt without accepting it.
    if (*watcher.dismissed) {
        failed(KeychainFailure::promptDismissed);
        return std::nullopt;
    }
    return watcher.result;
}

} // namespace SharedCore::detail

#include "SecretServiceBus.moc"
