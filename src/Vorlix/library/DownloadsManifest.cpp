/*
 * Turns the downloads manifest into a JSON array of objects with id, name, filename and dateAdded,
 * and back. Writing builds the text by hand with fixed indentation and hands it whole to
 * replaceFile. Reading refuses anything that is not a regular file or is over the size limit, then
 * parses it with QJsonDocument. Malformed entries are skipped, each with a numbered problem, and a
 * missing or unreadable date becomes `now`. The file also shortens long track names and clears the
 * staging and temporary files that interrupted saves leave beside the manifest.
 */
#include "Vorlix/library/DownloadsManifest.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "common/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlix {

namespace {

// Stored numbers count seconds from this instant.
const QDateTime& referenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// Bytes at or above 0x80 pass through unescaped, so multi-byte UTF-8 characters are written as
// they are.
bool needsEscape(char byte) {
    return byte == '"' || byte == '\\' || static_cast<unsigned char>(byte) < 0x20;
}

void appendJsonString(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    // Most names need no escape at all.
    if (std::none_of(utf8.cbegin(), utf8.cend(), needsEscape)) {
        out.append(utf8);
        out.append('"');
        return;
    }
    // Common control bytes get their short JSON forms; the default branch covers the rest.
    for (const char byte : utf8) {
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(byte) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(kHex[(byte >> 4) & 0xF]);
                out.append(kHex[byte & 0xF]);
            } else {
                out.append(byte);
            }
        }
    }
    out.append('"');
}

QDateTime dateFromSeconds(double seconds) {
    // Beyond a few thousand years QDateTime has no answer; such a stamp is as good as none.
    static constexpr double kLimitSeconds = 1.0e11;
    // NaN and infinities are rejected before the multiplication.
    if (!std::isfinite(seconds) || std::abs(seconds) > kLimitSeconds) {
        return {};
    }
    // Rounded to whole milliseconds: 1.2345 s gives llround(1234.5), that is 1235 ms.
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

// An internet date-time: full date, "T", full time, an optional fraction, "Z" or a signed offset.
QDateTime parseInternetDateTime(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    if (match.hasCaptured(7)) {
        // The fraction is cut or padded to milliseconds: ".5" gives 500 and ".123456" gives 123.
        milliseconds = match.captured(7).left(3).leftJustified(3, u'0').toInt();
    }
    const QTime time(number(4), number(5), number(6), milliseconds);
    // QDate and QTime validate ranges, so "2-30" in the month and day fields, or a seconds field
    // of 60, is refused.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    int offsetSeconds = 0;
    // Group 8 is "Z"; without it, the regex guarantees that groups 9 to 11 hold the signed offset.
    if (!match.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) {
            return {};
        }
        // "-05:30" gives -(5 * 60 + 30) * 60 = -19800 seconds.
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

QDateTime readDateAdded(const QJsonValue& value, const QDateTime& now) {
    QDateTime date;
    // Numbers count seconds from referenceDate and strings are internet date-times. Any other
    // type, or an invalid result, falls back to `now`, so every decoded entry carries a valid
    // date.
    if (value.isDouble()) {
        date = dateFromSeconds(value.toDouble());
    } else if (value.isString()) {
        date = parseInternetDateTime(value.toString());
    }
    return date.isValid() ? date : now;
}

} // namespace

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool isBareFileName(const QString& name) {
    // Accepts only a single entry name of the folder itself: no empty name, ".", "..", slash or
    // NUL.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

QByteArray encodeDownloadsManifest(const QList<DownloadedTrackInfo>& entries) {
    QByteArray out("[\n");
    out.reserve(entries.size() * 200);
    // The entries of one save carry stamps of the same second: the text is made once.
    qint64 second = 0;
    QString date;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const DownloadedTrackInfo& entry = entries[index];
        const qint64 stamp = entry.dateAdded.isValid() ? entry.dateAdded.toSecsSinceEpoch()
                                                       : std::numeric_limits<qint64>::min();
        if (index == 0 || stamp != second) {
            second = stamp;
            date = entry.dateAdded.toUTC().toString(Qt::ISODate);
        }
        out.append("  {\n    \"id\" : ");
        appendJsonString(out, entry.id);
        out.append(",\n    \"name\" : ");
        appendJsonString(out, entry.name);
        out.append(",\n    \"filename\" : ");
        appendJsonString(out, entry.filename);
        out.append(",\n    \"dateAdded\" : ");
        appendJsonString(out, date);
        // The comma goes only between entries, keeping the array valid JSON.
        out.append(index + 1 < entries.size() ? "\n  },\n" : "\n  }\n");
    }
    if (entries.isEmpty()) {
        // An empty list is written as "[\n\n]".
        out.append('\n');
    }
    out.append(']');
    return out;
}

DownloadsManifestContents decodeDownloadsManifest(const QByteArray& data, const QDateTime& now) {
    DownloadsManifestContents contents;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        contents.error = QStringLiteral("The manifest is not valid JSON (%1 at offset %2).")
                             .arg(parseError.errorString())
                             .arg(parseError.offset);
        return contents;
    }
    if (!document.isArray()) {
        contents.error = QStringLiteral("The manifest is not a JSON array.");
        return contents;
    }
    const QJsonArray array = document.array();
    // Problems number the entries from 1; a bad entry is skipped, not fatal.
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue value = array[index];
        const QString number = QString::number(index + 1);
        if (!value.isObject()) {
            contents.problems << QStringLiteral("Entry %1 of the manifest is not an object.").arg(number);
            continue;
        }
        const QJsonObject object = value.toObject();
        QString missing;
        // Only the first missing or non-text key of an entry is reported.
        for (const char* key : {"id", "name", "filename"}) {
            if (!object.value(QLatin1String(key)).isString()) {
                missing = QLatin1String(key);
                break;
            }
        }
        if (!missing.isEmpty()) {
            contents.problems
                << QStringLiteral("Entry %1 of the manifest has no text \"%2\".").arg(number, missing);
            continue;
        }
        DownloadedTrackInfo entry;
        entry.id = object.value(QLatin1String("id")).toString();
        // Names over the limit are shortened as they are read, so decoded entries stay within
        // kMaxTrackNameCharacters.
        entry.name = shortenedTrackName(object.value(QLatin1String("name")).toString());
        entry.filename = object.value(QLatin1String("filename")).toString();
        if (!isBareFileName(entry.filename)) {
            contents.problems << QStringLiteral(
                                     "Entry %1 of the manifest names a file outside the downloads folder.")
                                     .arg(number);
            continue;
        }
        entry.dateAdded = readDateAdded(object.value(QLatin1String("dateAdded")), now);
        contents.entries << entry;
    }
    return contents;
}

