#pragma once
// The window's menu bar from the keyboard, as on any desktop: Alt pressed and
// released with no other key or click between highlights the first menu; Left
// and Right move along the bar, Down, Up or Return open the highlighted menu,
// Escape steps back out. While the bar holds the keyboard, no key reaches the
// window's handler. Part of the window layer; GUI thread only.

#include <memory>

class QKeyEvent;
class QMainWindow;
class QMenuBar;
class QObject;
class QStyle;
class QWindow;

namespace platform {

class MenuBarKeys {
public:
    // The frame whose bar is reached, and the video surface the keyboard returns to.
    MenuBarKeys(QMainWindow* frame, QWindow* surface);
    ~MenuBarKeys();
    MenuBarKeys(const MenuBarKeys&) = delete;
    MenuBarKeys& operator=(const MenuBarKeys&) = delete;

    // Readies a new menu bar of the frame for the keyboard.
    void attach(QMenuBar* bar);
    // A key press or release on the video surface; true when the menu bar took it.
    bool keyEvent(QKeyEvent* event);
    // A press on the video leaves the bar.
    void pointerPressed();
    // The bar holds the keyboard (a menu item highlighted from the keyboard).
    bool active() const;

private:
    QMenuBar* bar() const;
    // Once the bar lets go, the keyboard goes back to the video: the bar keeps the focus
    // otherwise, and takes keys such as Escape that are the player's.
    void returnKeyboardIfLeft();

    QMainWindow* m_frame;
    QWindow* m_surface;
    std::unique_ptr<QStyle> m_style;
    std::unique_ptr<QObject> m_watch;  // sees the bar's keys and focus
    bool m_forwarding = false;         // a key on its way to the bar, which may hand it back
};

}  // namespace platform
