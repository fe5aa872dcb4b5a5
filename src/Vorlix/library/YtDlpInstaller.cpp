/*
 * Installs yt-dlp for the current user: start() runs Homebrew when a brew executable is found, and
 * falls back to a two-step HTTP download otherwise. The download first fetches the release's
 * checksum list, then fetches the executable. Each step keeps one reply at a time in reply_.
 * fetch() stores the readyRead and finished slots that request() connects for every redirect hop,
 * and finishTransfer() drains what is left before the step moves on. A stall timer is armed for
 * each reply and disarmed by dropReply(). The download ends in finish(), either after the final
 * check or through failDownload().
 */
#include "Vorlix/library/YtDlpInstaller.h"

#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YtDlpLocator.h"

#include "common/FileReplacement.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace vorlix {

namespace {

// Gives 0 when the reply has no HTTP status, as when no response arrived, because toInt() of an
// absent attribute is 0.
int httpStatus(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString replyFailure(const QNetworkReply& reply) {
    if (reply.error() != QNetworkReply::NoError && httpStatus(reply) == 0) {
        return reply.errorString();
    }
    return QStringLiteral("HTTP status %1 for %2")
        .arg(httpStatus(reply))
        .arg(reply.url().toString(QUrl::RemoveUserInfo));
}

} // namespace

YtDlpInstaller::YtDlpInstaller(QObject* parent)
    : QObject(parent), brewSearchPaths_(defaultBrewSearchPaths()), targetPath_(defaultTargetPath()),
      ytDlpSearchPaths_(ytDlpSearchPaths()), releaseBaseUrl_(configuredReleaseBaseUrl()),
      cpuArchitecture_(currentCpuArchitecture()) {
    // One single-shot QTimer serves every arming. It is stopped and its old connections dropped
    // first, so only the latest callback can fire. An empty callback leaves the timer stopped,
    // which is how dropReply() disarms it. For example, 30.0 seconds starts it at 30000 ms.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    stallTimer_ = [timer](double seconds, std::function<void()> fire) {
        timer->stop();
        timer->disconnect();
        if (fire) {
            QObject::connect(timer, &QTimer::timeout, timer, std::move(fire));
            timer->start(static_cast<int>(seconds * 1000.0));
        }
    };
}

// Detaching from brew's signals before handing the process to ToolGuard::end keeps them from
// reaching the installer while it is being destroyed.
YtDlpInstaller::~YtDlpInstaller() {
    dropReply();
    if (brewProcess_ != nullptr) {
        brewProcess_->disconnect(this);
        ToolGuard::end(*brewProcess_);
    }
    // An unfinished executable file is removed with executableFile_.
}

// For PATH "/usr/bin::/opt/x", the empty entry is skipped, giving /usr/bin/brew and /opt/x/brew,
// then the two fixed Linuxbrew places.
QStringList YtDlpInstaller::defaultBrewSearchPaths() {
    QStringList paths;
    const QString searchPath = qEnvironmentVariable("PATH");
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        paths << QDir(folder).filePath(QStringLiteral("brew"));
    }
    paths << QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew")
          << QDir::homePath() + QStringLiteral("/.linuxbrew/bin/brew");
    return paths;
}

QString YtDlpInstaller::defaultTargetPath() {
    return QDir::homePath() + QStringLiteral("/.local/bin/yt-dlp");
}

// The value is read afresh at each call. StrictMode turns a malformed stored value into an invalid
// URL, which startDownload() refuses.
QUrl YtDlpInstaller::configuredReleaseBaseUrl() {
    const QSettings settings(QStringLiteral("Vorlix"), QStringLiteral("Vorlix"));
    const QString value =
        settings.value(QLatin1String(kReleaseBaseUrlKey), QString::fromLatin1(kDefaultReleaseBaseUrl))
            .toString();
    return QUrl(value, QUrl::StrictMode);
}

QString YtDlpInstaller::assetName(const QString& cpuArchitecture) {
    return isArm64Architecture(cpuArchitecture) ? QStringLiteral("yt-dlp_linux_aarch64")
                                                : QStringLiteral("yt-dlp_linux");
}

