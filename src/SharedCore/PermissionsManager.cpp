#include "SharedCore/PermissionsManager.h"

#include "SharedCore/ConsoleLine.h"
#include "SharedCore/SettingsPanes.h"
#include "SharedCore/X11Input.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScopeGuard>
#include <QThreadPool>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <optional>

namespace SharedCore {

namespace {

using Clock = std::chrono::steady_clock;

// One question to the sound server: its default input device, then whether that exists.
struct InputProbe {
    std::optional<bool> answer;
    bool sourceSeen = false;

    static void sourceInfo(pa_context*, const pa_source_info* info, int last, void* data) {
        auto& probe = *static_cast<InputProbe*>(data);
        if (last < 0) {
            probe.answer = false;
        } else if (info) {
            probe.sourceSeen = true;
        } else {
            probe.answer = probe.sourceSeen;
        }
    }
    static void serverInfo(pa_context* context, const pa_server_info* info, void* data) {
        auto& probe = *static_cast<InputProbe*>(data);
        pa_operation* operation =
            info && info->default_source_name && *info->default_source_name
                ? pa_context_get_source_info_by_name(context, info->default_source_name, sourceInfo, data)
                : nullptr;
        if (!operation) {
            probe.answer = false;
            return;
        }
        pa_operation_unref(operation);
    }
    static void stateChanged(pa_context* context, void* data) {
        auto& probe = *static_cast<InputProbe*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation* operation = pa_context_get_server_info(context, serverInfo, data)) {
                pa_operation_unref(operation);
            } else {
                probe.answer = false;
            }
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            probe.answer = false;
        }
    }
};

// Whether the sound server names a default input device that exists. Asking the server
// about its devices is enough: a client it refuses, or one that may not see capture devices,
// learns of none; and no recording stream opens on every check. A server that does not
// answer within the limit counts as a refusal, with a console line.
bool defaultInputExists(std::chrono::milliseconds limit) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        return false;
    }
    InputProbe probe;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "SharedCore permission check");
    const auto release = qScopeGuard([&] {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_mainloop_free(loop);
    });
    if (!context) {
        return false;
    }
    pa_context_set_state_callback(context, InputProbe::stateChanged, &probe);
    // A permission check never starts a sound server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const auto deadline = Clock::now() + limit;
    while (!probe.answer) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            detail::printConsoleLine(
                "❌ Permissions: The sound server did not answer in time; microphone not granted.");
            return false;
        }
        if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
    return *probe.answer;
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

// The sound server is asked on a thread of this library's own: Qt's raster painter
// borrows the global pool's threads for large fills and waits for them, so a check
// waiting out a stalled server there would stall the host's painting with it.
QThreadPool& checkThreads() {
    static QThreadPool pool;
    static const bool waitsAtExit = [] {
        qAddPostRoutine([] { checkThreads().waitForDone(); });
        return true;
    }();
    (void)waitsAtExit;
    return pool;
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
    // The sound server may take its time, so it is asked off the caller's thread.
    checkThreads().start([callback = std::move(callback)]() mutable {
        answerOnMainThread(std::move(callback), defaultInputExists(microphoneCheckLimit));
    });
}

bool PermissionsManager::isMicrophoneGranted() const {
    return defaultInputExists(microphoneCheckLimit);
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
