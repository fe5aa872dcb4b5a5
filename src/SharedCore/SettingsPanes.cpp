#include "SharedCore/SettingsPanes.h"

#include <QProcess>
#include <QStandardPaths>

namespace SharedCore::detail {

QString settingsPaneAddress(const QString& anchor) {
    return QLatin1String(settingsPanePrefix) + anchor;
}

std::vector<SettingsLauncher> settingsLaunchersFor(const QString& anchor) {
    // GNOME, KDE Plasma 6 and 5, Xfce and MATE: the panel of each that is closest to the pane.
    if (anchor == QLatin1String(SettingsPane::accessibility)) {
        return {{"gnome-control-center", {"universal-access"}},
                {"systemsettings", {"kcm_access"}},
                {"systemsettings5", {"kcm_access"}},
                {"xfce4-accessibility-settings", {}},
                {"mate-at-properties", {}}};
    }
    if (anchor == QLatin1String(SettingsPane::inputMonitoring)) {
        return {{"gnome-control-center", {"keyboard"}},
                {"systemsettings", {"kcm_keyboard"}},
                {"systemsettings5", {"kcm_keyboard"}},
                {"xfce4-keyboard-settings", {}},
                {"mate-keyboard-properties", {}}};
    }
    if (anchor == QLatin1String(SettingsPane::microphone)) {
        return {{"gnome-control-center", {"sound"}},
                {"systemsettings", {"kcm_pulseaudio"}},
                {"systemsettings5", {"kcm_pulseaudio"}},
                {"pavucontrol", {"--tab=4"}}};
    }
    return {};
}

bool openSettingsPane(const QString& anchor) {
    for (const SettingsLauncher& launcher : settingsLaunchersFor(anchor)) {
        const QString program = QStandardPaths::findExecutable(launcher.program);
        if (!program.isEmpty()) {
            return QProcess::startDetached(program, launcher.arguments);
        }
    }
    return false;
}

} // namespace SharedCore::detail
