#include "Vorlix/setup/SetupShell.h"

#include <signal.h>
#include <unistd.h>

namespace vorlix {

void SetupShell::prepare(QProcess& process, const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment) {
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: a new session is a new process group whose
    // number is the shell's own.
    process.setChildProcessModifier([] { ::setsid(); });
}

void SetupShell::end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    const qint64 group = process.processId();
    if (group > 0) {
        ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
    process.kill();
    process.waitForFinished(5000);
}

} // namespace vorlix
