// Stands in for the desk in the download job's test: runs one download of the tool it is given
// (the fake yt-dlp) into a folder and keeps running until it is killed.
#include "Vorlix/library/YtDlpDownloadJob.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        return 2;
    }
    vorlix::YtDlpDownloadJob job(
        arguments[1], arguments[3],
        vorlix::YtDlpDownloadJob::outputTemplate(arguments[2], vorlix::YtDlpDownloadJob::newDownloadId()));
    job.start();
    return QCoreApplication::exec();
}
