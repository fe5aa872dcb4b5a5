#include "SharedCore/PermissionsManager.h"

#include "SharedCore/SettingsPanes.h"
#include "SharedCore/X11Input.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pulse/simple.h>

#include <thread>

namespace SharedCore {

namespace {

// Whether the default input device of the sound server opens for recording.
bool defaultInputOpens() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "SharedCore", PA_STREAM_RECORD, nullptr, "permission check",
                                      &spec, nullptr, nullptr, &error);
    if (!stream) {
        return false;
    }
    pa_simple_free(stream);
    return true;
}

// Hands the answer to the main thread, always in a later turn of its loop.
void answerOnMainThread(std::function<void(bool)> callback, bool granted) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !callback) {
        return;
    }
    QMetaObject::invokeMethod(
        application, [callback = std::move(callback), granted] { callback(granted); }, Qt::QueuedConnection);
}

} // namespace

PermissionsManager& PermissionsManager::shared() {
    static PermissionsManager instance;
    return instance;
}

bool PermissionsManager::isAccessibilityGranted() const {
    return detail::x11InputAvailable();
}

void PermissionsManager::requestAccessibility() {
    // Nothing to ask on X11; the check above is the whole answer.
}

void PermissionsManager::openAccessibilitySettings() {
    openSettings(SettingsPane::accessibility);
}

void PermissionsManager::openInputMonitoringSettings() {
    openSettings(SettingsPane::inputMonitoring);
}

void PermissionsManager::requestMicrophone(std::function<void(bool granted)> callback) {
    // Opening the device can wait on the sound server, so it is tried off the caller's thread.
    std::thread([callback = std::move(callback)]() mutable {
        answerOnMainThread(std::move(callback), defaultInputOpens());
    }).detach();
}

bool PermissionsManager::isMicrophoneGranted() const {
    return defaultInputOpens();
}

void PermissionsManager::openMicrophoneSettings() {
    openSettings(SettingsPane::microphone);
}

void PermissionsManager::requestCalendar(std::function<void(bool granted)> callback) {
    answerOnMainThread(std::move(callback), false);
}

void PermissionsManager::openCalendarSettings() {
    openSettings(SettingsPane::calendars);
}

void PermissionsManager::openFullDiskAccessSettings() {
    openSettings(SettingsPane::fullDiskAccess);
}

void PermissionsManager::openSettings(const char* anchor) {
    detail::openSettingsPane(QLatin1String(anchor));
}

} // namespace SharedCore
