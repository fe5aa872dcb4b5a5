#include "common/SettingsFile.h"

#include "common/FileReplacement.h"
#include "common/SettingsFileLock.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vorlix {

namespace {

Q_LOGGING_CATEGORY(vorlixSettingsFile, "vorlix.settings")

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

// Why QSettings wrote the file short or not at all, which it does not say (its QSaveFile may not
// even notice a write cut short): the usual causes are told by what they leave, a file as large
// as the process may write or a disk without a free block. Otherwise `otherwise`.
QString whyCutShort(const QString& written, const QString& otherwise) {
    const QByteArray name = QFile::encodeName(written);
    struct stat status {};
    rlimit limit{};
    if (::stat(name.constData(), &status) == 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(status.st_size) >= limit.rlim_cur) {
        return QString::fromLocal8Bit(std::strerror(EFBIG));
    }
    struct statvfs disk {};
    const QByteArray folder = QFile::encodeName(QFileInfo(written).absolutePath());
    if (::statvfs(folder.constData(), &disk) == 0 && (::geteuid() == 0 ? disk.f_bfree : disk.f_bavail) == 0) {
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    return otherwise;
}

QVariant throughDataStream(const QVariant& value, QDataStream::Version version) {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(version);
        out << value;
    }
    QDataStream in(bytes);
    in.setVersion(version);
    QVariant back;
    in >> back;
    return back;
}

// Whether QSettings writes the value as its plain text, which reads back as a text.
bool writtenAsText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().contains(QChar::Null);
    case QMetaType::QKeySequence:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// One value as QSettings writes it alone or as an item of a list, and reads it back.
QVariant itemReadBack(const QVariant& value) {
    if (writtenAsText(value) || value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return value;
    case QMetaType::QDateTime:
        return throughDataStream(value, QDataStream::Qt_5_6);
    default:
        return throughDataStream(value, QDataStream::Qt_4_0);
    }
}

// Equal, or of one type with the same serialised form, so that a value holding NaN equals itself.
bool sameValue(const QVariant& one, const QVariant& other) {
    if (one == other) {
        return true;
    }
    if (one.typeId() != other.typeId()) {
        return false;
    }
    const auto serialised = [](const QVariant& value) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        return bytes;
    };
    return serialised(one) == serialised(other);
}

QVariantMap everyValue(const QSettings& settings) {
    QVariantMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

// Whether a key reads back as the write meant: a key the change left as it was as the old file
// read, or as QSettings writes that value anew (a list of texts written by hand as "@x, y"
// reads as typed items, which QSettings writes as plain texts); any other as QSettings reads
// back what it wrote.
bool readsBackAsMeant(const QVariantMap& before, const QString& key, const QVariant& meant,
                      const QVariant& read) {
    const auto old = before.constFind(key);
    if (old != before.cend() && sameValue(*old, meant)) {
        return sameValue(*old, read) || sameValue(settingsFileReadBack(*old), read);
    }
    return sameValue(settingsFileReadBack(meant), read);
}

} // namespace

QVariant settingsFileReadBack(const QVariant& value) {
    // A list is written as its items' texts, unless it holds one item: a list of one text is that
    // text, any other list of one is kept whole with its type.
    const bool list = value.typeId() == QMetaType::QStringList ||
                      (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        return itemReadBack(value);
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        return {};
    }
    if (items.size() == 1) {
        return itemReadBack(items.first());
    }
    // An item that is not plain text makes every item read back as a value of its own.
    QVariantList back;
    QStringList texts;
    bool allText = true;
    for (const QVariant& item : items) {
        back << itemReadBack(item);
        texts << back.last().toString();
        allText = allText && writtenAsText(item);
    }
    return allText ? QVariant(texts) : QVariant(back);
}

bool settingsFileKeepsAsText(const QVariant& value) {
    // A text stays a text; any other value written as its text, and any list, loses its type.
    const int type = value.typeId();
    return type == QMetaType::QStringList || type == QMetaType::QVariantList ||
           (writtenAsText(value) && type != QMetaType::QString && type != QMetaType::QKeySequence);
}

bool changeSettingsFileUnderLock(const QString& absolutePath, const std::function<void(QSettings&)>& change,
                                 QString* reason) {
    const auto failed = [&](const QString& why) {
        *reason = why;
        return false;
    };
    const QString target = settingsFileBehindLinks(absolutePath);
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

    // Under the lock no other writer is under way: whatever earlier writes left is a dead
    // writer's.
    const QString folder = QFileInfo(target).absolutePath();
    for (const QString& leftover : FileReplacement::removeLeftovers(target)) {
        qCInfo(vorlixSettingsFile).noquote()
            << QStringLiteral("Removed the leftover of an interrupted settings write: ") +
                   QDir(folder).filePath(leftover);
    }
    // The names this write leaves are removed however it ends.
    QStringList leftBehind;
    const auto removeLeftBehind = qScopeGuard([&] {
        for (const QString& name : leftBehind) {
            QFile::remove(name);
        }
    });
    QString why;
    const QString scratch = newFileBeside(target, current, &why);
    if (scratch.isEmpty()) {
        return failed(why);
    }
    leftBehind << scratch;
    QVariantMap before;
    QVariantMap meant;
    {
        QSettings copy(scratch, QSettings::IniFormat);
        before = everyValue(copy);
        change(copy);
        meant = everyValue(copy);
        copy.sync();
        if (copy.status() == QSettings::AccessError) {
            return failed(whyCutShort(scratch, QStringLiteral("The new settings could not be written.")));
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
            whole = readsBackAsMeant(before, it.key(), it.value(), values.value(it.key()));
        }
        if (!whole) {
            return failed(whyCutShort(written, QStringLiteral("The new settings did not read back whole.")));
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
