#pragma once

#include "Vorlix/library/YtDlpLocator.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vorlix {

// How the setup screen finds yt-dlp: first it asks a login shell ("which yt-dlp"), whose
// search path the user's profile sets, then it asks the one resolver about its places. The
// shell's answer counts only when the shell exits 0 and the path it names is an executable
// regular file: a profile that greets the user is no answer, and a profile that never ends
// is given up after `shellTimeoutMs`, the places deciding.
struct SetupDetection {
    static constexpr int defaultShellTimeoutMs = 10000;
    // Enough for any path; the output before it is dropped while the shell runs.
    static constexpr int answerTailBytes = 4096;

    QString shell = QStringLiteral("/bin/bash");
    QStringList shellArguments = {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("which yt-dlp")};
    // The shell's environment: the application's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList searchPaths = ytDlpSearchPaths();
    int shellTimeoutMs = defaultShellTimeoutMs;

    // Where yt-dlp is, or an empty text. Blocks while the shell runs (no longer than the
    // timeout); any thread. Once `stop` is set (from any thread) the shell is ended at once
    // and the answer is empty.
    QString locate(const std::atomic<bool>* stop = nullptr) const;
    bool ytdlpIsInstalled() const { return !locate().isEmpty(); }

    // Runs locate() on a worker thread and hands `answer` whether yt-dlp was found, on the
    // main thread. The function returned, called on the main thread, stops the search: the
    // shell is ended and `answer` never runs.
    std::function<void()> start(std::function<void(bool found)> answer) const;

    // The login shell's answer: the last line it printed, when it exited with status 0 and
    // that line is the absolute path of an executable regular file; otherwise empty.
    static QString shellAnswer(int exitStatus, const QByteArray& output);

  private:
    QString askShell(const std::atomic<bool>* stop) const;
};

} // namespace vorlix
