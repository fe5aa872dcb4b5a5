#include "SharedCore/SecretServiceKeychain.h"

#include "SharedCore/Storage.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMap>
#include <QObject>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace SharedCore::detail {

// The secret of an item as the Secret Service passes it: session, parameters, value and
// content type (D-Bus signature "(oayays)").
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace SharedCore::detail

Q_DECLARE_METATYPE(SharedCore::detail::SecretValue)

namespace SharedCore::detail {

namespace {

using SecretServiceAttributes = QMap<QString, QString>;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto serviceName = "org.freedesktop.secrets";
constexpr auto servicePath = "/org/freedesktop/secrets";
constexpr auto serviceInterface = "org.freedesktop.Secret.Service";
constexpr auto collectionInterface = "org.freedesktop.Secret.Collection";
constexpr auto itemInterface = "org.freedesktop.Secret.Item";
constexpr auto promptInterface = "org.freedesktop.Secret.Prompt";
constexpr auto noPrompt = "/";

// How long the bus may take to start a secret service that is not running yet.
constexpr milliseconds activationTimeout{10000};
// How much longer than the worker's own timeouts a caller waits before it stops trusting it.
constexpr milliseconds watchdogMargin{1000};

// Items are identified by account and service, as generic passwords are.
SecretServiceAttributes itemAttributes(const QString& account, const QString& service) {
    return {{QStringLiteral("account"), account}, {QStringLiteral("service"), service}};
}

SecretServiceAttributes storedAttributes(const QString& account, const QString& service) {
    SecretServiceAttributes attributes = itemAttributes(account, service);
    attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.freedesktop.Secret.Generic"));
    return attributes;
}

// A secret on its way in: an item that no search of the pair finds until the save makes it the
// pair's item.
SecretServiceAttributes pendingAttributes(const QString& account, const QString& service) {
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.vorlix.SharedCore.Pending")},
            {QStringLiteral("pending-account"), account},
            {QStringLiteral("pending-service"), service}};
}

// Items of the library's earlier releases: user and server attributes, the value as text or
// in base64 as the type attribute says.
SecretServiceAttributes earlierAttributes(const QString& account, const QString& service,
                                          const QString& type = {}) {
    SecretServiceAttributes attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                       {QStringLiteral("user"), account},
                                       {QStringLiteral("server"), service}};
    if (!type.isEmpty()) {
        attributes.insert(QStringLiteral("type"), type);
    }
    return attributes;
}

void registerSecretServiceTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<SecretServiceAttributes>();
        qDBusRegisterMetaType<SecretValue>();
    });
}

bool isNoAnswer(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

std::optional<QDBusObjectPath> objectPathIn(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>();
    }
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>());
    }
    return std::nullopt;
}

QList<QDBusObjectPath> objectPathsIn(const QVariant& value) {
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

// Receives a prompt's Completed signal on the worker thread.
class PromptWatcher : public QObject {
    Q_OBJECT
  public:
    std::optional<bool> dismissed;
    QVariant result;

  public slots:
    void completed(bool wasDismissed, const QDBusVariant& value) {
        dismissed = wasDismissed;
        result = value.variant();
        emit finished();
    }

  signals:
    void finished();
};

} // namespace

// The requests of one keychain call, on the worker thread and its own bus connection.
class SecretServiceClient {
  public:
    using KeepAlive = std::function<void(milliseconds)>;
    // Settles the answer of the call being served as yes; false when its caller no longer waits.
    using Commit = std::function<bool()>;

    SecretServiceClient(SecretServiceKeychain::Limits limits, QString busAddress, KeepAlive keepAlive,
                        Commit commit)
        : limits_(limits), busAddress_(std::move(busAddress)), keepAlive_(std::move(keepAlive)),
          commit_(std::move(commit)) {
        static std::atomic<int> connections{0};
        connectionName_ = QStringLiteral("SharedCore.keychain.%1").arg(connections.fetch_add(1));
    }
    ~SecretServiceClient() { disconnect(); }
    SecretServiceClient(const SecretServiceClient&) = delete;
    SecretServiceClient& operator=(const SecretServiceClient&) = delete;

