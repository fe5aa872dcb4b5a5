/*
 * Turns yt-dlp's raw output into data for the interface. YtDlpLineSplitter cuts byte chunks into
 * lines, carrying a partial line across feed() calls and dropping lines that are too long or not
 * UTF-8. parseYtDlpLine() maps a line to a progress or converting effect. YtDlpErrorTail keeps the
 * last kMaxBytes of error output. ytDlpFailureMessage() and ytDlpLogLine() reduce that text to a
 * user message and a one-line log entry.
 */
#include "Vorlix/library/YtDlpOutput.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <optional>

namespace vorlix {

namespace {

// Decoding is stateless and covers the whole line, so an invalid or truncated sequence sets
// hasError() and the line is rejected rather than shown with replacement characters.
std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

bool isLineBreak(char byte) {
    return byte == '\n' || byte == '\r';
}

// Spaces and tabs: the separators between the pieces of a progress line (line breaks are not).
bool isHorizontalSpace(QChar character) {
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView piece, QStringView characters) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && characters.contains(piece[begin])) {
        ++begin;
    }
    while (end > begin && characters.contains(piece[end - 1])) {
        --end;
    }
    return piece.sliced(begin, end - begin);
}

// A plain decimal number with an optional sign, fraction and exponent, read the same way in every
// locale. Other forms (hexadecimal, "nan", "inf") are no percentage.
std::optional<double> parseNumber(QStringView text) {
    // Only digits, '.', 'e', 'E', '+' and '-' pass, so "nan", "inf" and "0x10" fail before
    // from_chars runs. "+12.5" is read as "12.5", while a bare "+" and "+-3" are refused.
    if (text.isEmpty() || text.size() > 64) {
        return std::nullopt;
    }
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const bool allowed = (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'e' || unit == u'E' ||
                             unit == u'+' || unit == u'-';
        if (!allowed) {
            return std::nullopt;
        }
        ascii.append(static_cast<char>(unit));
    }
    const char* begin = ascii.constData();
    const char* end = begin + ascii.size();
    // from_chars takes no leading plus sign.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    // The whole text must be consumed: "1e" stops after "1" and is refused.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// The chunk "ab\ncd" yields "ab" and keeps "cd" for the next call. A "\r\n" leaves an empty piece
// between the two breaks, which is skipped. Once the carried bytes exceed kMaxLineBytes they are
// cleared, and discarding_ swallows the rest of that line up to its next break.
QStringList YtDlpLineSplitter::feed(const QByteArray& chunk) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype index = 0; index < chunk.size(); ++index) {
        if (!isLineBreak(chunk[index])) {
            continue;
        }
        const QByteArrayView piece(chunk.constData() + start, index - start);
        if (discarding_) {
            discarding_ = false;
        } else {
            pending_.append(piece);
            if (!pending_.isEmpty() && pending_.size() <= kMaxLineBytes) {
                if (auto line = decodeUtf8(pending_)) {
                    lines << *line;
                }
            }
        }
        pending_.clear();
        start = index + 1;
    }
    if (!discarding_) {
        pending_.append(chunk.constData() + start, chunk.size() - start);
        if (pending_.size() > kMaxLineBytes) {
            pending_.clear();
            discarding_ = true;
        }
    }
    return lines;
}

// A final line without a break comes back empty if it was overlong or not UTF-8. The splitter is
// reset either way, ready for reuse.
QString YtDlpLineSplitter::finish() {
    QString line;
    if (!discarding_ && !pending_.isEmpty()) {
        line = decodeUtf8(pending_).value_or(QString());
    }
    pending_.clear();
    discarding_ = false;
    return line;
}

// A chunk of at least kMaxBytes replaces everything with its own last kMaxBytes. cut_ is set if
// bytes were lost from the chunk or from what was kept, so a chunk of exactly kMaxBytes arriving
// into an empty tail leaves it false.
void YtDlpErrorTail::append(QByteArrayView bytes) {
    if (bytes.size() >= kMaxBytes) {
        cut_ = cut_ || bytes.size() > kMaxBytes || !kept_.isEmpty();
        kept_ = bytes.last(kMaxBytes).toByteArray();
        return;
    }
    kept_.append(bytes);
    if (kept_.size() > kMaxBytes) {
        kept_.remove(0, kept_.size() - kMaxBytes);
        cut_ = true;
    }
}