// A line counts only if, after its whitespace is collapsed, it has exactly two fields: a
// 64-character hex digest and a name. Names containing spaces therefore never match, and the first
// matching line wins.
QString YtDlpInstaller::checksumFor(const QByteArray& checksumList, const QString& fileName) {
    for (const QByteArray& rawLine : checksumList.split('\n')) {
        const QList<QByteArray> fields = rawLine.simplified().split(' ');
        if (fields.size() != 2 || fields[0].size() != 64) {
            continue;
        }
        QByteArray name = fields[1];
        // sha256sum marks files it read in binary mode with "*".
        if (name.startsWith('*')) {
            name.remove(0, 1);
        }
        const QString checksum = QString::fromLatin1(fields[0]).toLower();
        const bool isHex = std::all_of(checksum.cbegin(), checksum.cend(),
                                       [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
        if (isHex && QString::fromUtf8(name) == fileName) {
            return checksum;
        }
    }
    return {};
}

// A second call returns at once, so finished() belongs to one installation only.
void YtDlpInstaller::start() {
    if (started_) {
        return;
    }
    started_ = true;
    running_ = true;
    const QString brew = findExecutableFile(brewSearchPaths_);
    if (!brew.isEmpty()) {
        startBrew(brew);
    } else {
        startDownload();
    }
}

void YtDlpInstaller::startBrew(const QString& brew) {
    brewProcess_ = new QProcess(this);
    brewGuard_ = std::make_unique<ToolGuard>();
    brewGuard_->prepare(*brewProcess_, brew, {QStringLiteral("install"), QStringLiteral("yt-dlp")});
    // Homebrew's own progress goes where the desk's output goes; nothing of it is shown.
    brewProcess_->setProcessChannelMode(QProcess::ForwardedChannels);
    // With input from the null device, a prompt from brew reads end-of-file instead of waiting.
    brewProcess_->setStandardInputFile(QProcess::nullDevice());
    connect(brewProcess_, &QProcess::finished, this, &YtDlpInstaller::onBrewFinished);
    connect(brewProcess_, &QProcess::errorOccurred, this, &YtDlpInstaller::onBrewError);
    brewGuard_->start(*brewProcess_);
}

// A launch failure reported by the guard goes the same way as FailedToStart. Brew succeeds only on
// exit code 0 followed by a hit from the resolver; every other outcome falls through to the
// download.
void YtDlpInstaller::onBrewFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (const std::optional<QString> failure = brewGuard_->launchFailure()) {
        giveUpBrew(*failure);
        return;
    }
    brewProcess_->disconnect(this);
    brewProcess_->deleteLater();
    brewProcess_ = nullptr;
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        if (!resolveYtDlp(ytDlpSearchPaths_).isEmpty()) {
            finish(true);
            return;
        }
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Homebrew install failed: brew put yt-dlp where the desk does not look for it");
    }
    startDownload();
}

// Only FailedToStart is handled here, because a process that never started emits no finished().
void YtDlpInstaller::onBrewError(QProcess::ProcessError error) {
    // A crash ends in finished() too.
    if (error != QProcess::FailedToStart) {
        return;
    }
    giveUpBrew(brewProcess_->errorString());
}

void YtDlpInstaller::giveUpBrew(const QString& description) {
    qCWarning(vorlixLibrary).noquote() << QStringLiteral("Homebrew install failed: ") + description;
    brewProcess_->disconnect(this);
    brewProcess_->deleteLater();
    brewProcess_ = nullptr;
    startDownload();
}

// A relative or invalid base URL is refused before any network use. manager_ is a QPointer, so a
// manager that is unset or already destroyed reads as null, and a new one owned by the installer
// is made.
void YtDlpInstaller::startDownload() {
    if (!releaseBaseUrl_.isValid() || releaseBaseUrl_.isRelative()) {
        failDownload(QStringLiteral("The release address is not a valid absolute URL."));
        return;
    }
    if (manager_.isNull()) {
        manager_ = new QNetworkAccessManager(this);
    }
    checksumList_.clear();
    emit progress(QStringLiteral("Fetching the checksum list of the latest yt-dlp release…"));
    fetch(QString::fromLatin1(kChecksumListName), &YtDlpInstaller::onChecksumListReadyRead,
          &YtDlpInstaller::onChecksumListFinished);
}