    // The secret goes in as a pending item first, which no read of the pair finds; the save says
    // yes once that item has become the pair's and the caller still waits, and then removes the
    // earlier items. A request the service leaves unanswered may still be carried out once it
    // goes on, but what this connection sends later is carried out after it: so the requests that
    // undo it follow at once, and a save that says no leaves the pair as it was.
    void save(const QByteArray& secret, const QString& account, const QString& service) {
        const auto deliver = qScopeGuard([&] { deliverPosted(); });
        const auto session = begin();
        if (!session) {
            return;
        }
        const auto closeSession = qScopeGuard([&] { end(*session); });
        const auto collection = defaultCollection();
        if (!collection) {
            return;
        }
        // Pending items of saves that stopped short hold a secret that nobody reads.
        const auto leftovers = search(pendingAttributes(account, service));
        if (!leftovers) {
            return;
        }
        for (const QDBusObjectPath& leftover : leftovers->unlocked) {
            deleteItem(leftover);
        }
        // One that the service stores only after this call gave up waiting stays pending.
        const auto item = createItem(*collection, pendingAttributes(account, service), secret, *session);
        if (!item) {
            return;
        }
        // Other items of the pair (another collection's, another tool's, an earlier form)
        // would shadow the new secret; locked ones are left rather than prompted for.
        const auto current = search(itemAttributes(account, service));
        const auto earlier = current ? search(earlierAttributes(account, service)) : std::nullopt;
        if (!earlier || !setAttributes(*item, storedAttributes(account, service)) || !commit_()) {
            discard(*item);
            return;
        }
        for (const QDBusObjectPath& other : current->unlocked + earlier->unlocked) {
            discard(other);
        }
    }

    std::optional<QByteArray> read(const QString& account, const QString& service) {
        const auto session = begin();
        if (!session) {
            return std::nullopt;
        }
        const auto closeSession = qScopeGuard([&] { end(*session); });
        if (auto secret = firstSecret(itemAttributes(account, service), *session)) {
            return secret;
        }
        if (auto secret =
                firstSecret(earlierAttributes(account, service, QStringLiteral("plaintext")), *session)) {
            return secret;
        }
        if (auto secret =
                firstSecret(earlierAttributes(account, service, QStringLiteral("base64")), *session)) {
            auto decoded = QByteArray::fromBase64Encoding(*secret, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                return std::move(decoded.decoded);
            }
        }
        return std::nullopt;
    }

    bool remove(const QString& account, const QString& service) {
        if (!connect()) {
            return false;
        }
        const Found current = search(itemAttributes(account, service)).value_or(Found());
        const Found earlier = search(earlierAttributes(account, service)).value_or(Found());
        const QList<QDBusObjectPath> locked = current.locked + earlier.locked;
        const QList<QDBusObjectPath> all = current.unlocked + earlier.unlocked + locked;
        // A secret that a save left pending goes with the pair, though it never counted as its item.
        for (const QDBusObjectPath& pending :
             search(pendingAttributes(account, service)).value_or(Found()).unlocked) {
            deleteItem(pending);
        }
        if (all.isEmpty() || (!locked.isEmpty() && !unlock(locked))) {
            return false;
        }
        bool removed = true;
        for (const QDBusObjectPath& item : all) {
            removed = deleteItem(item) && removed;
        }
        return removed;
    }

    void disconnect() {
        if (connection_) {
            connection_.reset();
            QDBusConnection::disconnectFromBus(connectionName_);
        }
    }

  private:
    struct Found {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    // Connects when needed (again after the bus went away) and makes sure a secret service
    // runs, letting the bus start one.
    bool connect() {
        unresponsive_ = false;
        if (!connection_ || !connection_->isConnected()) {
            disconnect();
            keepAlive_(limits_.response);
            const QString address =
                busAddress_.isEmpty() ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : busAddress_;
            connection_.emplace(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                                  connectionName_)
                                                  : QDBusConnection::connectToBus(address, connectionName_));
            if (!connection_->isConnected()) {
                disconnect();
                return false;
            }
        }
        const auto owned = busCall("NameHasOwner", {QString::fromLatin1(serviceName)}, limits_.response);
        if (!owned) {
            return false;
        }
        return owned->arguments().value(0).toBool() ||
               busCall("StartServiceByName", {QString::fromLatin1(serviceName), 0U}, activationTimeout)
                   .has_value();
    }

