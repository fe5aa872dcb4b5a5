// Stands in for another desk on the same home folder, for the tests of two desks at once: the
// desk's model (on the offline device) with the Documents folder and the yt-dlp it is given,
// downloading one link.
//   DOCUMENTS YT-DLP LINK
// Once the download has ended it says "done " and the status line, and once the manifest is
// written "library " and the file names of its tracks, joined by "|". It stays until its standard
// input closes (or it is killed).
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/OfflineDevice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: DOCUMENTS YT-DLP LINK\n", stderr);
        return 2;
    }
    vorlix::VorlixViewModel::Environment environment;
    environment.makeOutputDevice = [] { return std::make_unique<vorlix::audio::OfflineDevice>(256); };
    environment.makeCaptureDevice = [] { return std::unique_ptr<vorlix::audio::CaptureDevice>(); };
    environment.clock = std::make_shared<vorlix::SystemDeskClock>();
    environment.documentsFolder = arguments[1];
    environment.ytDlpSearchPaths = {arguments[2]};
    vorlix::VorlixViewModel model(environment);

    bool ended = false;
    QObject::connect(&model, &vorlix::VorlixViewModel::downloadChanged, &model, [&] {
        if (ended || model.isDownloading.get() || model.downloadStatus->isEmpty() ||
            model.downloadStatus.get() == QStringLiteral("Starting download...")) {
            return;
        }
        ended = true;
        say(QStringLiteral("done ") + model.downloadStatus.get());
        model.waitForLibraryWrites();
        QStringList files;
        for (const vorlix::VorlImportedTrack& track : model.importedTracks.get()) {
            files << QFileInfo(track.url).fileName();
        }
        say(QStringLiteral("library ") + files.join(QLatin1Char('|')));
    });
    // After the restore, which the model queued first.
    QMetaObject::invokeMethod(
        &model,
        [&] {
            model.youtubeURL = arguments[3];
            model.downloadYouTubeAudio();
        },
        Qt::QueuedConnection);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
