#pragma once

#include "Vorlix/library/ToolGuard.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorlix {

// The login shells of the setup screen run under the desk's guard, in a process group of their
// own without the desk's terminal, so that giving one up, or the desk's end however it comes,
// also ends what its profile or script started (a `sleep` in a profile, a brew download), even
// a program that left the shell's group: nothing is left running with no one reading its output.
struct SetupShell {
    static inline const QString program = QStringLiteral("/bin/bash");

    // Readies `process` to run `program` with `arguments` in `environment` under `guard`, reading
    // nothing (a profile that asks for input gets the end of the file). Start it with
    // guard.start(); once it has finished, guard.launchFailure() tells whether the shell ran.
    // ToolGuard::end() gives it up.
    static void prepare(QProcess& process, ToolGuard& guard, const QString& program,
                        const QStringList& arguments, const QProcessEnvironment& environment);
};

} // namespace vorlix
