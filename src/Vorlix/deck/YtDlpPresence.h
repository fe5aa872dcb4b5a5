#pragma once

#include <QObject>
#include <QStringList>

class QFileSystemWatcher;

namespace vorlix {

class VorlixViewModel;

// Whether yt-dlp is installed, as the downloader cards show it. The answer comes from the
// model's one resolver and is kept: it is asked again when the window is activated, when an
// installation or a download ends, and when a folder where yt-dlp is looked for changes, never
// on a repaint.
class YtDlpPresence : public QObject {
    Q_OBJECT

  public:
    // `lookupPaths`: where the model looks for yt-dlp (their folders are watched).
    YtDlpPresence(VorlixViewModel& model, QStringList lookupPaths, QObject* parent = nullptr);

    bool isInstalled() const { return installed_; }
    // Asks the resolver again; emits changed() when the answer differs.
    void refresh();
    // Folders watched now: for each place yt-dlp is looked for, its folder, or the nearest
    // folder above it that exists (so that a folder made later is noticed).
    QStringList watchedFolders() const;

  signals:
    void changed(bool installed);

  private:
    void handleDownloadChange();
    void watchLookupFolders();

    VorlixViewModel& model_;
    QStringList lookupPaths_;
    QFileSystemWatcher* watcher_;
    bool installed_ = false;
    bool sawDownloading_ = false;
    bool sawInstalling_ = false;
};

} // namespace vorlix
