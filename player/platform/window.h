#pragma once
// The player's top-level window on Qt: Qt events become numbered messages for
// one handler (handleMessage(message, wParam, lParam)), timers keep their
// numeric ids, menus deliver WM_COMMAND with their command id, and other
// threads reach the window only through the dispatcher, which outlives it.
// Everything here except MessageDispatcher::post/invalidate belongs to the GUI
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class GlContext;

// Messages, with the values of the platform the player was first written for.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
inline constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
inline constexpr uint32_t WM_EXITMENULOOP = 0x0212;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr uint32_t WM_APP = 0x8000;

inline constexpr uintptr_t SIZE_RESTORED = 0;
inline constexpr uintptr_t SIZE_MINIMIZED = 1;
inline constexpr uintptr_t SIZE_MAXIMIZED = 2;
inline constexpr uint16_t HTCLIENT = 1;

// Key-state bits carried in wParam of the mouse messages.
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;

// Ctrl and Shift as they were when a key or character message's event came,
// carried in its lParam above the 32 bits of key data.
inline constexpr intptr_t KEY_CONTROL_HELD = intptr_t{1} << 32;
inline constexpr intptr_t KEY_SHIFT_HELD = intptr_t{1} << 33;

inline constexpr intptr_t makeLParam(int low, int high) {
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(high) << 16) |
                                                       (static_cast<uint32_t>(low) & 0xFFFF)));
}
inline constexpr int loWord(uintptr_t value) {
    return static_cast<int>(value & 0xFFFF);
}
inline constexpr int hiWord(uintptr_t value) {
    return static_cast<int>((value >> 16) & 0xFFFF);
}
// Signed 16-bit halves (pointer positions may be negative).
inline constexpr int loShort(intptr_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}
inline constexpr int hiShort(intptr_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & 0xFFFF));
}

// lParam of WM_COPYDATA: a pointer to this record, valid during the call.
struct CopyDataRecord {
    uint32_t tag = 0;  // dwData
    const uint8_t* data = nullptr;
    uint32_t byteCount = 0;
};

// lParam of WM_GETMINMAXINFO: the handler fills the minimum size in pixels.
struct MinMaxInfo {
    int minTrackWidth = 0;
    int minTrackHeight = 0;
};

// lParam of WM_DPICHANGED: the rectangle the window should take (pixels).
struct SuggestedRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// lParam of WM_IME_COMPOSITION: the input method's composition (shown, not yet
// text) and its result (text to insert), UTF-16; valid during the call.
struct ImeText {
    std::u16string composition;
    std::u16string result;
};

// wParam of WM_DROPFILES: a pointer to the dropped paths, valid during the call.
using DroppedPaths = std::vector<std::wstring>;

using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// The one handler of the window's messages, living as long as the process.
class MessageDispatcher {
public:
    // Created on first use on the GUI thread, after the application object.
    static MessageDispatcher& instance();

    // GUI thread. Messages posted while no handler is set are dropped.
    void setHandler(MessageHandler handler);
    // GUI thread: calls the handler now; 0 without a handler.
    intptr_t send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Any thread: queues the message for the GUI thread.
    void post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Any thread: one WM_PAINT for any number of calls until it is delivered.
    void invalidate();
    // Any thread: asks the message loop to end with `exitCode`.
    void postQuit(int exitCode);
    bool quitRequested() const;
    int quitCode() const;

    // Waits for the next event when `block` (never while a quit is pending),
    // then handles every event already queued. False when there is no
    // application object to take events from.
    [[nodiscard]] bool pumpEvents(bool block);

private:
    MessageDispatcher();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The GUI application object; makes the display connection. Number
// formatting stays in the "C" locale afterwards.
class GuiApplication {
public:
    GuiApplication(int& argc, char** argv);
    ~GuiApplication();
    GuiApplication(const GuiApplication&) = delete;
    GuiApplication& operator=(const GuiApplication&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A menu entry: a command, a separator or a submenu. The text may carry a key
// hint after a tab, shown right-aligned; '&' is shown as itself.
struct MenuItem {
    enum class Kind { Command, Separator, Submenu };
    Kind kind = Kind::Command;
    uint32_t id = 0;
    std::wstring text;
    bool checkable = false;
    bool checked = false;
    std::vector<MenuItem> children;
};

enum class CursorShape { Arrow, Hand, IBeam, Hidden };

struct WindowPlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
    bool valid = false;
};

// The main window: a frame with a menu bar around an OpenGL 3.3 core surface.
class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates (not shows) the window at (x, y) with its outer size in pixels
    // (the menu bar included), and its GL context; false when no 3.3 core
    // context can be made.
    [[nodiscard]] bool create(const std::wstring& title, int x, int y, int width, int height);
    bool exists() const;
    void show();
    void destroy();  // sends WM_DESTROY first
    void setTitle(const std::wstring& title);
    // The window's icon from an image file (SVG rendered at 256 px); false when unreadable.
    bool setIcon(const std::string& path);

