#include "support/AudioServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstring>

#include <signal.h>
#include <sys/types.h>

namespace vorlix::test {

bool audioServerAvailable() {
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

namespace {

// Runs one function of the test services' script, which the test command names.
bool runTestServicesFunction(const QString& function) {
    const QString script = qEnvironmentVariable("VORLIX_TEST_SERVICES_SCRIPT");
    if (script.isEmpty()) {
        return false;
    }
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source \"$1\" && ") + function,
                                         QStringLiteral("bash"), script});
    return shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit &&
           shell.exitCode() == 0;
}

} // namespace

bool killAudioServer() {
    return runTestServicesFunction(QStringLiteral("kill_test_audio_server"));
}

bool startAudioServer() {
    return runTestServicesFunction(QStringLiteral("start_test_audio_server"));
}

namespace {

// The process id the test services keep for the server that runs, or 0.
pid_t audioServerProcess() {
    QFile file(qEnvironmentVariable("VORLIX_SERVICES_DIR") + QStringLiteral("/pulseaudio.pid"));
    if (qEnvironmentVariableIsEmpty("VORLIX_SERVICES_DIR") || !file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool valid = false;
    const long id = file.readAll().trimmed().toLong(&valid);
    return valid && id > 0 ? static_cast<pid_t>(id) : 0;
}

// Whether the process is stopped by a signal ("T" in its stat line), after its name.
bool isStoppedProcess(pid_t process) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.mid(nameEnd + 2, 1) == "T";
}

// Signals the server and waits until it is in the state asked for.
bool signalAudioServer(int signal, bool stopped) {
    const pid_t process = audioServerProcess();
    if (process == 0 || ::kill(process, signal) != 0) {
        return false;
    }
    for (int waited = 0; waited < 5000; waited += 10) {
        if (isStoppedProcess(process) == stopped) {
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

} // namespace

bool stopAudioServer() {
    return signalAudioServer(SIGSTOP, true);
}

bool continueAudioServer() {
    return signalAudioServer(SIGCONT, false);
}

int connectionsWaitingOnAudioServer() {
    // Where the test services start it, whatever PULSE_SERVER names meanwhile.
    const QByteArray path = qgetenv("PULSE_RUNTIME_PATH") + "/native";
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH") || !sockets.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int waiting = 0;
    // "Num RefCount Protocol Flags Type St Inode Path": a connection the server has not accepted
    // yet bears the path of its socket and, as no one holds it, the state "connecting" (02).
    for (const QByteArray& line : sockets.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[5] == "02" && fields.mid(7).join(' ') == path) {
            ++waiting;
        }
    }
    return waiting;
}

bool writeAlsaConfigurationOnAudioServer(const QString& path) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    QFile file(path);
    if (server.isEmpty() || server.contains('"') || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray plugin = "{ type pulse server \"" + server + "\" }\n";
    return file.write("pcm.!default " + plugin + "ctl.!default " + plugin) > 0 && file.flush();
}

MonitorRecorder::MonitorRecorder() = default;

MonitorRecorder::~MonitorRecorder() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

bool MonitorRecorder::start() {
    outputPath_ = QDir::temp().filePath(
        QStringLiteral("vorlix-monitor-%1.raw").arg(QCoreApplication::applicationPid()));
    process_.setStandardOutputFile(outputPath_, QIODevice::Truncate);
    process_.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                    QStringLiteral("--latency-msec=10")});
    if (!process_.waitForStarted(5000)) {
        return false;
    }
    // The monitor of an idle null sink starts delivering only after a while;
    // nothing may play before the recording is really under way.
    for (int waited = 0; waited < 8000; waited += 20) {
        if (QFileInfo(outputPath_).size() > 0) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

audio::AudioBuffer MonitorRecorder::stop() {
    process_.terminate();
    process_.waitForFinished(3000);
    QFile file(outputPath_);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) {
        data = file.readAll();
    }
    file.remove();
    const auto frames = static_cast<audio::FrameCount>(data.size() / 8);
    audio::AudioBuffer buffer(2, frames);
    const auto* samples = reinterpret_cast<const float*>(data.constData());
    for (audio::FrameCount i = 0; i < frames; ++i) {
        buffer.channel(0)[i] = samples[2 * i];
        buffer.channel(1)[i] = samples[2 * i + 1];
    }
    return buffer;
}

bool playIntoDefaultSink(const audio::AudioBuffer& buffer) {
    QByteArray data(static_cast<qsizetype>(buffer.frameCount() * 8), Qt::Uninitialized);
    auto* samples = reinterpret_cast<float*>(data.data());
    for (audio::FrameCount i = 0; i < buffer.frameCount(); ++i) {
        samples[2 * i] = buffer.channel(0)[i];
        samples[2 * i + 1] = buffer.channelCount() > 1 ? buffer.channel(1)[i] : buffer.channel(0)[i];
    }
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("--format=float32le"),
                 QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    if (!pacat.waitForStarted(5000)) {
        return false;
    }
    pacat.write(data);
    pacat.closeWriteChannel();
    return pacat.waitForFinished(30000) && pacat.exitCode() == 0;
}

} // namespace vorlix::test
