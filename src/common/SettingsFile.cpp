#include "common/SettingsFile.h"

#include "common/FileReplacement.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vorlix {

namespace {

// How long a write waits while another process writes the same file.
constexpr int settingsLockWaitMs = 10000;

// A link chain's end, which need not exist yet; links that go round give up after as many hops
// as the system follows.
QString settingsFileBehindLinks(const QString& path) {
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < 40 && QFileInfo(target).isSymLink(); ++hop) {
        target = QFileInfo(target).symLinkTarget();
    }
    return target;
}

// A new file beside the settings file, of a name no one has used, holding all of the bytes; empty
// on failure. It is a copy to work on, not yet the file: it need not reach the disk.
QString newFileBeside(const QString& target, const QByteArray& contents, QString* errorText) {
    FileReplacement file(target);
    const QString name = file.open() && file.write(contents) ? file.release() : QString();
    if (name.isEmpty()) {
        *errorText = file.errorString();
    }
    return name;
}

// A value as the file keeps it, and reads it back.
QVariant keptInFile(const QVariant& value) {
    if (!settingsFileKeepsAsText(value)) {
        return value;
    }
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList) {
        return value.toString();
    }
    const QStringList texts = value.toStringList();
    if (texts.isEmpty()) {
        return {};
    }
    return texts.size() == 1 ? QVariant(texts.first()) : QVariant(texts);
}

// Whether the value read back is the one that was meant. Values the file keeps with their type
// are compared in their serialised form as well, so that one holding NaN equals itself.
bool readBackAsMeant(const QVariant& meant, const QVariant& read) {
    const QVariant kept = keptInFile(meant);
    if (kept == read || (kept.typeId() == QMetaType::QString && read.typeId() == QMetaType::QStringList &&
                         read.toStringList() == QStringList{kept.toString()})) {
        return true;
    }
    if (kept.typeId() != read.typeId()) {
        return false;
    }
    const auto serialised = [](const QVariant& value) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        return bytes;
    };
    return serialised(kept) == serialised(read);
}

QVariantMap everyValue(const QSettings& settings) {
    QVariantMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

} // namespace

bool settingsFileKeepsAsText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return true;
    default:
        return false;
    }
}

bool writeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change,
                       QString* errorText) {
    QString reason;
    const auto failed = [&](const QString& why) {
        if (errorText != nullptr) {
            *errorText = why;
        }
        return false;
    };
    // One lock file cannot tell two threads of one process apart.
    static std::mutex writers;
    const std::lock_guard oneWriter(writers);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The folder is made on the first write, as QSettings makes it.
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QLockFile lock(absolute + QStringLiteral(".lock"));
    if (!lock.tryLock(settingsLockWaitMs)) {
        return failed(lock.error() == QLockFile::LockFailedError
                          ? QStringLiteral("Another process kept the settings file locked.")
                          : QStringLiteral("The settings file's lock could not be made."));
    }

    const QString target = settingsFileBehindLinks(absolute);
    const QFileInfo targetInfo(target);
    QByteArray current;
    if (targetInfo.exists()) {
        if (!targetInfo.isFile()) {
            return failed(QStringLiteral("The settings file's name is taken by something else."));
        }
        if (!targetInfo.isWritable()) {
            return failed(QStringLiteral("The settings file is read-only."));
        }
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly)) {
            return failed(file.errorString());
        }
        current = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return failed(file.errorString());
        }
    }

    // The names this write leaves are removed however it ends.
    QStringList leftBehind;
    const auto removeLeftBehind = qScopeGuard([&] {
        for (const QString& name : leftBehind) {
            QFile::remove(name);
        }
    });
    // Under the lock no other writer is under way: whatever earlier writes left is a dead
    // writer's, and goes as the copy is made.
    const QString scratch = newFileBeside(target, current, &reason);
    if (scratch.isEmpty()) {
        return failed(reason);
    }
    leftBehind << scratch;
    QVariantMap meant;
    {
        QSettings copy(scratch, QSettings::IniFormat);
        change(copy);
        meant = everyValue(copy);
        copy.sync();
        if (copy.status() == QSettings::AccessError) {
            return failed(QStringLiteral("The new settings could not be written."));
        }
    }

    // Read back under a name QSettings has never seen, so that it comes from the disk; named after
    // the copy, it goes with the copy's leftovers.
    const QString written = scratch + QStringLiteral(".read");
    leftBehind << written;
    if (::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(written).constData()) != 0) {
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    leftBehind.removeOne(scratch);
    {
        const QSettings readBack(written, QSettings::IniFormat);
        const QVariantMap values = everyValue(readBack);
        bool whole = readBack.status() != QSettings::AccessError && values.keys() == meant.keys();
        for (auto it = meant.cbegin(); whole && it != meant.cend(); ++it) {
            whole = readBackAsMeant(it.value(), values.value(it.key()));
        }
        if (!whole) {
            return failed(QStringLiteral("The new settings did not read back whole."));
        }
    }

    // The replacement owns the read-back file now, and removes it if it fails.
    leftBehind.removeOne(written);
    FileReplacement replacement(target);
    if (!replacement.adopt(written) || !replacement.commit()) {
        return failed(replacement.errorString());
    }
    return true;
}

} // namespace vorlix
