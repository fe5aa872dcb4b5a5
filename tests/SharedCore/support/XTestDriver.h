#pragma once

#include <vector>

namespace SharedCore::test {

// Plays the user on the test display through XTest, on a connection of its own.
class XTestDriver {
  public:
    XTestDriver();
    ~XTestDriver();
    XTestDriver(const XTestDriver&) = delete;
    XTestDriver& operator=(const XTestDriver&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    void movePointer(int x, int y);
    void button(int number, bool pressed);
    // Presses and releases the key of the keysym name ("a", "Return", "BackSpace", "Shift_L"),
    // with Shift held when `shift`; returns its key code, 0 when the display has no such key.
    unsigned keyTap(const char* keysymName, bool shift = false);
    unsigned keyCode(const char* keysymName) const;
    // Presses or releases the key alone (a modifier held down across other keys).
    void key(const char* keysymName, bool pressed);
    // The keyboard's modifiers in effect (held, latched and locked), as an X modifier mask.
    unsigned modifiers() const;
    // Every key code's keysyms, level by level, as the server has them now, from the lowest
    // key code.
    std::vector<std::vector<unsigned long>> keyboardMap() const;
    unsigned minimumKeyCode() const;
    // How many key codes carry no keysym at all.
    int emptyKeyCodes() const;
    // The key code whose first level carries the keysym; 0 when none does.
    unsigned keyCodeCarrying(unsigned long keysym) const;
    // Maps the key code to the keysym on its first two levels, as another client of the
    // display may do at any time (0, NoSymbol: to nothing).
    void mapKeyCode(unsigned keyCode, unsigned long keysym);
    // Gives the key code these keysyms, level by level (as keyboardMap() lists them).
    void setKeyCodeLevels(unsigned keyCode, const std::vector<unsigned long>& levels);
    // The window that has the keyboard focus, and giving it to a window, as a window manager
    // does whatever the windows' owners are doing.
    unsigned long focusWindow() const;
    void setFocusWindow(unsigned long window);
    // The windows whose parent is the root window, in stacking order.
    std::vector<unsigned long> topLevelWindows() const;
    // Releases the modifier keys and undoes every lock (Caps Lock): the display's keyboard
    // as the next test expects it.
    void resetKeyboard();

  private:
    void* display_ = nullptr;
};

} // namespace SharedCore::test