void YtDlpInstaller::fetch(const QString& fileName, ReplySlot onReadyRead, ReplySlot onFinished) {
    QString base = releaseBaseUrl_.toString();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    onReadyRead_ = onReadyRead;
    onFinished_ = onFinished;
    redirectsFollowed_ = 0;
    request(QUrl(base + u'/' + fileName));
}

// Each hop gets a fresh stall window, and its read buffer is capped at kReadBufferBytes.
void YtDlpInstaller::request(const QUrl& url) {
    QNetworkRequest request(url);
    // Redirects are followed here, one reply per hop: a reply that has followed a redirect by
    // itself goes on reading in the background after abort().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply_ = manager_->get(request);
    armStallTimer();
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::readyRead, this, onReadyRead_);
    connect(reply_, &QNetworkReply::finished, this, onFinished_);
}

bool YtDlpInstaller::replyIsWanted() {
    const int status = httpStatus(*reply_);
    if (status == 200) {
        return true;
    }
    if (status >= 300 && status < 400) {
        followRedirect();
        return false;
    }
    failDownload(replyFailure(*reply_));
    return false;
}

void YtDlpInstaller::followRedirect() {
    const QUrl from = reply_->url();
    // The raw header: the parsed one drops relative addresses.
    const QUrl location = QUrl::fromEncoded(reply_->rawHeader("Location"), QUrl::StrictMode);
    if (location.isEmpty() || !location.isValid()) {
        failDownload(replyFailure(*reply_));
        return;
    }
    const QUrl to = from.resolved(location);
    const QString scheme = to.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        failDownload(
            QStringLiteral("Redirect to an unsupported address: %1").arg(to.toString(QUrl::RemoveUserInfo)));
        return;
    }
    if (from.scheme().toLower() == u"https" && scheme == u"http") {
        failDownload(QStringLiteral("Redirect from HTTPS to plain HTTP refused: %1")
                         .arg(to.toString(QUrl::RemoveUserInfo)));
        return;
    }
    if (++redirectsFollowed_ > kMaxRedirects) {
        failDownload(QStringLiteral("Too many redirects for %1").arg(from.toString(QUrl::RemoveUserInfo)));
        return;
    }
    dropReply();
    request(to);
}

// noteArrival() counts the chunk before the size check. Once the list holds its full 1 MiB, any
// further byte fails the download.
void YtDlpInstaller::onChecksumListReadyRead() {
    if (!replyIsWanted()) {
        return;
    }
    const QByteArray data = reply_->readAll();
    noteArrival(data.size());
    if (checksumList_.size() + data.size() > kMaxChecksumListBytes) {
        failDownload(QStringLiteral("The checksum list is too large."));
        return;
    }
    checksumList_.append(data);
}

// A 3xx answer is followed here too, since an empty redirect body can finish without any
// readyRead. readRest takes the bytes still buffered, and its own checks may fail the download,
// which running_ then reports as false.
bool YtDlpInstaller::finishTransfer(ReplySlot readRest) {
    const int status = httpStatus(*reply_);
    if (status >= 300 && status < 400) {
        followRedirect();
        return false;
    }
    if (reply_->error() != QNetworkReply::NoError || status != 200) {
        failDownload(replyFailure(*reply_));
        return false;
    }
    (this->*readRest)();
    return running_;
}

// The list is parsed only once it is complete. The folder is created before a FileReplacement is
// opened with mode 0755.
void YtDlpInstaller::onChecksumListFinished() {
    if (!finishTransfer(&YtDlpInstaller::onChecksumListReadyRead)) {
        return;
    }
    const QString asset = assetName(cpuArchitecture_);
    expectedChecksum_ = checksumFor(checksumList_, asset);
    checksumList_.clear();
    dropReply();
    if (expectedChecksum_.isEmpty()) {
        failDownload(QStringLiteral("The checksum list has no entry for %1.").arg(asset));
        return;
    }

    const QFileInfo target(targetPath_);
    if (!QDir().mkpath(target.absolutePath())) {
        failDownload(QStringLiteral("The folder %1 could not be created.").arg(target.absolutePath()));
        return;
    }
    // Written beside the target and renamed over it only once it is whole and checked.
    const QFileDevice::Permissions executable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    executableFile_ = std::make_unique<FileReplacement>(targetPath_);
    if (!executableFile_->open(executable)) {
        failDownload(writeFailure());
        return;
    }
    hash_.reset();
    receivedBytes_ = 0;
    emit progress(QStringLiteral("Downloading %1…").arg(asset));
    fetch(asset, &YtDlpInstaller::onExecutableReadyRead, &YtDlpInstaller::onExecutableFinished);
}