// After a cut, up to three leading bytes of the form 10xxxxxx are skipped, so the text starts at a
// character boundary.
QByteArray YtDlpErrorTail::bytes() const {
    qsizetype start = 0;
    // A UTF-8 character has at most three continuation bytes after its first.
    while (cut_ && start < 3 && start < kept_.size() &&
           (static_cast<unsigned char>(kept_[start]) & 0xC0) == 0x80) {
        ++start;
    }
    return kept_.sliced(start);
}

void YtDlpErrorTail::clear() {
    kept_.clear();
    cut_ = false;
}

// Only lines containing '%' are scanned. The first space-separated piece that, stripped of '%',
// spaces and tabs, is a number from 0 to 100 wins. "45.6%" gives progress 0.456 × 0.7 + 0.2 =
// 0.5192 and the status "Downloading: 45%". A '%' line without such a number has no effect, even
// if it mentions converting.
YtDlpLineEffect parseYtDlpLine(const QString& line) {
    YtDlpLineEffect effect;
    if (line.contains(u'%')) {
        static constexpr QStringView kTrimmed = u"% \t";
        qsizetype start = 0;
        for (qsizetype index = 0; index <= line.size(); ++index) {
            if (index < line.size() && !isHorizontalSpace(line[index])) {
                continue;
            }
            const QStringView piece = QStringView(line).sliced(start, index - start);
            start = index + 1;
            const std::optional<double> number = parseNumber(trimmed(piece, kTrimmed));
            if (!number || !(*number >= 0.0 && *number <= 100.0)) {
                continue;
            }
            effect.kind = YtDlpLineEffect::Progress;
            effect.progress = (*number / 100.0) * 0.7 + 0.2;
            effect.status =
                QStringLiteral("⬇️ Downloading: %1%").arg(static_cast<int>(std::trunc(*number)));
            return effect;
        }
        return effect;
    }
    const QString lower = line.toLower();
    if (lower.contains(QLatin1String("converting")) || lower.contains(QLatin1String("destination"))) {
        effect.kind = YtDlpLineEffect::Converting;
        effect.progress = YtDlpLineEffect::kConvertingProgress;
        effect.status = QStringLiteral("🎵 Converting to MP3...");
    }
    return effect;
}

// The last non-blank line containing "error" in any case comes first, then the last non-blank
// line, then the exit code, as in "yt-dlp exited with code 2" for empty text.
QString ytDlpFailureMessage(const QString& errorText, int exitStatus) {
    static constexpr QStringView kBlank = u" \t";
    QString lastLine;
    QString lastErrorLine;
    for (const QString& piece : errorText.split(u'\n')) {
        if (trimmed(piece, kBlank).isEmpty()) {
            continue;
        }
        lastLine = piece;
        if (piece.toLower().contains(QLatin1String("error"))) {
            lastErrorLine = piece;
        }
    }
    if (!lastErrorLine.isEmpty()) {
        return lastErrorLine;
    }
    if (!lastLine.isEmpty()) {
        return lastLine;
    }
    return QStringLiteral("yt-dlp exited with code %1").arg(exitStatus);
}

// "\r\n" is replaced before the lone breaks, so it gives one " | " rather than two. Past
// kYtDlpLogLineChars only the end is kept, after "…", and a start on a low surrogate moves one
// ahead so no half pair leads.
QString ytDlpLogLine(const QString& errorText) {
    QString line = errorText.trimmed();
    line.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    line.replace(u'\n', QLatin1String(" | "));
    line.replace(u'\r', QLatin1String(" | "));
    if (line.size() > kYtDlpLogLineChars) {
        qsizetype start = line.size() - kYtDlpLogLineChars;
        if (line[start].isLowSurrogate()) {
            ++start;
        }
        line = QStringLiteral("…") + line.sliced(start);
    }
    return line;
}

} // namespace vorlix
