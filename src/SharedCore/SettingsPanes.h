#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace SharedCore {

// The privacy panes a host may send the user to, named by the anchors of their addresses.
namespace SettingsPane {
inline constexpr auto accessibility = "Privacy_Accessibility";
inline constexpr auto inputMonitoring = "Privacy_ListenEvent";
inline constexpr auto microphone = "Privacy_Microphone";
inline constexpr auto calendars = "Privacy_Calendars";
inline constexpr auto fullDiskAccess = "Privacy_AllFiles";
} // namespace SettingsPane

namespace detail {

inline constexpr auto settingsPanePrefix = "x-apple.systempreferences:com.apple.preference.security?";

// The pane's address: the fixed prefix followed by the anchor, nothing else.
QString settingsPaneAddress(const QString& anchor);

// A desktop settings program and its arguments that show what a pane is about.
struct SettingsLauncher {
    QString program;
    QStringList arguments;
};

// The known settings programs for a pane, in the order they are tried; empty for panes
// this desktop has nothing for (calendars, full disk access).
std::vector<SettingsLauncher> settingsLaunchersFor(const QString& anchor);

// Starts the first installed launcher of the pane, detached, with an argument list; does
// nothing when none is installed. Returns whether one was started.
bool openSettingsPane(const QString& anchor);

} // namespace detail

} // namespace SharedCore
