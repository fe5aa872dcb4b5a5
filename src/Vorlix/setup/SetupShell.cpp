#include "Vorlix/setup/SetupShell.h"

namespace vorlix {

void SetupShell::prepare(QProcess& process, ToolGuard& guard, const QString& program,
                         const QStringList& arguments, const QProcessEnvironment& environment) {
    // A new session is a new process group, which the guard ends should it not answer itself.
    guard.prepare(process, program, arguments, ToolGuard::Grouping::Session);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
}

} // namespace vorlix