    std::optional<QDBusMessage> busCall(const char* method, const QVariantList& arguments,
                                        milliseconds timeout) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
        message.setArguments(arguments);
        keepAlive_(timeout);
        const QDBusMessage reply = connection_->call(message, QDBus::Block, int(timeout.count()));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return std::nullopt;
        }
        return reply;
    }

    // One request to the secret service, answered within the response limit unless another
    // is given. Once a request goes unanswered, the rest of the call sends nothing more.
    std::optional<QDBusMessage> call(const QString& path, const char* interface, const char* method,
                                     const QVariantList& arguments = {},
                                     std::optional<milliseconds> limit = {}) {
        if (unresponsive_) {
            return std::nullopt;
        }
        keepAlive_(limit.value_or(limits_.response));
        const QDBusMessage reply = send(path, interface, method, arguments, limit.value_or(limits_.response));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            unresponsive_ = unresponsive_ || isNoAnswer(reply);
            return std::nullopt;
        }
        return reply;
    }

    QDBusMessage send(const QString& path, const char* interface, const char* method,
                      const QVariantList& arguments, milliseconds limit) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(serviceName), path, QLatin1String(interface), QLatin1String(method));
        message.setArguments(arguments);
        return connection_->call(message, QDBus::Block, int(limit.count()));
    }

    // Connects and opens a session whose secrets travel as they are (the bus is local).
    std::optional<QDBusObjectPath> begin() {
        if (!connect()) {
            return std::nullopt;
        }
        const auto reply = call(QString::fromLatin1(servicePath), serviceInterface, "OpenSession",
                                {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (!reply) {
            return std::nullopt;
        }
        return objectPathIn(reply->arguments().value(1));
    }

    void end(const QDBusObjectPath& session) {
        call(session.path(), "org.freedesktop.Secret.Session", "Close");
    }

    std::optional<Found> search(const SecretServiceAttributes& attributes) {
        const auto reply = call(QString::fromLatin1(servicePath), serviceInterface, "SearchItems",
                                {QVariant::fromValue(attributes)});
        if (!reply) {
            return std::nullopt;
        }
        return Found{objectPathsIn(reply->arguments().value(0)), objectPathsIn(reply->arguments().value(1))};
    }

    std::optional<QByteArray> firstSecret(const SecretServiceAttributes& attributes,
                                          const QDBusObjectPath& session) {
        const Found found = search(attributes).value_or(Found());
        QDBusObjectPath item;
        if (!found.unlocked.isEmpty()) {
            item = found.unlocked.first();
        } else if (!found.locked.isEmpty() && unlock({found.locked.first()})) {
            item = found.locked.first();
        } else {
            return std::nullopt;
        }
        // The answer carries the secret: a large one takes about as long to come back as it took
        // to store, far longer than an answer may take (its pings would wait behind it too).
        const auto reply =
            call(item.path(), itemInterface, "GetSecret", {QVariant::fromValue(session)}, limits_.write);
        if (!reply) {
            return std::nullopt;
        }
        return qdbus_cast<SecretValue>(reply->arguments().value(0)).value;
    }

    // The collection behind the "default" alias, made (the desktop asks for its password)
    // when there is none, and unlocked.
    std::optional<QDBusObjectPath> defaultCollection() {
        const auto alias = call(QString::fromLatin1(servicePath), serviceInterface, "ReadAlias",
                                {QStringLiteral("default")});
        if (!alias) {
            return std::nullopt;
        }
        auto collection = objectPathIn(alias->arguments().value(0));
        if (!collection) {
            return std::nullopt;
        }
        if (collection->path() == QLatin1String(noPrompt)) {
            const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                                          QStringLiteral("Default keyring")}};
            const auto created = call(QString::fromLatin1(servicePath), serviceInterface, "CreateCollection",
                                      {properties, QStringLiteral("default")});
            if (!created) {
                return std::nullopt;
            }
            collection = objectPathIn(created->arguments().value(0));
            if (collection && collection->path() == QLatin1String(noPrompt)) {
                const auto answer = prompt(objectPathIn(created->arguments().value(1)));
                collection = answer ? objectPathIn(*answer) : std::nullopt;
            }
            return collection && collection->path() != QLatin1String(noPrompt) ? collection : std::nullopt;
        }
        const auto locked = call(collection->path(), "org.freedesktop.DBus.Properties", "Get",
                                 {QString::fromLatin1(collectionInterface), QStringLiteral("Locked")});
        if (!locked) {
            return std::nullopt;
        }
        if (locked->arguments().value(0).value<QDBusVariant>().variant().toBool() && !unlock({*collection})) {
            return std::nullopt;
        }
        return collection;
    }

    std::optional<QDBusObjectPath> createItem(const QDBusObjectPath& collection,
                                              const SecretServiceAttributes& attributes,
                                              const QByteArray& secret, const QDBusObjectPath& session) {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
        const SecretValue value{session, {}, secret, QStringLiteral("text/plain")};
        // Always a new item: one that replaced a pending item of the same attributes would be
        // another save's, which may still make it the pair's or remove it.
        const auto reply = call(collection.path(), collectionInterface, "CreateItem",
                                {properties, QVariant::fromValue(value), false}, limits_.write);
        if (!reply) {
            return std::nullopt;
        }
        auto item = objectPathIn(reply->arguments().value(0));
        if (item && item->path() == QLatin1String(noPrompt)) {
            const auto answer = prompt(objectPathIn(reply->arguments().value(1)));
            item = answer ? objectPathIn(*answer) : std::nullopt;
        }
        return item && item->path() != QLatin1String(noPrompt) ? item : std::nullopt;
    }

    bool deleteItem(const QDBusObjectPath& item) {
        const auto reply = call(item.path(), itemInterface, "Delete", {}, limits_.write);
        return reply && prompt(objectPathIn(reply->arguments().value(0)));
    }

    bool setAttributes(const QDBusObjectPath& item, const SecretServiceAttributes& attributes) {
        return call(item.path(), "org.freedesktop.DBus.Properties", "Set",
                    {QString::fromLatin1(itemInterface), QStringLiteral("Attributes"),
                     QVariant::fromValue(QDBusVariant(QVariant::fromValue(attributes)))},
                    limits_.write)
            .has_value();
    }

    // Removes the item; once the service has left a request unanswered, the removal follows
    // that request without waiting for an answer.
    void discard(const QDBusObjectPath& item) {
        if (unresponsive_) {
            post(item.path(), itemInterface, "Delete");
        } else {
            deleteItem(item);
        }
    }

    // Sends a request that nothing waits for: the service carries it out after what this
    // connection sent before, whenever it goes on.
    void post(const QString& path, const char* interface, const char* method) {
        if (connection_ &&
            connection_->send(QDBusMessage::createMethodCall(
                QString::fromLatin1(serviceName), path, QLatin1String(interface), QLatin1String(method)))) {
            posted_ = true;
        }
    }

    // Makes sure the bus holds what was posted, so that it reaches the service even if this
    // connection ends now: the bus answers a request of its own only after it has taken every
    // earlier message of the connection.
    void deliverPosted() {
        if (posted_) {
            posted_ = false;
            busCall("GetId", {}, limits_.response);
        }
    }

    bool unlock(const QList<QDBusObjectPath>& objects) {
        const auto reply = call(QString::fromLatin1(servicePath), serviceInterface, "Unlock",
                                {QVariant::fromValue(objects)});
        return reply && prompt(objectPathIn(reply->arguments().value(1)));
    }

    // Shows the desktop's prompt and waits for the user's answer: as long as the prompt
    // limit allows and the service keeps answering. Its result, or none when the user
    // dismissed it, the limit passed (the prompt is then dismissed) or the service stalled.
    std::optional<QVariant> prompt(const std::optional<QDBusObjectPath>& path) {
        if (!path) {
            return std::nullopt;
        }
        if (path->path() == QLatin1String(noPrompt)) {
            return QVariant();
        }
        PromptWatcher watcher;
        const QString service = QString::fromLatin1(serviceName);
        const QString interface = QString::fromLatin1(promptInterface);
        const char* slot = SLOT(completed(bool, QDBusVariant));
        if (!connection_->connect(service, path->path(), interface, QStringLiteral("Completed"), &watcher,
                                  slot)) {
            return std::nullopt;
        }
        const auto stopWatching = qScopeGuard([&] {
            connection_->disconnect(service, path->path(), interface, QStringLiteral("Completed"), &watcher,
                                    slot);
        });
        if (!call(path->path(), promptInterface, "Prompt", {QString()})) {
            return std::nullopt;
        }
        const auto deadline = Clock::now() + limits_.prompt;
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
        liveness.setInterval(limits_.response / 2);
        QObject::connect(&liveness, &QTimer::timeout, &loop, [&] {
            if (Clock::now() >= deadline || QThread::currentThread()->isInterruptionRequested()) {
                loop.quit();
                return;
            }
            if (check && !check->isFinished()) {
                return;
            }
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
        if (!watcher.dismissed) {
            loop.exec();
        }
        if (!watcher.dismissed) {
            if (!stalled) {
                call(path->path(), promptInterface, "Dismiss");
            }
            unresponsive_ = unresponsive_ || stalled;
            return std::nullopt;
        }
        if (*watcher.dismissed) {
            return std::nullopt;
        }
        return watcher.result;
    }

    SecretServiceKeychain::Limits limits_;
    QString busAddress_;
    KeepAlive keepAlive_;
    QString connectionName_;
    Commit commit_;
    std::optional<QDBusConnection> connection_;
    bool unresponsive_ = false;
    bool posted_ = false;
};

struct SecretServiceKeychain::Worker {
    struct Request {
        std::function<void(SecretServiceClient&)> job;
        bool done = false;
        bool abandoned = false;
        // The job settled its answer as yes; it stands even if the caller stops waiting later.
        bool committed = false;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Request>> queue;
    std::shared_ptr<Request> current;
    // Until when a caller trusts the worker to finish the request it is on.
    Clock::time_point aliveUntil;
    bool stopping = false;
    std::unique_ptr<QThread> thread;

    void keepAlive(milliseconds duration) {
        std::lock_guard lock(mutex);
        aliveUntil = Clock::now() + duration + watchdogMargin;
    }

    // Whether the current request's caller still waits; from then on its answer is yes.
    bool commit() {
        std::lock_guard lock(mutex);
        if (!current || current->abandoned) {
            return false;
        }
        current->committed = true;
        return true;
    }

    void serve(SecretServiceClient& client) {
        for (;;) {
            std::shared_ptr<Request> request;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                request = std::move(queue.front());
                queue.pop_front();
                if (request->abandoned) {
                    continue;
                }
                current = request;
            }
            request->job(client);
            {
                std::lock_guard lock(mutex);
                request->done = true;
                current.reset();
            }
            changed.notify_all();
        }
    }
};

SecretServiceKeychain::SecretServiceKeychain(Limits limits, QString busAddress, void (*stopWithApplication)())
    : limits_(limits), busAddress_(std::move(busAddress)), stopWithApplication_(stopWithApplication) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    stop();
}

