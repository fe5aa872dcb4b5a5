/*
 * Runs the install script in a login shell under ToolGuard and appends its merged output to a
 * capped tail. Each chunk is announced as it arrives. When the script exits with
 * directDownloadStatus, a YtDlpInstaller takes over and its progress lines join the same output.
 * Every path ends in finish(), which sends the exit status and collected output through
 * finished(). start() works only once per object.
 */
#include "Vorlix/setup/SetupInstallation.h"

#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/setup/SetupLogging.h"

namespace vorlix {

// The places come as the script's arguments, never inside its text. A yt-dlp counts by the
// resolver's rule: a file that cannot run (a download that lost its execute bit) is no
// installation, and the download below replaces it.
const QString SetupInstallation::script = runnableShellFunction + QStringLiteral(R"(folders=""
for place in "$@"; do
  folders="$folders${place%/*}:"
done
export PATH="$folders$PATH"

# Already there?
while IFS= read -r found; do
  if runnable "$found"; then
    echo "already_installed"
    exit 0
  fi
done < <(type -a -P yt-dlp)

# Homebrew install
if command -v brew &>/dev/null; then
  if brew install yt-dlp; then
    exit 0
  fi
fi

# Direct binary fallback: the desk downloads and checks the release executable itself
exit 3
)");

SetupInstallation::SetupInstallation(QObject* parent) : SetupInstallation(Config(), parent) {}

SetupInstallation::SetupInstallation(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
    // The constant and the script's "exit 3" must stay equal, or the hand-off to the download
    // never happens.
    static_assert(directDownloadStatus == 3, "the script's last line exits with it");
    // stderr is merged into stdout, so brew's errors land in the same log and the one readOutput
    // handler reads both.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &SetupInstallation::readOutput);
    connect(&process_, &QProcess::finished, this, &SetupInstallation::onScriptFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Every other error ends in finished() as well.
        if (error == QProcess::FailedToStart && running_) {
            output_ = process_.errorString();
            finish(SetupInstallResult::notStarted);
        }
    });
}

SetupInstallation::~SetupInstallation() {
    // Disconnecting first keeps the process, while it is being ended here, from calling back into
    // this object as it is destroyed.
    process_.disconnect(this);
    ToolGuard::end(process_);
}

QStringList SetupInstallation::shellArguments() const {
    // With bash -c, the word after the script becomes $0 ("vorlix-setup") and the search paths
    // become $1 onwards, so the script's "$@" loops over exactly those paths.
    return QStringList{QStringLiteral("-l"), QStringLiteral("-c"), script, QStringLiteral("vorlix-setup")} +
           config_.searchPaths;
}

void SetupInstallation::start() {
    // started_ is never reset, so a second call does nothing and each object installs at most
    // once.
    if (started_) {
        return;
    }
    started_ = true;
    running_ = true;
    SetupShell::prepare(process_, guard_, config_.shell, shellArguments(), config_.environment);
    guard_.start(process_);
}

void SetupInstallation::append(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    output_.append(text);
    // Cuts from the front to keep the last 65,536 characters. For example, 70,000 characters lose
    // their first 4,464. The signal below still carries the whole chunk.
    if (output_.size() > outputTailCharacters) {
        output_.remove(0, output_.size() - outputTailCharacters);
    }
    emit outputReceived(text);
}

void SetupInstallation::readOutput() {
    // The decoder is stateful, so a UTF-8 sequence split across two reads is decoded once it is
    // complete.
    append(decoder_.decode(process_.readAllStandardOutput()));
}

void SetupInstallation::onScriptFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    // Reads what is still buffered before judging the exit, so the script's last lines reach the
    // result.
    readOutput();
    // A launch failure replaces the collected output with its reason.
    if (const std::optional<QString> failure = guard_.launchFailure()) {
        output_ = *failure;
        finish(SetupInstallResult::notStarted);
        return;
    }
    // A crash or kill is reported as status 1, with a note appended to the log.
    if (exitStatus != QProcess::NormalExit) {
        append(QStringLiteral("\nThe installation script was stopped before it ended.\n"));
        finish(1);
        return;
    }
    // Status 3 does not finish here. The download's finished signal ends the installation instead.
    if (exitCode == directDownloadStatus) {
        startDownload();
        return;
    }
    finish(exitCode);
}

void SetupInstallation::startDownload() {
    // Parented to this object, so it is destroyed with it. The QPointer turns null once the
    // installer is deleted.
    download_ = new YtDlpInstaller(this);
    // Homebrew had its turn in the script.
    download_->setBrewSearchPaths({});
    download_->setYtDlpSearchPaths(config_.searchPaths);
    if (config_.configureDownload) {
        config_.configureDownload(*download_);
    }
    connect(download_, &YtDlpInstaller::progress, this, [this](const QString& line) {
        // Each progress line starts on a line of its own, even when the script's output ended
        // mid-line.
        const bool needsBreak = !output_.isEmpty() && !output_.endsWith(u'\n');
        append((needsBreak ? QStringLiteral("\n") : QString()) + line + u'\n');
    });
    connect(download_, &YtDlpInstaller::finished, this, [this](bool installed) {
        // deleteLater, because this runs inside the installer's own signal.
        download_->deleteLater();
        finish(installed ? 0 : 1);
    });
    download_->start();
}

void SetupInstallation::finish(int exitStatus) {
    running_ = false;
    // Only failures are logged. Success sends just the signal.
    if (exitStatus != 0) {
        qCInfo(vorlixSetup).noquote()
            << QStringLiteral("yt-dlp installation failed with status ") + QString::number(exitStatus);
    }
    emit finished(SetupInstallResult{exitStatus, output_});
}

} // namespace vorlix
