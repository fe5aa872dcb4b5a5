#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace SharedCore::test {

// Files under the folder whose bytes contain the needle: a secret must never land in one.
inline QStringList filesContaining(const QString& folder, const QByteArray& needle) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            found << file.fileName();
        }
    }
    return found;
}

inline QString testSettingsFolder() {
    return qEnvironmentVariable("SHAREDCORE_TEST_SETTINGS");
}

} // namespace SharedCore::test
