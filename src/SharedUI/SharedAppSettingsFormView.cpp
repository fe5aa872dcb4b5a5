/*
 * Builds the settings form as one column, each control wired to a Binding on one member of the
 * form's own AppPreferences copy. A write changes that member, then stores the whole record; if
 * the save fails, the record is reloaded from storage and showPreferences pushes the reloaded
 * values into every control. After each user change, the handler also reads the binding back into
 * its control, so the control shows the result rather than the click. addHeadline and addToggle
 * append to the column, so they need the constructor's layout in place, and their call order is
 * the on-screen order.
 */
#include "SharedUI/SharedAppSettingsFormView.h"

#include "SharedUI/SegmentedControl.h"
#include "SharedUI/SharedStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace SharedUI {

namespace {

QString localized(const char* key) {
    // This context must match the one given to QT_TRANSLATE_NOOP, or the marked strings are not
    // found in the translation.
    return QCoreApplication::translate("SharedAppSettingsFormView", key);
}

int themeIndex(SharedCore::AppPreferences::Theme theme) {
    const auto& order = SharedAppSettingsFormView::themeOrder;
    const auto* found = std::find(std::begin(order), std::end(order), theme);
    // A theme missing from themeOrder falls back to segment 0, System.
    return found == std::end(order) ? 0 : static_cast<int>(found - std::begin(order));
}

} // namespace

template <typename T> Binding<T> SharedAppSettingsFormView::binding(T AppPreferences::*member) {
    // Both lambdas capture this, so a binding must not be used after the form is destroyed.
    return Binding<T>([this, member] { return prefs_.*member; },
                      [this, member](const T& value) {
                          AppPreferences copy = prefs_;
                          copy.*member = value;
                          prefs_ = copy;
                          // A change that could not be saved is not shown as made.
                          if (!prefs_.save()) {
                              // Reloading replaces the whole record, so every member reverts to
                              // its stored value, not only the one just written.
                              prefs_ = AppPreferences::load();
                              showPreferences();
                          }
                      });
}

SharedAppSettingsFormView::SharedAppSettingsFormView(QWidget* parent)
    : QWidget(parent), prefs_(AppPreferences::load()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The alignment keeps the controls packed at the top left instead of spreading over a taller
    // widget.
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    addHeadline(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "General"));
    // QT_TRANSLATE_NOOP only marks the title for extraction; addToggle translates it at run time.
    launchAtLogin_ = addToggle(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Launch at login"),
                               &AppPreferences::launchAtLogin);
    showMenuBarIcon_ = addToggle(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Show menu bar icon"),
                                 &AppPreferences::showMenuBarIcon);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    addHeadline(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Appearance"));
    auto* themeRow = new QWidget(this);
    auto* themeLayout = new QHBoxLayout(themeRow);
    themeLayout->setContentsMargins(0, 0, 0, 0);
    themeLayout->setSpacing(Metrics::defaultSpacing);
    auto* themeLabel =
        new QLabel(localized(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Theme")), themeRow);
    themeLabel->setTextFormat(Qt::PlainText);
    // The titles must stay in the same order as themeOrder, since a segment's index is used as the
    // index into it.
    theme_ = new SegmentedControl({localized(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "System")),
                                   localized(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Light")),
                                   localized(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Dark"))},
                                  themeRow);
    theme_->setAccessibleName(themeLabel->text());
    themeLayout->addWidget(themeLabel);
    themeLayout->addWidget(theme_);
    themeLayout->addStretch(1);
    column->addWidget(themeRow);
    const Binding<AppPreferences::Theme> themeBinding = binding(&AppPreferences::theme);
    theme_->setSelectedIndex(themeIndex(themeBinding.get()));
    connect(theme_, &SegmentedControl::segmentChosen, this, [this, themeBinding](int index) {
        // The index is one of the three segments, so it is always valid in themeOrder; reselecting
        // from the binding afterwards shows the stored theme if the save failed.
        themeBinding.set(themeOrder[index]);
        theme_->setSelectedIndex(themeIndex(themeBinding.get()));
    });

    reduceMotion_ = addToggle(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Reduce motion"),
                              &AppPreferences::reduceMotion);
    reduceTransparency_ = addToggle(QT_TRANSLATE_NOOP("SharedAppSettingsFormView", "Reduce transparency"),
                                    &AppPreferences::reduceTransparency);
    // The form takes the available width but keeps the height of its controls.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SharedAppSettingsFormView::showPreferences() {
    for (const auto& [toggle, member] : toggles_) {
        // Blocking signals keeps toggled from firing, which would otherwise write the value
        // straight back through its binding.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(prefs_.*member);
    }
    // setSelectedIndex emits nothing, so the picker needs no blocker.
    theme_->setSelectedIndex(themeIndex(prefs_.theme));
}

QLabel* SharedAppSettingsFormView::addHeadline(const char* title) {
    auto* headline = new QLabel(localized(title), this);
    headline->setTextFormat(Qt::PlainText);
    headline->setFont(systemFont(TextStyle::headline, QFont::Bold));
    // layout() is the column created in the constructor, which must already exist when this runs.
    layout()->addWidget(headline);
    return headline;
}

QCheckBox* SharedAppSettingsFormView::addToggle(const char* title, bool AppPreferences::*member) {
    auto* toggle = new QCheckBox(localized(title), this);
    const Binding<bool> bound = binding(member);
    toggle->setChecked(bound.get());
    // The binding is captured by value; after the write, the box is set from the binding with
    // signals blocked, so a failed save shows the stored value without writing again.
    connect(toggle, &QCheckBox::toggled, this, [toggle, bound](bool on) {
        bound.set(on);
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(bound.get());
    });
    layout()->addWidget(toggle);
    // Each box is recorded with its member so showPreferences can refresh it after a reload.
    toggles_.emplace_back(toggle, member);
    return toggle;
}

} // namespace SharedUI
