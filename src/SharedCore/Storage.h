#pragma once

// Persistent storage of the system-services library: the storage manager (settings and
// keychain), the settings contract with the shared preferences, usage statistics and the
// two persistent data models.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;

namespace SharedCore {

// A type with a JSON form: encodes itself and decodes a whole value, or gives none.
template <typename T>
concept JsonCodable = requires(const T& value, const QJsonValue& json) {
    { value.toJson() } -> std::convertible_to<QJsonValue>;
    { T::fromJson(json) } -> std::same_as<std::optional<T>>;
};

namespace detail {
// Compact UTF-8 JSON of a value, or none when it holds something JSON cannot carry (a
// non-finite number).
std::optional<QByteArray> encodeJson(const QJsonValue& value);
// The value of a JSON text (any top-level value), or none when the text is not JSON.
std::optional<QJsonValue> decodeJson(const QByteArray& bytes);
// Dates in JSON are seconds since 2001-01-01 00:00:00 UTC, kept to the millisecond.
double secondsSinceReferenceDate(const QDateTime& moment);
// None for a number that names no representable moment.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);
// A plain value as the settings file keeps it with its type (numbers, truth values and lists
// travel wrapped in a map, which the file stores whole), and the value back from that form.
// Values stored bare by earlier versions read as they are.
QVariant toSettingsValue(const QVariant& value);
QVariant fromSettingsValue(const QVariant& stored);
} // namespace detail

// The one place where small values persist: the host's settings, secrets in the desktop's
// keychain, and the application-group settings scope. Every change of the host's settings
// goes to their file at once; a file that cannot be written keeps what it held, and the
// console says so. On the main thread a change never waits long for another writer of the file
// (another process, a worker of the host): one that cannot be written within a quarter second
// is written soon after, off the main thread, within ten seconds (at the application's end
// within a quarter second more, which the end waits for), and is read back meanwhile; one that
// fails then is taken back and said as any failed save is.
class StorageManager {
  public:
    // Reverse-DNS name of the library: the default keychain service, and with "group."
    // before it the name of the application-group settings scope.
    static constexpr auto serviceIdentifier = "org.vorlix.SharedCore";
    // How long the secret service may take to answer one request before the keychain call
    // fails: a stalled service is told within about this.
    static constexpr int keychainResponseTimeoutMs = 1000;
    // How long it may take to store a change to its keyring on disk, which a busy disk slows,
    // and to hand a secret back, which for a large one takes about as long.
    static constexpr int keychainWriteTimeoutMs = 5000;
    // The largest secret. The bus library stops reading a connection while it holds 63 MiB of
    // received messages, for good in this client, so a secret read back near that size cuts the
    // process off the keychain (measured: one 256 bytes under 63 MiB came back, one 128 bytes
    // under did not). Half of it leaves room for the base64 form of earlier releases, a third
    // larger, and for a save that replaces one large secret with another: it reads the earlier
    // one back, to put it back should the service stall, and the service writes its whole keyring
    // for the change, each within the write limit.
    static constexpr qsizetype keychainValueLimitBytes = qsizetype(32) * 1024 * 1024;
    // How long a keychain call waits for the user at the desktop's prompt (a new keyring's
    // password, an unlock) while the service keeps answering; the prompt is then dismissed.
    static constexpr int keychainPromptTimeoutMs = 60000;

    static StorageManager& shared();

    StorageManager(const StorageManager&) = delete;
    StorageManager& operator=(const StorageManager&) = delete;

    // Stores the value's JSON as bytes under the key; a value that cannot be encoded
    // writes nothing and leaves the earlier value. An empty key stores nothing, as with plain
    // values.
    template <JsonCodable T> void set(const T& value, const QString& key) {
        if (auto bytes = detail::encodeJson(value.toJson())) {
            setData(*bytes, key);
        }
    }
    // Decodes the bytes under the key; none when absent, not bytes or not a T.
    template <JsonCodable T> std::optional<T> get(const QString& key) const {
        const auto bytes = data(key);
        if (!bytes) {
            return std::nullopt;
        }
        const auto json = detail::decodeJson(*bytes);
        return json ? T::fromJson(*json) : std::nullopt;
    }

