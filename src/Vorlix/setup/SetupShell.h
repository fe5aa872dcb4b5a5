#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorlix {

// The login shells of the setup screen run in a process group of their own, so that giving
// one up also ends what its profile or script started (a `sleep` in a profile, a brew
// download): nothing is left running with no one reading its output.
struct SetupShell {
    static inline const QString program = QStringLiteral("/bin/bash");

    // Readies `process` to run `program` with `arguments` in `environment`, reading nothing
    // (a profile that asks for input gets the end of the file).
    static void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment);
    // Kills the process group of a started `process` and reaps the shell.
    static void end(QProcess& process);
};

} // namespace vorlix
