#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace vorlix {

// Cuts yt-dlp's standard output, as it arrives in arbitrary chunks, into whole lines. An unfinished
// line waits for the rest of it in the next chunk, so a progress line cut between two reads is
// still read as one line.
class YtDlpLineSplitter {
  public:
    // A line longer than this is no line the desk reads; it is dropped rather than kept growing.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    // The complete lines of the output so far, in order: split at line feeds and carriage returns,
    // empty lines and lines that are not valid UTF-8 left out.
    QStringList feed(const QByteArray& chunk);
    // The line left unfinished when the output ended (empty when there is none); resets the splitter.
    QString finish();

  private:
    QByteArray pending_;
    // The pending line outgrew kMaxLineBytes: drop everything up to its end.
    bool discarding_ = false;
};

// Keeps the end of yt-dlp's error output, however much the tool writes: the last kMaxBytes bytes,
// from the first whole UTF-8 character on, so a cut never spoils the decoding.
class YtDlpErrorTail {
  public:
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    void append(QByteArrayView bytes);
    QByteArray bytes() const;
    void clear();

  private:
    QByteArray kept_;
    bool cut_ = false;
};

// What one output line does to the downloader's progress and status line.
struct YtDlpLineEffect {
    enum Kind { None, Progress, Converting };

    static constexpr double kConvertingProgress = 0.92;

    Kind kind = None;
    double progress = 0.0;
    QString status;
};

// Reads one line of yt-dlp's output: the first number in 0...100 of a line holding "%" is the
// download's percentage; otherwise a line naming a conversion or a destination means the MP3
// conversion has begun. Independent of the locale.
YtDlpLineEffect parseYtDlpLine(const QString& line);

// The message shown for a failed run: the last non-blank line of the error output that mentions
// an error, else its last non-blank line, else "yt-dlp exited with code N".
QString ytDlpFailureMessage(const QString& errorText, int exitStatus);

// yt-dlp's error output as one log line of at most kYtDlpLogLineChars characters: its line breaks
// shown as " | ", and of a longer text only its end, where the tool says what went wrong last.
inline constexpr qsizetype kYtDlpLogLineChars = 4096;
QString ytDlpLogLine(const QString& errorText);

} // namespace vorlix

Q_DECLARE_METATYPE(vorlix::YtDlpLineEffect)
