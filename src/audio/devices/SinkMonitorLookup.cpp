/*
 * Finds the monitor source of the sound server's default output by running pactl twice: first for
 * the default sink's name, then for the short source listing, which is searched for
 * "<sink>.monitor". runPactl turns each run into its standard output or a failure outcome with a
 * one-line reason, and the first failure ends the lookup with that outcome. Each run blocks the
 * caller for up to its timeouts.
 */
#include "audio/devices/SinkMonitorLookup.h"

#include <QProcess>
#include <QStringList>

#include <optional>

namespace vorlix::audio {

namespace {

struct PactlRun {
    std::optional<SinkMonitorLookup::Outcome> failure; // set when the run failed
    QString output;
    QString errorText;
};

// With no newline, indexOf gives -1 and left(-1) keeps the whole text, so "sink\nmore" gives
// "sink" and "sink" stays "sink".
QString firstLine(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.left(trimmed.indexOf(QLatin1Char('\n'))).trimmed();
}

PactlRun runPactl(const QString& command, const QStringList& arguments, int timeoutMs) {
    PactlRun run;
    QProcess process;
    process.start(command, arguments);
    // Not starting at all, for example when the command is missing, counts as the tool failing,
    // not the server.
    if (!process.waitForStarted(timeoutMs)) {
        run.failure = SinkMonitorLookup::Outcome::ToolFailed;
        run.errorText = process.errorString();
        return run;
    }
    // A pactl that hangs is taken as a server that never answered; it is killed and given up to a
    // second to end.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        run.failure = SinkMonitorLookup::Outcome::ServerFailed;
        run.errorText = QStringLiteral("pactl did not answer");
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    // A crash or a nonzero exit counts as a server failure; the reason is stderr's first line,
    // else the exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.failure = SinkMonitorLookup::Outcome::ServerFailed;
        run.errorText = firstLine(QString::fromUtf8(process.readAllStandardError()));
        if (run.errorText.isEmpty()) {
            run.errorText = QStringLiteral("pactl exited with code %1").arg(process.exitCode());
        }
    }
    return run;
}

} // namespace

QString monitorSourceInListing(const QString& shortSourceListing, const QString& sinkName) {
    if (sinkName.isEmpty()) {
        return {};
    }
    const QString wanted = sinkName + QStringLiteral(".monitor");
    for (const QString& line : shortSourceListing.split(QLatin1Char('\n'))) {
        // index, name, driver, sample format, state: tab separated, the name second.
        QStringList fields = line.split(QLatin1Char('\t'));
        // Without tabs, the line is split on collapsed whitespace instead.
        if (fields.size() < 2) {
            fields = line.simplified().split(QLatin1Char(' '));
        }
        // Only an exact second field matches: for sink "out", "3\tout.monitor\t..." matches, but
        // "out.monitor2" does not.
        if (fields.size() >= 2 && fields[1].trimmed() == wanted) {
            return wanted;
        }
    }
    return {};
}

SinkMonitorLookup lookUpDefaultSinkMonitor(const QString& pactlCommand, int timeoutMs) {
    SinkMonitorLookup lookup;
    const PactlRun sink = runPactl(pactlCommand, {QStringLiteral("get-default-sink")}, timeoutMs);
    if (sink.failure) {
        lookup.outcome = *sink.failure;
        lookup.errorText = sink.errorText;
        return lookup;
    }
    const QString sinkName = firstLine(sink.output);
    // An empty default sink ends the lookup as NotFound before the sources are listed.
    if (sinkName.isEmpty()) {
        lookup.outcome = SinkMonitorLookup::Outcome::NotFound;
        return lookup;
    }
    const PactlRun sources =
        runPactl(pactlCommand, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")},
                 timeoutMs);
    if (sources.failure) {
        lookup.outcome = *sources.failure;
        lookup.errorText = sources.errorText;
        return lookup;
    }
    const QString monitor = monitorSourceInListing(sources.output, sinkName);
    if (monitor.isEmpty()) {
        lookup.outcome = SinkMonitorLookup::Outcome::NotFound;
        return lookup;
    }
    lookup.outcome = SinkMonitorLookup::Outcome::Found;
    lookup.monitor = {sinkName, monitor};
    return lookup;
}

} // namespace vorlix::audio
