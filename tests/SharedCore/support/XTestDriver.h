#pragma once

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

  private:
    void* display_ = nullptr;
};

} // namespace SharedCore::test