    // Plain values (text, numbers, truth values, dates, bytes, and lists and text-keyed
    // maps of these), read back with the type they were stored with, also after a restart.
    // A value under an empty key (or one of slashes alone, which the settings file takes for
    // the empty key) is not stored, with a line on the console.
    void set(const QVariant& value, const QString& key);
    std::optional<QVariant> get(const QString& key) const;
    // The empty key (or one of slashes alone) names no value: removing it changes nothing, with
    // a line on the console.
    void remove(const QString& key);

    // Secrets in the desktop's keychain (Secret Service), never in a plain file: generic
    // passwords whose value is the secret's UTF-8 bytes, identified by the account and service
    // attributes. Saving changes the item of the same account and service in place, so that a
    // read in another process meanwhile finds the earlier secret or the new one. Each call blocks
    // its caller without running its event loop, for as long as the limits above allow. An
    // account or service with a NUL or a lone surrogate (no exact UTF-8 form) is refused, and so
    // is a value with a lone surrogate or of more UTF-8 bytes than the limit above; every call
    // that fails (not a read or a removal that finds no item) says why in a line on the console.
    bool saveToKeychain(const QString& value, const QString& account,
                        const QString& service = QString::fromLatin1(serviceIdentifier));
    std::optional<QString> readFromKeychain(const QString& account,
                                            const QString& service = QString::fromLatin1(serviceIdentifier));
    // False when no such item existed or it could not be deleted.
    bool deleteFromKeychain(const QString& account,
                            const QString& service = QString::fromLatin1(serviceIdentifier));

    // A new handle onto the application-group scope at each call; none when it cannot be used.
    std::unique_ptr<QSettings> sharedDefaults() const;

  private:
    StorageManager();

    // What is stored under the key as the file keeps it, changes still on their way included;
    // none when absent.
    std::optional<QVariant> storedValue(const QString& key) const;
    // The bytes stored under the key, or none when absent or not bytes.
    std::optional<QByteArray> data(const QString& key) const;
    // Whether the value was stored (or is on its way).
    bool setData(const QByteArray& bytes, const QString& key);
    bool setValue(const QVariant& value, const QString& key);
    std::unique_ptr<QSettings> openDefaults() const;
    // Stores the value under the key (none: removes the key) and writes the host's settings file
    // at once, or, from the main thread when another writer has the file, soon after. A file that
    // cannot be written takes nothing, keeps what it held and is reported on the console with the
    // reason. False when the change failed at once.
    bool writeDefaults(const QString& key, std::optional<QVariant> value);

    // The host application's settings scope, fetched once.
    QString defaultsOrganization_;
    QString defaultsApplication_;

    template <typename T> friend struct AppSettings;
};

// A settings value that persists itself as JSON under its own key. A conforming type
// derives from AppSettings<Itself> and provides settingsKey(), defaultSettings(),
// toJson() and fromJson(json, fallback), the latter taking each member it can read from
// the stored record and the fallback's value for the rest.
template <typename T> struct AppSettings {
    // The stored value, with defaults only where the stored record lacks a usable member.
    static T load() {
        const auto bytes = StorageManager::shared().data(T::settingsKey());
        const auto json = bytes ? detail::decodeJson(*bytes) : std::nullopt;
        if (!json) {
            return T::defaultSettings();
        }
        return T::fromJson(*json, T::defaultSettings());
    }
    // Writes the value's members into the stored record, keeping members of other names.
    // Whether the record was stored (or is on its way); a failure is reported on the console.
    bool save() const {
        const T& self = static_cast<const T&>(*this);
        QJsonObject record;
        auto& storage = StorageManager::shared();
        if (const auto bytes = storage.data(T::settingsKey())) {
            if (const auto json = detail::decodeJson(*bytes); json && json->isObject()) {
                record = json->toObject();
            }
        }
        const QJsonObject members = self.toJson().toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            record.insert(it.key(), it.value());
        }
        const auto encoded = detail::encodeJson(record);
        return encoded && storage.setData(*encoded, T::settingsKey());
    }
};

