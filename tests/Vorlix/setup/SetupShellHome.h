#pragma once

#include "Vorlix/setup/SetupDetection.h"
#include "Vorlix/setup/SetupInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace vorlix::test {

// A private home for the setup screen's login shells. Its ~/.bash_profile (run after the
// system's profile) sets the search path to the home's own folder of stub commands, where
// `which` is the system's; the places of yt-dlp are folders inside the home too. So no
// yt-dlp or brew of the machine is ever found, and a test decides what the profile does.
struct SetupShellHome {
    SetupShellHome() {
        EXPECT_TRUE(QDir(home.path()).mkpath(QStringLiteral("stub-bin")));
        EXPECT_TRUE(QFile::link(QStringLiteral("/usr/bin/which"), stubBin(QStringLiteral("which"))));
        for (const char* folder :
             {"opt-homebrew/bin", "usr-local/bin", "usr/bin", ".local/bin", "linuxbrew/bin"}) {
            EXPECT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
            places << home.filePath(QString::fromLatin1(folder) + QStringLiteral("/yt-dlp"));
        }
        setProfile({});
    }

    QString stubBin(const QString& name = {}) const {
        return home.filePath(QStringLiteral("stub-bin")) + (name.isEmpty() ? QString() : u'/' + name);
    }
    QString path(const QString& relative) const { return home.filePath(relative); }

    // What the profile runs after it has set the search path.
    void setProfile(const QByteArray& lines) const {
        writeFile(path(QStringLiteral(".bash_profile")), "export PATH=\"$HOME/stub-bin\"\n" + lines + "\n",
                  false);
    }

    static void writeFile(const QString& file, const QByteArray& content, bool executable) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable) {
            permissions |= QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
        }
        ASSERT_TRUE(QFile::setPermissions(file, permissions));
    }
    // A stand-in yt-dlp that runs.
    static void writeTool(const QString& file) { writeFile(file, "#!/bin/sh\necho 2026.01.01\n", true); }
    // A stub command in the profile's search path; its own search path is the system's.
    void writeStub(const QString& name, const QByteArray& body) const {
        writeFile(stubBin(name), "#!/bin/bash\nPATH=/usr/bin:/bin\n" + body + "\n", true);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        return environment;
    }

    SetupDetection detection(int shellTimeoutMs = 5000) const {
        SetupDetection detection;
        detection.environment = environment();
        detection.searchPaths = places;
        detection.shellTimeoutMs = shellTimeoutMs;
        return detection;
    }

    // Whether the process of a number written to `pidFile` is gone (or only waits to be reaped).
    bool processEnded(const QString& pidFile) const {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray pid = file.readAll().trimmed();
        QFile status(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
        if (!status.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray stat = status.readAll();
        return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    }

    // Kills the processes of the numbers written to `pidFiles`, whatever a test left running.
    static void killProcesses(const QStringList& pidFiles) {
        for (const QString& pidFile : pidFiles) {
            QFile file(pidFile);
            const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
            if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }

    QTemporaryDir home;
    QStringList places;
};

} // namespace vorlix::test
