#pragma once

#include "SharedUI/Binding.h"

#include "SharedCore/Storage.h"

#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QLabel;

namespace SharedUI {

class SegmentedControl;

// The settings form over the shared preferences: "General" and "Appearance". Every change
// is written to the record and stored at once; there is no save or cancel. A change that
// could not be stored is taken back: the form then shows what the store holds. The form only
// records the choices: a host that wants them applied reads the preferences itself.
class SharedAppSettingsFormView final : public QWidget {
    Q_OBJECT

  public:
    using AppPreferences = SharedCore::AppPreferences;

    static constexpr int spacing = 16;
    // The theme picker's segments, left to right.
    static constexpr AppPreferences::Theme themeOrder[] = {
        AppPreferences::Theme::system, AppPreferences::Theme::light, AppPreferences::Theme::dark};

    // Loads the stored preferences, once.
    explicit SharedAppSettingsFormView(QWidget* parent = nullptr);

    // The preferences the form shows and edits: its own copy, loaded when it was made and
    // again after a change that could not be stored.
    const AppPreferences& preferences() const { return prefs_; }

    QCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    QCheckBox* showMenuBarIconToggle() const { return showMenuBarIcon_; }
    SegmentedControl* themePicker() const { return theme_; }
    QCheckBox* reduceMotionToggle() const { return reduceMotion_; }
    QCheckBox* reduceTransparencyToggle() const { return reduceTransparency_; }

  private:
    // A two-way binding onto one member of the form's preferences whose write stores the
    // whole record at once.
    template <typename T> Binding<T> binding(T AppPreferences::*member);
    QCheckBox* addToggle(const char* title, bool AppPreferences::*member);
    QLabel* addHeadline(const char* title);
    // Every control shows the form's preferences.
    void showPreferences();

    AppPreferences prefs_;
    QCheckBox* launchAtLogin_ = nullptr;
    QCheckBox* showMenuBarIcon_ = nullptr;
    SegmentedControl* theme_ = nullptr;
    QCheckBox* reduceMotion_ = nullptr;
    QCheckBox* reduceTransparency_ = nullptr;
    std::vector<std::pair<QCheckBox*, bool AppPreferences::*>> toggles_;
};

} // namespace SharedUI
