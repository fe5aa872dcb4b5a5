#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlix {

// One playable audio file of the library, played and analysed in place.
struct VorlImportedTrack {
    // A new track for the file: a new id, named after the file without its last extension.
    explicit VorlImportedTrack(const QString& filePath);

    QUuid id;
    QString url; // the file's path
    QString name;
    std::optional<QList<float>> waveformData;
    double duration = 0.0;

    bool operator==(const VorlImportedTrack& other) const = default;
};

// The file name of a path without its last extension ("mix.final.wav" -> "mix.final").
QString baseNameWithoutLastExtension(const QString& path);

} // namespace vorlix
