#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace vorlix {

// Whether the path names a regular file (after following links) that this user may execute:
// the one rule for a yt-dlp that counts, wherever it is looked for.
bool isExecutableFile(const QString& path);
// The same rule for scripts that look for yt-dlp themselves: a shell function, `runnable
// PATH`, that succeeds exactly when isExecutableFile(PATH) is true.
inline const QString runnableShellFunction =
    QStringLiteral("runnable() { [ -f \"$1\" ] && [ -x \"$1\" ]; }\n");
// The first of the candidates that is an executable file, or an empty text.
QString findExecutableFile(const QStringList& candidates);

// Where yt-dlp is looked for, in order: the three fixed system places, ~/.local/bin/yt-dlp (where a
// user-level install lands, ours included), then Homebrew's two Linux prefixes.
QStringList ytDlpSearchPaths(const QString& homeFolder = QDir::homePath());

// The one yt-dlp resolver: the download, the installed badge, the installer's final check and the
// setup screen all ask it, so they agree on where the tool is. The first entry of `searchPaths`
// that is an executable regular file; empty when there is none. Looked up afresh at every call.
QString resolveYtDlp(const QStringList& searchPaths = ytDlpSearchPaths());

} // namespace vorlix
