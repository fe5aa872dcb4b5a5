/*
 * Caches the model's answer to whether yt-dlp is installed and asks again on two triggers: a
 * change in a watched folder, or the end of a download or installation seen through the model's
 * downloadChanged signal. For each lookup path the watcher covers its folder, or the nearest
 * existing folder above it. The watch list is brought up to date after every folder change, so a
 * folder made later gets watched directly. changed() is emitted only when the answer flips.
 */
#include "Vorlix/deck/YtDlpPresence.h"

#include "Vorlix/model/VorlixViewModel.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <utility>

namespace vorlix {

YtDlpPresence::YtDlpPresence(VorlixViewModel& model, QStringList lookupPaths, QObject* parent)
    : QObject(parent), model_(model), lookupPaths_(std::move(lookupPaths)),
      watcher_(new QFileSystemWatcher(this)), installed_(model.checkYTDLPIsInstalled()),
      sawDownloading_(model.isDownloading), sawInstalling_(model.isInstallingYTDLP) {
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A folder made or removed on the way changes which folders to watch.
        watchLookupFolders();
        refresh();
    });
    connect(&model, &VorlixViewModel::downloadChanged, this, &YtDlpPresence::handleDownloadChange);
    watchLookupFolders();
}

void YtDlpPresence::refresh() {
    const bool installed = model_.checkYTDLPIsInstalled();
    if (installed != installed_) {
        installed_ = installed;
        emit changed(installed);
    }
}

QStringList YtDlpPresence::watchedFolders() const {
    return watcher_->directories();
}

void YtDlpPresence::handleDownloadChange() {
    const bool downloading = model_.isDownloading;
    const bool installing = model_.isInstallingYTDLP;
    // Only a true-to-false edge of either flag counts: isDownloading going from true to false
    // gives one refresh, while a change that leaves both flags false gives none.
    const bool ended = (sawDownloading_ && !downloading) || (sawInstalling_ && !installing);
    sawDownloading_ = downloading;
    sawInstalling_ = installing;
    if (ended) {
        refresh();
    }
}

void YtDlpPresence::watchLookupFolders() {
    QStringList folders;
    for (const QString& place : lookupPaths_) {
        QString folder = QFileInfo(place).absolutePath();
        // Climbs to the nearest existing folder and stops at the root, where absolutePath returns
        // the same string: for "/opt/x/bin/yt-dlp" with only /opt existing, this gives "/opt".
        while (!QFileInfo(folder).isDir()) {
            const QString up = QFileInfo(folder).absolutePath();
            if (up == folder) {
                break;
            }
            folder = up;
        }
        // Skipped when not even the top folder exists; two lookup paths in one folder add it once.
        if (QFileInfo(folder).isDir() && !folders.contains(folder)) {
            folders << folder;
        }
    }
    // Compared with what is watched now, so only folders that leave or arrive touch the watcher
    // and unchanged ones are left as they are.
    const QStringList watched = watcher_->directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!folders.contains(folder)) {
            gone << folder;
        }
    }
    if (!gone.isEmpty()) {
        watcher_->removePaths(gone);
    }
    QStringList added;
    for (const QString& folder : folders) {
        if (!watched.contains(folder)) {
            added << folder;
        }
    }
    if (!added.isEmpty()) {
        watcher_->addPaths(added);
    }
}

} // namespace vorlix