void SecretServiceKeychain::stop() {
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(lifecycle_);
        worker = std::move(worker_);
    }
    if (!worker) {
        return;
    }
    {
        std::lock_guard lock(worker->mutex);
        worker->stopping = true;
    }
    worker->thread->requestInterruption();
    worker->changed.notify_all();
    worker->thread->wait();
}

std::shared_ptr<SecretServiceKeychain::Worker> SecretServiceKeychain::startedWorker() {
    std::lock_guard lock(lifecycle_);
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
        Worker* worker = worker_.get();
        worker->thread.reset(QThread::create([worker, limits = limits_, address = busAddress_] {
            SecretServiceClient client(
                limits, address, [worker](milliseconds duration) { worker->keepAlive(duration); },
                [worker] { return worker->commit(); });
            worker->serve(client);
        }));
        worker->thread->setObjectName(QStringLiteral("SharedCore keychain"));
        worker->thread->start();
        if (stopWithApplication_) {
            qAddPostRoutine(stopWithApplication_);
        }
    }
    return worker_;
}

SecretServiceKeychain::Outcome SecretServiceKeychain::run(std::function<void(SecretServiceClient&)> job) {
    // The bus client needs the application object; without one there is no keychain.
    if (!QCoreApplication::instance()) {
        return {};
    }
    registerSecretServiceTypes();
    const std::shared_ptr<Worker> worker = startedWorker();
    auto request = std::make_shared<Worker::Request>();
    request->job = std::move(job);
    std::unique_lock lock(worker->mutex);
    worker->queue.push_back(request);
    worker->aliveUntil = std::max(worker->aliveUntil, Clock::now() + limits_.response + watchdogMargin);
    worker->changed.notify_all();
    while (!request->done) {
        if (Clock::now() >= worker->aliveUntil) {
            request->abandoned = true;
            return {false, request->committed};
        }
        worker->changed.wait_until(lock, worker->aliveUntil);
    }
    return {true, request->committed};
}

bool SecretServiceKeychain::save(const QByteArray& secret, const QString& account, const QString& service) {
    return run([=](SecretServiceClient& client) { client.save(secret, account, service); }).committed;
}

std::optional<QByteArray> SecretServiceKeychain::read(const QString& account, const QString& service) {
    auto secret = std::make_shared<std::optional<QByteArray>>();
    const bool finished =
        run([=](SecretServiceClient& client) { *secret = client.read(account, service); }).finished;
    return finished ? *secret : std::nullopt;
}

bool SecretServiceKeychain::remove(const QString& account, const QString& service) {
    auto removed = std::make_shared<bool>(false);
    const bool finished =
        run([=](SecretServiceClient& client) { *removed = client.remove(account, service); }).finished;
    return finished && *removed;
}

SecretServiceKeychain& sharedKeychain() {
    static SecretServiceKeychain keychain({milliseconds(StorageManager::keychainResponseTimeoutMs),
                                           milliseconds(StorageManager::keychainWriteTimeoutMs),
                                           milliseconds(StorageManager::keychainPromptTimeoutMs)},
                                          {}, [] { sharedKeychain().stop(); });
    return keychain;
}

} // namespace SharedCore::detail

#include "SecretServiceKeychain.moc"
