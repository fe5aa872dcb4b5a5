#include "SharedCore/Storage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace SharedCore {

namespace {

// Runs a keychain job to its end on the calling thread. A job that outlives the timeout
// is left to delete itself when the secret service finally answers.
bool runKeychainJob(QKeychain::Job* job, int timeoutMs) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    job->start();
    if (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        job->setAutoDelete(true);
    }
    return finished;
}

template <typename Job> struct KeychainJob {
    explicit KeychainJob(const QString& service) : job(new Job(service)) {}
    ~KeychainJob() {
        if (!job->autoDelete()) {
            delete job;
        }
    }
    KeychainJob(const KeychainJob&) = delete;
    KeychainJob& operator=(const KeychainJob&) = delete;
    Job* job;
};

bool keychainUsable() {
    // The keychain client needs the application's event loop and its D-Bus connection.
    return QCoreApplication::instance() != nullptr;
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

std::optional<QByteArray> StorageManager::data(const QString& key) const {
    const QVariant value = openDefaults()->value(key);
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

void StorageManager::setData(const QByteArray& bytes, const QString& key) {
    auto settings = openDefaults();
    settings->setValue(key, bytes);
    settings->sync();
}

void StorageManager::set(const QVariant& value, const QString& key) {
    auto settings = openDefaults();
    settings->setValue(key, detail::toSettingsValue(value));
    settings->sync();
}

std::optional<QVariant> StorageManager::get(const QString& key) const {
    auto settings = openDefaults();
    if (!settings->contains(key)) {
        return std::nullopt;
    }
    return detail::fromSettingsValue(settings->value(key));
}

void StorageManager::remove(const QString& key) {
    auto settings = openDefaults();
    settings->remove(key);
    settings->sync();
}

bool StorageManager::saveToKeychain(const QString& value, const QString& account, const QString& service) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder(value);
    if (encoder.hasError() || !keychainUsable()) {
        return false;
    }
    // The secret service replaces an item of the same account and service, so a failed
    // write leaves the earlier secret in place.
    KeychainJob<QKeychain::WritePasswordJob> write(service);
    write.job->setKey(account);
    write.job->setBinaryData(bytes);
    return runKeychainJob(write.job, keychainTimeoutMs) && write.job->error() == QKeychain::NoError;
}

std::optional<QString> StorageManager::readFromKeychain(const QString& account, const QString& service) {
    if (!keychainUsable()) {
        return std::nullopt;
    }
    KeychainJob<QKeychain::ReadPasswordJob> read(service);
    read.job->setKey(account);
    if (!runKeychainJob(read.job, keychainTimeoutMs) || read.job->error() != QKeychain::NoError) {
        return std::nullopt;
    }
    return strictUtf8(read.job->binaryData());
}

bool StorageManager::deleteFromKeychain(const QString& account, const QString& service) {
    if (!keychainUsable()) {
        return false;
    }
    // The secret service reports success for an absent item; deleting nothing is false here.
    {
        KeychainJob<QKeychain::ReadPasswordJob> read(service);
        read.job->setKey(account);
        if (!runKeychainJob(read.job, keychainTimeoutMs) || read.job->error() != QKeychain::NoError) {
            return false;
        }
    }
    KeychainJob<QKeychain::DeletePasswordJob> remove(service);
    remove.job->setKey(account);
    return runKeychainJob(remove.job, keychainTimeoutMs) && remove.job->error() == QKeychain::NoError;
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