// General application preferences shared by host applications and their settings form.
struct AppPreferences : AppSettings<AppPreferences> {
    enum class Theme { light, dark, system };

    // Exact, case-sensitive match of "light", "dark" or "system".
    static std::optional<Theme> themeFromRawValue(const QString& rawValue);
    static QString rawValue(Theme theme);

    AppPreferences(bool launchAtLogin = false, bool showMenuBarIcon = true,
                   QMap<QString, QString> keyboardShortcuts = {}, Theme theme = Theme::system,
                   bool reduceMotion = false, bool reduceTransparency = false);

    static QString settingsKey();
    static AppPreferences defaultSettings();

    // All six members, defaults included.
    QJsonValue toJson() const;
    // The whole record: none unless all six members are present with their types.
    static std::optional<AppPreferences> fromJson(const QJsonValue& json);
    // Each member that is present with its type, the fallback's value for the rest; the
    // fallback alone when the JSON is not an object.
    static AppPreferences fromJson(const QJsonValue& json, const AppPreferences& fallback);

    bool launchAtLogin;
    bool showMenuBarIcon;
    QMap<QString, QString> keyboardShortcuts;
    Theme theme;
    bool reduceMotion;
    bool reduceTransparency;
};

// How an application is used: launches, when first and last, total time and uses per feature.
struct UsageStats {
    UsageStats(qint64 launchCount = 0, std::optional<QDateTime> firstLaunchDate = std::nullopt,
               std::optional<QDateTime> lastLaunchDate = std::nullopt, double totalUsageTime = 0.0,
               QMap<QString, qint64> featureUsage = {});

    // Counts a launch now; the first launch date is set once, to the same moment as the last.
    void recordLaunch();
    void recordLaunch(const QDateTime& now);
    // Counts one use of the feature (exact name; the empty name is a name too).
    void recordFeature(const QString& name);

    // Dates only when set; counts and the total always.
    QJsonValue toJson() const;
    // None when a required member is missing or of the wrong type, or a count is not an integer.
    static std::optional<UsageStats> fromJson(const QJsonValue& json);

    qint64 launchCount;
    std::optional<QDateTime> firstLaunchDate;
    std::optional<QDateTime> lastLaunchDate;
    double totalUsageTime;
    QMap<QString, qint64> featureUsage;
};

// Persistent data models: value storage with identity and change signals per field, kept in
// an SQLite database through ModelStore.

// Identity of a model object: its entity and row in a store once saved, a temporary
// identifier before.
struct PersistentIdentifier {
    QString storeIdentifier;
    QString entityName;
    qint64 primaryKey = 0;
    QUuid temporaryIdentifier;

    bool isTemporary() const { return primaryKey == 0; }
    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

// The column type of a field as a store keeps it.
enum class PropertyType { text, optionalText, dateTime, boolean, doubleValue, integer64 };

// One field of a model's schema: its name, the property that reads it, its type; the models
// declare no defaults and no extra metadata.
struct PropertyMetadata {
    QString name;
    QByteArray keyPath;
    PropertyType type;
    std::optional<QVariant> defaultValue;
    QVariantMap metadata;
};

class BackingData;

namespace detail {
// The objects of one store with something to write at its next save (an insert, changed
// fields, a deletion), each once, in the order they came to have it.
struct PendingWrites {
    std::vector<std::shared_ptr<BackingData>> objects;
};
} // namespace detail

// The values of one model object, and what a store must still write of them. Always owned
// through a shared pointer (the model objects and the stores share it).
class BackingData : public std::enable_shared_from_this<BackingData> {
  public:
    enum class State { unsaved, pendingInsert, saved, pendingDelete, deleted };

