/*
 * Checks three pieces of keyboard handling against real Qt events: keyboardEventFrom turning a
 * QKeyEvent into a KeyboardEvent, the shared ApplicationKeyboardHost asking its monitors about
 * each press, and ShortcutGate deciding when shortcuts are suspended. KeyWindow gives the host
 * tests a shown, active window whose focus sits on a nested recorder, so a press sent to the
 * window travels to the focus widget and then its parent, each of which records the key. Monitors
 * removes every token a test added when it goes out of scope, so the shared host keeps no monitors
 * from an earlier test. The translation test needs no window and builds its events through
 * translate.
 */
#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/keyboard/KeyEventTranslation.h"
#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/support/KeyRecorder.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace vorlix;

namespace {

using Kind = VorlixKeyboardHost::EventKind;
using Role = VorlixKeyboardHost::Role;

using test::KeyRecorder;

// A shown window whose focus sits two levels down, so key events pass through the
// window, the focus widget and its parents.
struct KeyWindow {
    // Only leaf takes strong focus; field is a sibling line edit kept for the gate test. Focus is
    // set only after the window is active, and a failed wait is recorded without stopping the
    // constructor.
    KeyWindow() {
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        middle = new KeyRecorder(&window);
        layout->addWidget(middle);
        auto* inner = new QVBoxLayout(middle);
        leaf = new KeyRecorder(middle);
        leaf->setFocusPolicy(Qt::StrongFocus);
        inner->addWidget(leaf);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        leaf->setFocus();
    }
    // Sending keys to the QWindow rather than to a widget makes Qt route them as the window system
    // would: to the focus widget first, then up its parents.
    QWindow* handle() { return window.windowHandle(); }

    // The child widgets are parented to window and deleted with it; the raw pointers below do not
    // own them.
    KeyRecorder window;
    KeyRecorder* middle = nullptr;
    KeyRecorder* leaf = nullptr;
    QLineEdit* field = nullptr;
};

// Removal sits in the destructor so it still runs when an ASSERT leaves the test early.
struct Monitors {
    ~Monitors() {
        for (auto token : tokens) {
            ApplicationKeyboardHost::shared().removeMonitor(token);
        }
    }
    // Returns the token unchanged so a call to addLocalMonitor can be wrapped in place.
    VorlixKeyboardHost::MonitorToken add(VorlixKeyboardHost::MonitorToken token) {
        tokens.push_back(token);
        return token;
    }
    std::vector<VorlixKeyboardHost::MonitorToken> tokens;
};

struct Press {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    quint32 nativeModifiers = 0;
};

// The defaults give a plain press with no text and no native modifier bits.
Press press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
            quint32 nativeModifiers = 0) {
    return {key, modifiers, text, nativeModifiers};
}

// Scan code and native virtual key are both 0; only the Qt key, modifiers, native modifiers and
// text vary between cases.
std::optional<KeyboardEvent> translate(const Press& p) {
    return keyboardEventFrom(
        QKeyEvent(QEvent::KeyPress, p.key, p.modifiers, 0, 0, p.nativeModifiers, p.text));
}

} // namespace

