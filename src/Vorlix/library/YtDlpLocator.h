#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace vorlix {

// Whether the path names a regular file (or a link to one) that this user may execute.
bool isExecutableFile(const QString& path);
// The first of the candidates that is an executable file, or an empty text.
QString findExecutableFile(const QStringList& candidates);

// Finds the yt-dlp executable. Every lookup of the desk goes through here, so the download, the
// installed badge and the installer agree on where the tool is.
class YtDlpLocator {
  public:
    // The fixed system places, then ~/.local/bin/yt-dlp where a user-level install lands.
    static QStringList defaultSearchPaths();

    YtDlpLocator() : searchPaths_(defaultSearchPaths()) {}
    explicit YtDlpLocator(QStringList searchPaths) : searchPaths_(std::move(searchPaths)) {}

    const QStringList& searchPaths() const { return searchPaths_; }
    // Looked up afresh at every call; empty when yt-dlp is nowhere on the list.
    QString find() const { return findExecutableFile(searchPaths_); }
    bool isInstalled() const { return !find().isEmpty(); }

  private:
    QStringList searchPaths_;
};

} // namespace vorlix