    explicit BackingData(QString entityName);

    const QString& entityName() const { return entityName_; }
    QVariant value(const QString& key) const { return values_.value(key); }
    // Stores the value and marks the field as changed for the next save; a saved object
    // joins its store's pending writes with its first change.
    void setValue(const QString& key, const QVariant& value);
    PersistentIdentifier identifier() const;

  private:
    friend class ModelStore;
    // Joins the pending writes of the object's store, once until its next save.
    void joinPendingWrites();

    QString entityName_;
    QVariantMap values_;
    QSet<QString> changedKeys_;
    State state_ = State::unsaved;
    QString storeIdentifier_;
    qint64 primaryKey_ = 0;
    QUuid temporaryIdentifier_ = QUuid::createUuid();
    // The pending writes of the open store this object belongs to, and whether it is among them.
    std::weak_ptr<detail::PendingWrites> pendingWrites_;
    bool pending_ = false;
};

// Base of the model classes: holds the backing data and announces each write of a field
// with that field's change signal.
class PersistentModel : public QObject {
    Q_OBJECT
  public:
    PersistentIdentifier id() const { return backingData_->identifier(); }
    const std::shared_ptr<BackingData>& persistentBackingData() const { return backingData_; }
    void setPersistentBackingData(std::shared_ptr<BackingData> backingData);
    const QString& entityName() const { return backingData_->entityName(); }

  protected:
    PersistentModel(const QString& entityName, QObject* parent);
    QVariant getValue(const QString& key) const { return backingData_->value(key); }
    // Writes without announcing: the first writes of a constructor.
    void initialiseValue(const QString& key, const QVariant& value) { backingData_->setValue(key, value); }
    // Stores the value, then emits the field's change signal.
    template <typename Model>
    void withMutation(const QString& key, const QVariant& value, void (Model::*changed)()) {
        backingData_->setValue(key, value);
        (static_cast<Model*>(this)->*changed)();
    }

  private:
    std::shared_ptr<BackingData> backingData_;
};

// One clipboard entry: its text, when it was taken, the application it came from, pinned.
class ClipboardItem : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp WRITE setTimestamp NOTIFY timestampChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
  public:
    static constexpr auto entity = "ClipboardItem";

    // A new entry taken now, not pinned, in no store yet.
    ClipboardItem(const QString& content, const std::optional<QString>& appSource, QObject* parent = nullptr);
    // An entry whose values live in the given backing data (an object read from a store).
    explicit ClipboardItem(std::shared_ptr<BackingData> backingData, QObject* parent = nullptr);

    static const QList<PropertyMetadata>& schemaMetadata();

    QString content() const;
    void setContent(const QString& content);
    QDateTime timestamp() const;
    void setTimestamp(const QDateTime& timestamp);
    std::optional<QString> appSource() const;
    void setAppSource(const std::optional<QString>& appSource);
    bool isPinned() const;
    void setIsPinned(bool isPinned);

  signals:
    void contentChanged();
    void timestampChanged();
    void appSourceChanged();
    void isPinnedChanged();
};

// One record of input activity for a day: mouse travel, keystrokes and active time.
class DailyActivity : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(double mouseDistance READ mouseDistance WRITE setMouseDistance NOTIFY mouseDistanceChanged)
    Q_PROPERTY(qint64 keystrokes READ keystrokes WRITE setKeystrokes NOTIFY keystrokesChanged)
    Q_PROPERTY(double activeTime READ activeTime WRITE setActiveTime NOTIFY activeTimeChanged)
  public:
    static constexpr auto entity = "DailyActivity";

    // A record for the moment given (stored as it is, not cut to a day), counters at 0.
    explicit DailyActivity(const QDateTime& date = QDateTime::currentDateTimeUtc(),
                           QObject* parent = nullptr);
    explicit DailyActivity(std::shared_ptr<BackingData> backingData, QObject* parent = nullptr);

    static const QList<PropertyMetadata>& schemaMetadata();

    QDateTime date() const;
    void setDate(const QDateTime& date);
    double mouseDistance() const;
    void setMouseDistance(double mouseDistance);
    qint64 keystrokes() const;
    void setKeystrokes(qint64 keystrokes);
    double activeTime() const;
    void setActiveTime(double activeTime);

  signals:
    void dateChanged();
    void mouseDistanceChanged();
    void keystrokesChanged();
    void activeTimeChanged();
};

