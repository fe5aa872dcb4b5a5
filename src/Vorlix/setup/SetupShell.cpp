#include "Vorlix/setup/SetupShell.h"

namespace vorlix {

void SetupShell::prepare(QProcess& process, ToolGuard& guard, const QString& program,
                         const QStringList& arguments, const QProcessEnvironment& environment) {
    // A login shell's profile may wait on a terminal: it gets none.
    guard.prepare(process, program, arguments, ToolGuard::Grouping::ProcessGroupWithoutTerminal);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
}

} // namespace vorlix