    // Client area in physical pixels and the device-pixel scale (DPI / 96).
    int clientWidth() const;
    int clientHeight() const;
    float dpiScale() const;
    bool isMinimized() const;
    bool isExposed() const;
    bool isForeground() const;
    void restoreAndRaise();
    void minimize();
    void setMinimumSize(int width, int height);             // outer size, pixels
    void setGeometry(int x, int y, int width, int height);  // outer size, pixels

    // Full screen on the window's screen (the menu bar hidden), and back.
    WindowPlacement placement() const;
    void enterFullScreen();
    void leaveFullScreen(const WindowPlacement& saved);

    // Menus: the bar is replaced as a whole; checks are set by command id.
    void setMenuBar(const std::vector<MenuItem>& menus);
    void setMenuBarVisible(bool visible);
    bool hasMenuBar() const;  // built (it may be hidden in full screen)
    bool menuBarVisible() const;
    void setMenuChecked(uint32_t id, bool checked);
    bool menuChecked(uint32_t id) const;
    // The menu bar's items as built (for inspection).
    std::vector<MenuItem> menuBarItems() const;
    // Alt alone moved the keyboard to the menu bar (for inspection); the arrows,
    // Return and Escape walk the menus then, and no key reaches the handler.
    bool menuBarHasKeyboard() const;
    // Opens a context menu at screen position (x, y); the choice comes later
    // as WM_COMMAND, while the frame loop keeps running.
    void showContextMenu(const std::vector<MenuItem>& items, int screenX, int screenY);

    // Timers: WM_TIMER with `id` every `periodMs`; setting an id again re-arms it.
    void setTimer(uint32_t id, uint32_t periodMs);
    void killTimer(uint32_t id);
    bool timerActive(uint32_t id) const;

    void setCursorShape(CursorShape shape);
    CursorShape cursorShape() const;  // the last shape set
    // While enabled the input method composes for the window (WM_IME_COMPOSITION).
    void setTextInputEnabled(bool enabled);
    // Cursor position in client pixels; false when it cannot be read.
    [[nodiscard]] bool cursorClientPos(int& x, int& y) const;
    void clientToScreen(int& x, int& y) const;
    void screenToClient(int& x, int& y) const;
    bool shiftHeld() const;

    // Refresh rate of the window's screen in Hz (0 when unknown). WM_DISPLAYCHANGE is
    // posted when the window moves to another screen or the screen's rate changes.
    double screenRefreshRate() const;
    // Size of the primary screen in pixels.
    static void primaryScreenSize(int& width, int& height);
    // The primary screen less its panels and docks, in pixels; all 0 when unknown.
    static void primaryScreenWorkArea(int& x, int& y, int& width, int& height);
    static float systemDpiScale();

    // GL: the window's context, current on the GUI thread while drawing.
    [[nodiscard]] bool makeCurrent();
    // Framebuffer name of the window surface (0 on most platforms).
    unsigned defaultFramebuffer() const;
    // Swaps with interval 1 and paces to the display's refresh when the
    // swap returned early; nothing (false) while minimised or unexposed.
    bool swapBuffers(double refreshHz);
    // A pass that shows nothing new: sleeps to the refresh deadline a swap would have
    // waited for, without swapping.
    void waitForNextRefresh(double refreshHz);
    // The same deadline as a time to wait (seconds), for a caller that waits on something
    // else meanwhile.
    double nextRefreshDelay(double refreshHz);
    uint64_t swapCount() const;
    // The window's context wrapped for sharing with the render thread.
    GlContext* glContext();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Paces presentation when the swap does not wait for the vertical blank.
class SwapPacer {
public:
    // Seconds to sleep after a swap that began at `swapStart` and returned at
    // `now` (monotonic seconds) so that frames stay 1/refreshHz apart. A swap
    // that took half a period or more is taken as paced by the display.
    double sleepAfterSwap(double swapStart, double now, double refreshHz);

private:
    double m_nextDeadline = 0;
};

// The unshifted virtual-key code of a physical key given as its Linux input
// scan code (X11 key code − 8); 0 for a key without one.
uint32_t virtualKeyFromScanCode(uint32_t scanCode);

}  // namespace platform