// An SQLite database holding model objects, one table per entity. Objects are inserted,
// changed and removed in memory and written together by save(); every statement is
// prepared, and dates are kept as milliseconds since the Unix epoch (UTC). A store is used
// from the thread that opened it; several processes may open one file at once (the file
// keeps a write-ahead log, so readers never wait for a writer).
class ModelStore {
  public:
    // How long a statement waits for another process's write to end before the file counts
    // as busy, and how often a busy save is tried in all.
    static constexpr int busyTimeoutMs = 5000;
    static constexpr int busyAttempts = 3;

    struct Entity {
        QString name;
        QList<PropertyMetadata> properties;
    };
    static Entity clipboardItemEntity() { return {ClipboardItem::entity, ClipboardItem::schemaMetadata()}; }
    static Entity dailyActivityEntity() { return {DailyActivity::entity, DailyActivity::schemaMetadata()}; }

    // Opens or creates the database with a table for each entity; none with an error text
    // when the file cannot be opened, is damaged (it is then left exactly as it was) or an
    // existing table lacks a column.
    static std::unique_ptr<ModelStore> open(const QString& path, const QList<Entity>& entities,
                                            QString* errorText = nullptr);
    ~ModelStore();
    ModelStore(const ModelStore&) = delete;
    ModelStore& operator=(const ModelStore&) = delete;

    QString identifier() const { return path_; }
    QString lastError() const { return lastError_; }

    // Queues the object for the next save; false when its entity is not in this store or
    // it already belongs to a store.
    bool insert(PersistentModel& object);
    // Queues the object's row for deletion (or drops a queued insert).
    bool remove(PersistentModel& object);
    // Writes queued inserts, changed fields and deletions in one transaction, tried again
    // while another process keeps the file busy. On failure nothing is written, the queue
    // stays and lastError() tells why.
    bool save();
    // Every stored object of the model's entity, oldest first.
    template <typename Model> std::vector<std::unique_ptr<Model>> fetchAll() {
        std::vector<std::unique_ptr<Model>> objects;
        for (auto& backingData : fetchBackingData(QString::fromLatin1(Model::entity))) {
            objects.push_back(std::make_unique<Model>(std::move(backingData)));
        }
        return objects;
    }

  private:
    ModelStore(QString path, QString connectionName, QList<Entity> entities);
    // One try of open(); `busy` says whether it failed because another process kept the file busy.
    static std::unique_ptr<ModelStore> openOnce(const QString& path, const QList<Entity>& entities,
                                                QString* errorText, bool* busy);
    const Entity* entityNamed(const QString& name) const;
    std::vector<std::shared_ptr<BackingData>> fetchBackingData(const QString& entityName);
    std::optional<QSqlError> writeInTransaction(std::vector<std::pair<BackingData*, qint64>>& insertedKeys);
    std::optional<QSqlError> writePending(std::vector<std::pair<BackingData*, qint64>>& insertedKeys);

    QString path_;
    QString connectionName_;
    QList<Entity> entities_;
    // What the next save writes: a save costs what changed, not what the store has seen.
    std::shared_ptr<detail::PendingWrites> pendingWrites_ = std::make_shared<detail::PendingWrites>();
    // Saved rows in memory by entity and key, so that a fetch meets each row once.
    QHash<QString, QHash<qint64, std::shared_ptr<BackingData>>> rows_;
    QString lastError_;
};

} // namespace SharedCore
