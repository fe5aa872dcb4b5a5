#include "SharedCore/Storage.h"

#include "SharedCore/ConsoleLine.h"
#include "SharedCore/SecretServiceKeychain.h"
#include "common/SettingsFile.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QStringEncoder>

namespace SharedCore {

namespace {

// The text's UTF-8 bytes; none when it has no exact UTF-8 form (a lone surrogate).
std::optional<QByteArray> utf8Of(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return bytes;
}

// Account and service reach the secret service as D-Bus strings, UTF-8 without NUL: a name with
// a NUL or a lone surrogate would arrive as another name (cut at the NUL, or with a stand-in
// character) and meet that name's item, so such names are refused.
bool keychainNamesUsable(const QString& account, const QString& service) {
    for (const QString& name : {account, service}) {
        const auto bytes = utf8Of(name);
        if (!bytes || bytes->contains('\0')) {
            detail::printConsoleLine("❌ StorageManager: A keychain account or service with a NUL or a lone "
                                     "surrogate was refused");
            return false;
        }
    }
    return true;
}

void printChangeNotSaved(const QString& reason) {
    const QByteArray line =
        "❌ StorageManager: The settings file could not be written; the change was not saved: " +
        reason.simplified().toUtf8();
    detail::printConsoleLine(line.constData());
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

StorageManager::StorageManager() {
    // The host application's own scope, as the platform's standard settings would be.
    defaultsOrganization_ = QCoreApplication::organizationName();
    if (defaultsOrganization_.isEmpty()) {
        defaultsOrganization_ = QStringLiteral("Vorlix");
    }
    defaultsApplication_ = QCoreApplication::applicationName();
}

StorageManager& StorageManager::shared() {
    static StorageManager instance;
    return instance;
}

std::unique_ptr<QSettings> StorageManager::openDefaults() const {
    // A fresh handle per operation: QSettings objects may not be shared across threads, and
    // every operation goes straight to the store.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, defaultsOrganization_,
                                       defaultsApplication_);
}

std::optional<QVariant> StorageManager::storedValue(const QString& key) const {
    if (vorlix::settingsFileKey(key).isEmpty()) {
        return std::nullopt;
    }
    auto settings = openDefaults();
    // A change still on its way to the file is answered as the file will answer it.
    if (auto pending = vorlix::pendingSettingsValue(settings->fileName(), key)) {
        return *pending;
    }
    if (!settings->contains(key)) {
        return std::nullopt;
    }
    return settings->value(key);
}

std::optional<QByteArray> StorageManager::data(const QString& key) const {
    const auto value = storedValue(key);
    if (!value || value->typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value->toByteArray();
}

bool StorageManager::writeDefaults(const QString& key, std::optional<QVariant> value) {
    // Never through a handle on the file itself: QSettings would keep a change it could not
    // write and answer it to every later read of the process. A change the main thread could
    // not write at once is written later; one that fails then is said then.
    const auto outcome = vorlix::writeSettingsFileOrLater(openDefaults()->fileName(), {key, std::move(value)},
                                                          printChangeNotSaved);
    if (outcome.state == vorlix::SettingsWriteState::failed) {
        printChangeNotSaved(outcome.reason);
        return false;
    }
    return true;
}

bool StorageManager::setValue(const QVariant& value, const QString& key) {
    // QSettings drops a value under an empty key without a word, and takes a key of slashes
    // alone for the empty key.
    if (vorlix::settingsFileKey(key).isEmpty()) {
        detail::printConsoleLine("❌ StorageManager: A value under an empty key was not stored");
        return false;
    }
    return writeDefaults(key, value);
}

bool StorageManager::setData(const QByteArray& bytes, const QString& key) {
    return setValue(bytes, key);
}

void StorageManager::set(const QVariant& value, const QString& key) {
    setValue(detail::toSettingsValue(value), key);
}

std::optional<QVariant> StorageManager::get(const QString& key) const {
    const auto stored = storedValue(key);
    if (!stored) {
        return std::nullopt;
    }
    return detail::fromSettingsValue(*stored);
}

void StorageManager::remove(const QString& key) {
    // No key has the empty name, and QSettings would take it (or a key of slashes alone) for
    // every key of the file.
    if (vorlix::settingsFileKey(key).isEmpty()) {
        detail::printConsoleLine("❌ StorageManager: The empty key names no value; nothing was removed");
        return;
    }
    writeDefaults(key, std::nullopt);
}

bool StorageManager::saveToKeychain(const QString& value, const QString& account, const QString& service) {
    if (!keychainNamesUsable(account, service)) {
        return false;
    }
    const auto bytes = utf8Of(value);
    if (!bytes) {
        detail::printConsoleLine(
            "❌ StorageManager: A keychain value with a lone surrogate was refused; it has no UTF-8 form");
        return false;
    }
    if (bytes->size() > keychainValueLimitBytes) {
        detail::printConsoleLine("❌ StorageManager: A keychain value over 32 MiB was refused; larger ones do "
                                 "not come back reliably over D-Bus");
        return false;
    }
    return detail::sharedKeychain().save(*bytes, account, service);
}

std::optional<QString> StorageManager::readFromKeychain(const QString& account, const QString& service) {
    if (!keychainNamesUsable(account, service)) {
        return std::nullopt;
    }
    const auto bytes = detail::sharedKeychain().read(account, service);
    return bytes ? strictUtf8(*bytes) : std::nullopt;
}

bool StorageManager::deleteFromKeychain(const QString& account, const QString& service) {
    return keychainNamesUsable(account, service) && detail::sharedKeychain().remove(account, service);
}

std::unique_ptr<QSettings> StorageManager::sharedDefaults() const {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("group.") + QLatin1String(serviceIdentifier));
    if (settings->status() != QSettings::NoError) {
        return nullptr;
    }
    return settings;
}

} // namespace SharedCore
