#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace SharedCore {

// Asks about and for the privacy permissions a host's features need. This desktop has no
// permission store: accessibility is the session check of the event taps, the microphone
// counts as granted when the sound server shows this client a default input device, and
// calendar access is refused (there is no consent system for it). Answers of the two
// requests arrive on the main thread in a later turn of its event loop.
class PermissionsManager {
  public:
    // A sound server that has not answered the microphone check by then refuses it.
    static constexpr std::chrono::milliseconds microphoneCheckLimit{1000};

    static PermissionsManager& shared();
    PermissionsManager() = default;
    virtual ~PermissionsManager() = default;

    virtual bool isAccessibilityGranted() const;
    virtual void requestAccessibility();
    virtual void openAccessibilitySettings();
    virtual void openInputMonitoringSettings();
    virtual void requestMicrophone(std::function<void(bool granted)> callback);
    virtual bool isMicrophoneGranted() const;
    virtual void openMicrophoneSettings();
    virtual void requestCalendar(std::function<void(bool granted)> callback);
    virtual void openCalendarSettings();
    virtual void openFullDiskAccessSettings();

  private:
    void openSettings(const char* anchor);
};

} // namespace SharedCore