DownloadsManifestContents readDownloadsManifest(const QString& path, const QDateTime& now) {
    DownloadsManifestContents contents;
    QFile file(path);
    // The status check comes first so a named pipe at the manifest path is never opened.
    if (!isRegularFile(path)) {
        contents.error = QStringLiteral("The manifest is not a regular file.");
    } else if (!file.open(QIODevice::ReadOnly)) {
        contents.error = file.errorString();
    } else {
        const QString tooLarge = QStringLiteral("The manifest is larger than %1 MiB.")
                                     .arg(kMaxDownloadsManifestBytes / (1024 * 1024));
        // The size check refuses a file already too large before anything is read.
        if (file.size() > kMaxDownloadsManifestBytes) {
            contents.error = tooLarge;
            return contents;
        }
        // Up to one byte past the limit: a file that grew meanwhile is refused as well.
        const QByteArray data = file.read(kMaxDownloadsManifestBytes + 1);
        if (data.size() > kMaxDownloadsManifestBytes) {
            contents.error = tooLarge;
        } else {
            contents = decodeDownloadsManifest(data, now);
        }
    }
    return contents;
}

QString shortenedTrackName(const QString& name) {
    if (name.size() <= kMaxTrackNameCharacters) {
        return name;
    }
    // The ellipsis takes one unit, so the result is at most the limit long.
    qsizetype keep = kMaxTrackNameCharacters - 1;
    // A high surrogate as the last kept unit would split a pair, so it is dropped too, leaving the
    // result one unit shorter.
    if (name[keep - 1].isHighSurrogate()) {
        --keep;
    }
    return name.left(keep) + QStringLiteral("…");
}

bool saveDownloadsManifest(const QString& path, const QList<DownloadedTrackInfo>& entries,
                           QString* errorText) {
    // Whole or not at all: a disk that is full or a file-size limit leaves the manifest as it was.
    return replaceFile(path, encodeDownloadsManifest(entries), errorText);
}

QString manifestStagingPath(const QString& manifestPath) {
    const QFileInfo manifest(manifestPath);
    // "/d/m.json" gives "/d/.m.json.saving".
    return manifest.dir().filePath(QLatin1Char('.') + manifest.fileName() + QStringLiteral(".saving"));
}

QStringList removeStaleManifestFiles(const QString& manifestPath) {
    const QFileInfo staging(manifestStagingPath(manifestPath));
    // Matches the staging name alone or with a six-character alphanumeric suffix, for example
    // ".m.json.saving.a1B2c3".
    const QRegularExpression leftover(
        QStringLiteral("^%1(\\.[A-Za-z0-9]{6})?$").arg(QRegularExpression::escape(staging.fileName())));
    QStringList names = entryNames(staging.absolutePath());
    names.sort();
    QStringList removed;
    for (const QString& name : std::as_const(names)) {
        // Only names actually removed are reported; held or failed ones are left out.
        if (leftover.match(name).hasMatch() && FileReplacement::removeUnlessHeld(staging.dir().filePath(
                                                   name)) == FileReplacement::Removal::removed) {
            removed << name;
        }
    }
    // The temporaries a replacement writes through, unless a live save still holds one.
    removed << FileReplacement::removeLeftovers(staging.filePath());
    // Temporaries written straight beside the manifest are cleared in the same way.
    removed << FileReplacement::removeLeftovers(manifestPath);
    return removed;
}

} // namespace vorlix