// Each case pairs an event with its expected translation: key is the lower-cased key name whatever
// the modifiers (Ctrl+Shift+A gives "a", Shift+Q gives "q"), while characters keep the text Qt
// supplied, control characters included. The W case passes native modifier bits and expects
// capsLock alone, without shift, though its text is upper case.
TEST(KeyEventTranslation, ReadsTheKeyIgnoringModifiersLowerCased) {
    struct Case {
        Press event;
        KeyboardEvent::Type type;
        QString key;
        QString characters;
        KeyModifiers modifiers;
    };
    const std::vector<Case> cases{
        {press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x01")),
         KeyboardEvent::Type::keyDown, QStringLiteral("a"), QStringLiteral("\x01"),
         KeyModifier::ctrl | KeyModifier::shift},
        {press(Qt::Key_Q, Qt::ShiftModifier, QStringLiteral("Q")), KeyboardEvent::Type::keyDown,
         QStringLiteral("q"), QStringLiteral("Q"), KeyModifier::shift},
        {press(Qt::Key_1, Qt::KeypadModifier, QStringLiteral("1")), KeyboardEvent::Type::keyDown,
         QStringLiteral("1"), QStringLiteral("1"), KeyModifier::keypad},
        {press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")),
         KeyboardEvent::Type::keyDown,
         QStringLiteral(" "),
         QStringLiteral(" "),
         {}},
        {press(Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!")), KeyboardEvent::Type::keyDown,
         QStringLiteral("!"), QStringLiteral("!"), KeyModifier::shift},
        {press(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+")),
         KeyboardEvent::Type::keyDown,
         QStringLiteral("+"),
         QStringLiteral("+"),
         {}},
        {press(Qt::Key_E, Qt::MetaModifier | Qt::AltModifier, QStringLiteral("e")),
         KeyboardEvent::Type::keyDown, QStringLiteral("e"), QStringLiteral("e"),
         KeyModifier::super | KeyModifier::alt},
        {press(Qt::Key_W, Qt::NoModifier, QStringLiteral("W"), 0x2), KeyboardEvent::Type::keyDown,
         QStringLiteral("w"), QStringLiteral("W"), KeyModifier::capsLock},
        {press(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")),
         KeyboardEvent::Type::keyDown,
         QStringLiteral("\x1b"),
         QStringLiteral("\x1b"),
         {}},
        // Qt reports a modifier key's own event with its modifier already toggled.
        {press(Qt::Key_Shift, Qt::ShiftModifier), KeyboardEvent::Type::modifiersChanged, {}, {}, {}},
    };
    // keyCode must carry the Qt key unchanged in every case.
    for (const Case& c : cases) {
        const auto translated = translate(c.event);
        ASSERT_TRUE(translated) << c.key.toStdString();
        EXPECT_EQ(translated->type, c.type);
        EXPECT_EQ(translated->key, c.key);
        EXPECT_EQ(translated->characters, c.characters);
        EXPECT_EQ(translated->modifiers, c.modifiers) << c.key.toStdString();
        EXPECT_EQ(translated->keyCode, c.event.key);
    }

    // Keys that type nothing still give one character of their own, apart from the letters.
    const auto left = translate(press(Qt::Key_Left));
    // Neither Left nor F1 types text, yet each gets a one-character key that is not a letter or
    // digit and differs from the other's.
    const auto f1 = translate(press(Qt::Key_F1));
    ASSERT_TRUE(left && f1);
    EXPECT_EQ(left->key.size(), 1);
    EXPECT_FALSE(left->key.front().isLetterOrNumber());
    EXPECT_NE(left->key, f1->key);
    EXPECT_TRUE(left->characters.isEmpty());

    // A release is nothing, unless of a modifier key.
    EXPECT_FALSE(
        keyboardEventFrom(QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"))));
    // A Shift release reports no Shift modifier, yet it still yields a modifiersChanged event.
    const auto shiftUp = keyboardEventFrom(QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier));
    ASSERT_TRUE(shiftUp);
    EXPECT_EQ(shiftUp->type, KeyboardEvent::Type::modifiersChanged);
}

TEST(ApplicationKeyboardHost, EachPhysicalPressReachesEveryMonitorOnceWatchersFirst) {
    KeyWindow keys;
    Monitors monitors;
    ApplicationKeyboardHost& host = ApplicationKeyboardHost::shared();
    std::vector<QString> order;
    // Installed first, yet asked after the watcher.
    monitors.add(host.addLocalMonitor(Kind::keyDown, Role::handling, [&](const KeyboardEvent& event) {
        order.push_back(QStringLiteral("handle ") + event.key);
        return event.key == QLatin1String("]");
    }));
    monitors.add(host.addLocalMonitor(Kind::keyDown | Kind::modifiersChanged, Role::watching,
                                      [&](const KeyboardEvent& event) {
                                          order.push_back(QStringLiteral("watch ") + event.key);
                                          return true; // a watcher cannot take a key
                                      }));
    EXPECT_EQ(host.localMonitorCount(), 2);

    // Through the window, as the window system delivers: window, focus widget, parents.
    QTest::keyClick(keys.handle(), Qt::Key_X);
    // The watcher is asked before the handler though added second; both recorders saw X, so an
    // untaken key reaches the focus widget and its parent.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("watch x"), QStringLiteral("handle x")}));
    EXPECT_EQ(keys.leaf->keys, std::vector<int>{Qt::Key_X});
    EXPECT_EQ(keys.middle->keys, std::vector<int>{Qt::Key_X});
    // Straight to a widget, as a test or another part of the app may send it.
    order.clear();
    QTest::keyClick(keys.leaf, Qt::Key_X);
    QTest::keyClick(keys.leaf, Qt::Key_X);
    // Two presses sent straight to leaf give four entries: each press is asked once of each
    // monitor, and the releases reach neither, since a non-modifier release translates to nothing.
    EXPECT_EQ(order.size(), 4u);

    // A handled key goes no further.
    order.clear();
    keys.leaf->keys.clear();
    QTest::keyClick(keys.handle(), Qt::Key_BracketRight);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("watch ]"), QStringLiteral("handle ]")}));
    // Taken by the handler, "]" never reaches the focus widget.
    EXPECT_TRUE(keys.leaf->keys.empty());

    // Modifier keys alone only reach monitors that ask for modifier changes.
    order.clear();
    QTest::keyClick(keys.handle(), Qt::Key_Shift);
    // Shift's press and release are both modifiersChanged events; only the watcher asks for that
    // kind, so the count is 2, not 4.
    EXPECT_EQ(order.size(), 2u); // press and release, watcher only
}

// Global monitors, and a local one added and removed, judged by the host's counts and by whether
// keys still reach the focus widget.
TEST(ApplicationKeyboardHost, FilterComesAndGoesWithTheLocalMonitorsGlobalOnesHearNothing) {
    KeyWindow keys;
    ApplicationKeyboardHost& host = ApplicationKeyboardHost::shared();
    int heard = 0;
    const auto global =
        host.addGlobalMonitor(Kind::keyDown, [&](const KeyboardEvent&) { return ++heard, false; });
    EXPECT_EQ(host.globalMonitorCount(), 1);
    EXPECT_EQ(host.localMonitorCount(), 0);
    QTest::keyClick(keys.handle(), Qt::Key_X);
    // A global monitor's counter stays 0 for a press in the application's own window.
    EXPECT_EQ(heard, 0);
    const auto local =
        host.addLocalMonitor(Kind::keyDown, Role::handling, [&](const KeyboardEvent&) { return true; });
    host.removeMonitor(local);
    // Removing the same token a second time and removing token 0 must change nothing, leaving both
    // counts at 0.
    host.removeMonitor(local);
    host.removeMonitor(0);
    host.removeMonitor(global);
    EXPECT_EQ(host.globalMonitorCount() + host.localMonitorCount(), 0);
    QTest::keyClick(keys.handle(), Qt::Key_X);
    // Both X presses, before and after the monitors came and went, reached the focus widget.
    EXPECT_EQ(keys.leaf->keys.size(), 2u);
}

// Focus in a line edit suspends shortcuts; focus goes back to leaf before the other checks so they
// start unsuspended.
TEST(ShortcutGate, TextInputsPopupsAndForeignModalDialogsSuspendTheShortcuts) {
    KeyWindow keys;
    EXPECT_FALSE(ShortcutGate::shortcutsSuspended());
    keys.field->setFocus();
    EXPECT_TRUE(ShortcutGate::shortcutsSuspended());
    keys.leaf->setFocus();

    QComboBox plain;
    QComboBox editable;
    editable.setEditable(true);
    QSpinBox spin;
    QSpinBox readOnly;
    readOnly.setReadOnly(true);
    // A plain combo box and a read-only spin box count as no text input; an editable combo box and
    // a writable spin box do.
    EXPECT_FALSE(ShortcutGate::isTextInput(&plain));
    EXPECT_TRUE(ShortcutGate::isTextInput(&editable));
    EXPECT_TRUE(ShortcutGate::isTextInput(&spin));
    EXPECT_FALSE(ShortcutGate::isTextInput(&readOnly));
    EXPECT_FALSE(ShortcutGate::isTextInput(keys.leaf));

    QMenu menu;
    menu.addAction(QStringLiteral("Kick"));
    menu.popup(keys.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // A shown popup menu suspends the shortcuts, and hiding it restores them.
    EXPECT_TRUE(ShortcutGate::shortcutsSuspended());
    menu.hide();
    EXPECT_FALSE(ShortcutGate::shortcutsSuspended());

    auto dialog = std::make_unique<QDialog>(&keys.window);
    dialog->setModal(true);
    dialog->show();
    EXPECT_TRUE(ShortcutGate::shortcutsSuspended());
    dialog->hide();
    // A modal dialog suspends the shortcuts unless registered with keepShortcutsWhileOpen; it is
    // registered while hidden and only then shown again.
    ShortcutGate::keepShortcutsWhileOpen(dialog.get());
    dialog->show();
    EXPECT_FALSE(ShortcutGate::shortcutsSuspended());
}
