/*
 * Fakes that let keyboard and disco code run without a screen. FakeKeyboardHost keeps each added
 * monitor with a fresh token in a vector; tests push keys through press or pressElsewhere, ask
 * claims and count, and set suspended to change what shortcutsSuspended reports. FakeDiscoLights
 * keeps its switches as plain fields a test reads and sets, and counts how often the full-screen
 * window opened.
 */
#pragma once

#include "Vorlix/model/VorlixDiscoLights.h"
#include "Vorlix/model/VorlixKeyboardHost.h"

#include <algorithm>
#include <vector>

namespace vorlix::test {

// Key monitors without a screen: a test presses keys straight into the local monitors
// and says whether typing has the keyboard.
class FakeKeyboardHost final : public VorlixKeyboardHost {
  public:
    // Global monitors are stored with Role::watching and an empty claim.
    struct Monitor {
        MonitorToken token;
        bool global;
        EventKinds kinds;
        Role role;
        Handler handler;
        Claim claim;
    };

    // Tokens count up from 1 and are never reused, so a removed token cannot match a later
    // monitor.
    MonitorToken addGlobalMonitor(EventKinds kinds, Handler handler) override {
        monitors.push_back({next++, true, kinds, Role::watching, std::move(handler), {}});
        return monitors.back().token;
    }
    MonitorToken addLocalMonitor(EventKinds kinds, Role role, Handler handler, Claim claim) override {
        monitors.push_back({next++, false, kinds, role, std::move(handler), std::move(claim)});
        return monitors.back().token;
    }
    // An unknown token removes nothing.
    void removeMonitor(MonitorToken token) override {
        std::erase_if(monitors, [token](const Monitor& monitor) { return monitor.token == token; });
    }
    bool shortcutsSuspended() const override { return suspended; }

    // Hands a key to the local monitors; true when one took it.
    bool press(const KeyboardEvent& event) {
        // Handlers run on a copy, so one may add or remove monitors mid-loop. Each local handler
        // sees the key in order, and only a handling monitor that returns true stops the loop; a
        // watching monitor's true is ignored.
        const auto local = monitors;
        for (const Monitor& monitor : local) {
            if (!monitor.global && monitor.handler(event) && monitor.role == Role::handling) {
                return true;
            }
        }
        return false;
    }
    // Hands a key to the global monitors, as if typed into another application.
    void pressElsewhere(const KeyboardEvent& event) {
        const auto global = monitors;
        for (const Monitor& monitor : global) {
            if (monitor.global) {
                monitor.handler(event);
            }
        }
    }
    // A local monitor without a claim function never claims a key.
    bool claims(const KeyboardEvent& event) const {
        return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& monitor) {
            return !monitor.global && monitor.claim && monitor.claim(event);
        });
    }
    int count(bool global) const {
        return static_cast<int>(
            std::count_if(monitors.begin(), monitors.end(),
                          [global](const Monitor& monitor) { return monitor.global == global; }));
    }

    std::vector<Monitor> monitors;
    MonitorToken next = 1;
    bool suspended = false;
};

// The disco switches as the visualizer keeps them, and a window that only counts.
class FakeDiscoLights final : public VorlixDiscoLights {
  public:
    bool discoModeOn() const override { return discoMode; }
    void toggleDiscoMode() override { discoMode = !discoMode; }
    double discoIntensityLevel() const override { return intensity; }
    // Intensity moves in steps of 0.1, held at 1.0 above and 0.1 below.
    void increaseIntensity() override { intensity = std::min(1.0, intensity + 0.1); }
    void decreaseIntensity() override { intensity = std::max(0.1, intensity - 0.1); }
    bool fullScreenDiscoOn() const override { return fullScreen; }
    void setFullScreenDiscoOn(bool on) override { fullScreen = on; }
    // Only a closed-to-open change counts, so repeated shows of an open window add no opening.
    void showFullScreenDisco() override {
        if (!windowOpen) {
            windowOpen = true;
            ++openings;
        }
    }
    // Hiding also turns the full-screen switch off.
    void hideFullScreenDisco() override {
        windowOpen = false;
        fullScreen = false;
    }

    bool discoMode = false;
    double intensity = 0.5;
    bool fullScreen = false;
    bool windowOpen = false;
    int openings = 0;
};

} // namespace vorlix::test
