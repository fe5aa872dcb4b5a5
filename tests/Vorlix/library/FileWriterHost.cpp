// Stands in for another writer of a file, for the tests of file replacement and of the settings
// writer: it starts a write, says "writing" on standard output and stays in the middle of it until
// its standard input closes (or it is stopped or killed there).
//   replace FILE BYTES     writes BYTES bytes of FILE's replacement, then gives it up
//   settings FILE BYTES    writes a value of BYTES bytes into the settings file FILE
//   hold-flock FILE        holds an flock on FILE, as the flock(1) program does
//   save-manifest FILE N   saves the downloads manifest FILE listing N tracks ("Track 1", "t1.mp3",
//                          ...), staying between its writing and its taking the manifest's place
//   make-file FILE         makes FILE, empty, as a writer that is killed before it writes into its
//                          lock file leaves it
//   hold-qlockfile FILE    holds FILE as a QLockFile, as QSettings itself and earlier desks do
// Exits 0 when every step succeeded; a failure is one line on standard error.
#include "Vorlix/library/DownloadsManifest.h"

#include "common/FileReplacement.h"
#include "common/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int failed(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

void sayWritingAndWait() {
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const QString file = arguments.value(2);
    const qsizetype bytes = arguments.value(3).toLongLong();
    if (mode == QLatin1String("replace") && arguments.size() == 4) {
        vorlix::FileReplacement replacement(file);
        if (!replacement.open() || !replacement.write(QByteArray(bytes, 'r'))) {
            return failed(replacement.errorString());
        }
        sayWritingAndWait();
        return 0;
    }
    if (mode == QLatin1String("settings") && arguments.size() == 4) {
        QString reason;
        const bool written = vorlix::writeSettingsFile(
            file,
            [&](QSettings& settings) {
                settings.setValue(QStringLiteral("fromAnotherWriter"), QByteArray(bytes, 'a'));
                sayWritingAndWait();
            },
            &reason);
        return written ? 0 : failed(reason);
    }
    if (mode == QLatin1String("hold-flock") && arguments.size() == 3) {
        const int descriptor =
            ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
            return failed(QStringLiteral("The file could not be locked."));
        }
        sayWritingAndWait();
        return 0;
    }
    if (mode == QLatin1String("save-manifest") && arguments.size() == 4) {
        QList<vorlix::DownloadedTrackInfo> entries;
        const qsizetype tracks = bytes;
        for (qsizetype track = 1; track <= tracks; ++track) {
            entries.append({QStringLiteral("%1").arg(track), QStringLiteral("Track %1").arg(track),
                            QStringLiteral("t%1.mp3").arg(track), QDateTime::currentDateTimeUtc()});
        }
        vorlix::FileReplacement save(file);
        if (!save.open() || !save.write(vorlix::encodeDownloadsManifest(entries))) {
            return failed(save.errorString());
        }
        sayWritingAndWait();
        return save.commit() ? 0 : failed(save.errorString());
    }
    if (mode == QLatin1String("make-file") && arguments.size() == 3) {
        const int descriptor =
            ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            return failed(QStringLiteral("The file could not be made."));
        }
        sayWritingAndWait();
        return 0;
    }
    if (mode == QLatin1String("hold-qlockfile") && arguments.size() == 3) {
        QLockFile lock(file);
        if (!lock.tryLock(10000)) {
            return failed(QStringLiteral("The lock file could not be taken."));
        }
        sayWritingAndWait();
        return 0;
    }
    return failed(QStringLiteral("usage: replace FILE BYTES | settings FILE BYTES | hold-flock FILE | "
                                 "save-manifest FILE N | make-file FILE | hold-qlockfile FILE"));
}
