#pragma once

// Persistent storage of the system-services library: the storage manager (settings and
// keychain), the settings contract with the shared preferences, usage statistics and the
// two persistent data models.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <concepts>
#include <memory>
#include <optional>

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
} // namespace detail

// The one place where small values persist: the host's settings, secrets in the desktop's
// keychain, and the application-group settings scope.
class StorageManager {
  public:
    // Reverse-DNS name of the library: the default keychain service, and with "group."
    // before it the name of the application-group settings scope.
    static constexpr auto serviceIdentifier = "org.vorlix.SharedCore";
    // How long a keychain request may wait for the secret service before it counts as failed.
    static constexpr int keychainTimeoutMs = 20000;

    static StorageManager& shared();

    StorageManager(const StorageManager&) = delete;
    StorageManager& operator=(const StorageManager&) = delete;

    // Stores the value's JSON as bytes under the key; a value that cannot be encoded
    // writes nothing and leaves the earlier value.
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
    // maps of these) stored as they are. The settings file keeps numbers and truth values
    // as text, which QVariant converts back.
    void set(const QVariant& value, const QString& key);
    std::optional<QVariant> get(const QString& key) const;
    void remove(const QString& key);

    // Secrets in the desktop's keychain (Secret Service), never in a plain file. Saving
    // replaces an item of the same account and service in place.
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

    // The bytes stored under the key, or none when absent or not bytes.
    std::optional<QByteArray> data(const QString& key) const;
    void setData(const QByteArray& bytes, const QString& key);
    std::unique_ptr<QSettings> openDefaults() const;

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
    void save() const {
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
        if (const auto encoded = detail::encodeJson(record)) {
            storage.setData(*encoded, T::settingsKey());
        }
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

} // namespace SharedCore