// Each chunk counts toward the 512 MiB cap before it is hashed or written, so the chunk that
// crosses the cap never reaches the file.
void YtDlpInstaller::onExecutableReadyRead() {
    if (!replyIsWanted()) {
        return;
    }
    const QByteArray data = reply_->readAll();
    noteArrival(data.size());
    receivedBytes_ += data.size();
    if (receivedBytes_ > kMaxExecutableBytes) {
        failDownload(QStringLiteral("The download is larger than any yt-dlp executable."));
        return;
    }
    hash_.addData(data);
    if (!executableFile_->write(data)) {
        failDownload(writeFailure());
    }
}

// Both sides are lower-case hex: toHex() writes lower case, and checksumFor() lowers the list's
// digest. Only a match is committed over the target. The resolver check can still fail when
// targetPath_ is not among ytDlpSearchPaths_.
void YtDlpInstaller::onExecutableFinished() {
    if (!finishTransfer(&YtDlpInstaller::onExecutableReadyRead)) {
        return;
    }
    dropReply();
    const QString checksum = QString::fromLatin1(hash_.result().toHex());
    if (checksum != expectedChecksum_) {
        failDownload(QStringLiteral("The SHA-256 checksum of %1 does not match the release's list.")
                         .arg(assetName(cpuArchitecture_)));
        return;
    }
    if (!executableFile_->commit()) {
        failDownload(writeFailure());
        return;
    }
    executableFile_.reset();
    emit progress(QStringLiteral("SHA-256 checksum verified; yt-dlp saved to %1.").arg(targetPath_));
    if (resolveYtDlp(ytDlpSearchPaths_).isEmpty()) {
        failDownload(
            QStringLiteral("%1 is not among the places where yt-dlp is looked for.").arg(targetPath_));
        return;
    }
    finish(true);
}

// With kStallBytes at 16 KiB, three 6 KiB chunks reach 18 KiB and re-arm the timer. That opens a
// new 30-second window and restarts the count at zero.
void YtDlpInstaller::noteArrival(qint64 bytes) {
    bytesSinceArmed_ += bytes;
    if (bytesSinceArmed_ >= kStallBytes) {
        armStallTimer();
    }
}

// The QPointer makes the callback a no-op once the installer is gone, and it fails the download
// only while a reply is current.
void YtDlpInstaller::armStallTimer() {
    bytesSinceArmed_ = 0;
    const QPointer<YtDlpInstaller> self(this);
    stallTimer_(kStallSeconds, [self] {
        if (self && self->reply_ != nullptr) {
            self->failDownload(QStringLiteral("The download stalled: less than %1 KiB arrived in %2 seconds.")
                                   .arg(kStallBytes / 1024)
                                   .arg(kStallSeconds));
        }
    });
}

// The reply is dropped first so none of its slots fire again, then the partial file is discarded,
// and finish(false) comes last.
void YtDlpInstaller::failDownload(const QString& description) {
    qCWarning(vorlixLibrary).noquote() << QStringLiteral("Binary download failed: ") + description;
    failure_ = QStringLiteral("Download failed: ") + description;
    emit progress(failure_);
    dropReply();
    // What was written of the executable goes; an earlier install stays as it was.
    executableFile_.reset();
    finish(false);
}

QString YtDlpInstaller::writeFailure() const {
    return QStringLiteral("%1 could not be written: %2").arg(targetPath_, executableFile_->errorString());
}

void YtDlpInstaller::finish(bool installed) {
    running_ = false;
    emit finished(installed);
}

// The stall timer is disarmed and the reply disconnected before abort(), since abort() emits
// finished and would otherwise re-enter the step's handler. Deletion is deferred because this can
// run inside one of the reply's own signals.
void YtDlpInstaller::dropReply() {
    if (reply_ == nullptr) {
        return;
    }
    stallTimer_(0.0, nullptr);
    reply_->disconnect(this);
    if (reply_->isRunning()) {
        reply_->abort();
    }
    reply_->deleteLater();
    reply_ = nullptr;
}

} // namespace vorlix
