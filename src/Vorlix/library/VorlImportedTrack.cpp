#include "Vorlix/library/VorlImportedTrack.h"

#include <QFileInfo>

namespace vorlix {

QString baseNameWithoutLastExtension(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".hidden") is part of the name, not an extension.
    return dot > 0 ? fileName.left(dot) : fileName;
}

VorlImportedTrack::VorlImportedTrack(const QString& filePath)
    : id(QUuid::createUuid()), url(filePath), name(baseNameWithoutLastExtension(filePath)) {}

} // namespace vorlix
