/*
 * Bridges Qt to a message interface: a singleton dispatcher hands numbered messages with two
 * integer parameters to one handler. Surface turns Qt events into such messages, in device pixels
 * and virtual-key codes. Most are sent synchronously through send; menu commands, quit and paint
 * requests are posted and run when pumpEvents processes Qt's queue. Window owns the frame, GL
 * context, timers and menu state; create must run before the other calls do anything, and
 * swapBuffers paces frames through SwapPacer.
 */
#include "platform/window.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "platform/file_dialog.h"
#include "platform/file_names.h"
#include "platform/gl_context.h"
#include "platform/menu_bar_keys.h"
#include "platform/text.h"

namespace platform {
namespace {

// These private event types stand for a queued message, a coalesced paint request and a wake-up
// that carries no work.
constexpr QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 101);
constexpr QEvent::Type kPaintEvent = static_cast<QEvent::Type>(QEvent::User + 102);
constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 103);

// Carries a posted message's three values until the event loop delivers it to the dispatcher
// object.
class MessageEvent final : public QEvent {
public:
    MessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(kMessageEvent), message(message), wParam(wParam), lParam(lParam) {}
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Seconds on the steady clock; SwapPacer only compares such readings with each other.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// On Linux wchar_t is 32 bits, so fromWCharArray reads each element as one code point.
QString toQString(const std::wstring& text) {
    if (hasEscapedBytes(text)) {
        // A file name's undecodable bytes show as replacement characters.
        const std::wstring shown = displayFileName(text);
        return QString::fromWCharArray(shown.data(), static_cast<qsizetype>(shown.size()));
    }
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Labels show '&' as itself; Qt reads a single one as a mnemonic marker.
QString menuLabel(const std::wstring& text) {
    QString label = toQString(text);
    // Example: "Save & Quit" becomes "Save && Quit", which Qt shows with a single ampersand.
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    return label;
}

// Virtual-key codes of keys without an ASCII code of their own.
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                   VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
                   VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                   VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                   VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_APPS = 0x5D,
                   VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
                   VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_OEM_1 = 0xBA,
                   VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                   VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
                   VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// Without a scan code (offscreen platforms) fall back to Qt's key, unshifted
// where it is a shifted symbol of the US layout.
uint32_t virtualKeyFromQtKey(int key) {
    // Qt's letter and digit keys use the ASCII codes of the upper-case letters and digits, which
    // are also their virtual-key codes.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint32_t>(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint32_t>(key);
    // Example: Qt::Key_F5 is four past Key_F1, giving VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Menu:
            return VK_APPS;
        case Qt::Key_Space:
            return VK_SPACE;
        // Shifted digits map back to their digit key: Key_Exclam is Shift+1 on the US layout, so
        // it gives '1'.
        case Qt::Key_Exclam:
            return '1';
        case Qt::Key_At:
            return '2';
        case Qt::Key_NumberSign:
            return '3';
        case Qt::Key_Dollar:
            return '4';
        case Qt::Key_Percent:
            return '5';
        case Qt::Key_AsciiCircum:
            return '6';
        case Qt::Key_Ampersand:
            return '7';
        case Qt::Key_Asterisk:
            return '8';
        case Qt::Key_ParenLeft:
            return '9';
        case Qt::Key_ParenRight:
            return '0';
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return VK_OEM_PLUS;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return VK_OEM_4;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return VK_OEM_6;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return VK_OEM_1;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return VK_OEM_7;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return VK_OEM_3;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return VK_OEM_5;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return VK_OEM_COMMA;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return VK_OEM_PERIOD;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return VK_OEM_2;
        // Unlisted keys give 0, which means no virtual key.
        default:
            return 0;
    }
}

}  // namespace

// The X keycode minus 8, as virtualKeyOf computes it, is looked up by physical position. The
// result therefore ignores the active layout: code 16 gives 'Q' whatever letter that key types.
uint32_t virtualKeyFromScanCode(uint32_t scanCode) {
    // Linux input codes of the main block, in their physical rows.
    static constexpr char kRow1[] = "1234567890";  // codes 2..11
    static constexpr char kRow2[] = "QWERTYUIOP";  // 16..25
    static constexpr char kRow3[] = "ASDFGHJKL";   // 30..38
    static constexpr char kRow4[] = "ZXCVBNM";     // 44..50
    if (scanCode >= 2 && scanCode <= 11)
        return static_cast<uint32_t>(kRow1[scanCode - 2]);
    if (scanCode >= 16 && scanCode <= 25)
        return static_cast<uint32_t>(kRow2[scanCode - 16]);
    if (scanCode >= 30 && scanCode <= 38)
        return static_cast<uint32_t>(kRow3[scanCode - 30]);
    if (scanCode >= 44 && scanCode <= 50)
        return static_cast<uint32_t>(kRow4[scanCode - 44]);
    // Example: code 63 gives VK_F1 + 4, the F5 key.
    if (scanCode >= 59 && scanCode <= 68)
        return VK_F1 + (scanCode - 59);  // F1..F10
    switch (scanCode) {
        case 1:
            return VK_ESCAPE;
        case 12:
            return VK_OEM_MINUS;
        case 13:
            return VK_OEM_PLUS;
        case 14:
            return VK_BACK;
        case 15:
            return VK_TAB;
        case 26:
            return VK_OEM_4;
        case 27:
            return VK_OEM_6;
        case 28:
        // The second codes for Return, Control and Alt (96, 97, 100) give the same virtual key as
        // their main-block codes.
        case 96:
            return VK_RETURN;
        case 29:
        case 97:
            return VK_CONTROL;
        case 39:
            return VK_OEM_1;
        case 40:
            return VK_OEM_7;
        case 41:
            return VK_OEM_3;
        case 42:
        case 54:
            return VK_SHIFT;
        case 43:
            return VK_OEM_5;
        case 51:
            return VK_OEM_COMMA;
        case 52:
            return VK_OEM_PERIOD;
        case 53:
            return VK_OEM_2;
        case 55:
            return VK_MULTIPLY;
        case 56:
        case 100:
            return VK_MENU;
        case 57:
            return VK_SPACE;
        case 58:
            return VK_CAPITAL;
        // Keypad digit codes always give VK_NUMPAD0 plus the digit; nothing here looks at Num
        // Lock.
        case 71:
            return VK_NUMPAD0 + 7;
        case 72:
            return VK_NUMPAD0 + 8;
        case 73:
            return VK_NUMPAD0 + 9;
        case 74:
            return VK_SUBTRACT;
        case 75:
            return VK_NUMPAD0 + 4;
        case 76:
            return VK_NUMPAD0 + 5;
        case 77:
            return VK_NUMPAD0 + 6;
        case 78:
            return VK_ADD;
        case 79:
            return VK_NUMPAD0 + 1;
        case 80:
            return VK_NUMPAD0 + 2;
        case 81:
            return VK_NUMPAD0 + 3;
        case 82:
            return VK_NUMPAD0;
        case 83:
            return VK_DECIMAL;
        case 86:
            return VK_OEM_102;
        case 87:
            return VK_F1 + 10;  // F11
        case 88:
            return VK_F1 + 11;  // F12
        case 98:
            return VK_DIVIDE;
        case 102:
            return VK_HOME;
        case 103:
            return VK_UP;
        case 104:
            return VK_PRIOR;
        case 105:
            return VK_LEFT;
        case 106:
            return VK_RIGHT;
        case 107:
            return VK_END;
        case 108:
            return VK_DOWN;
        case 109:
            return VK_NEXT;
        case 110:
            return VK_INSERT;
        case 111:
            return VK_DELETE;
        case 119:
            return VK_PAUSE;
        case 127:
            return VK_APPS;
        // Unlisted codes give 0, so virtualKeyOf falls back to Qt's key.
        default:
            return 0;
    }
}

double SwapPacer::sleepAfterSwap(double swapStart, double now, double refreshHz) {
    // Rates of 1 Hz or below count as 60 Hz; the period at 60 Hz is about 16.7 ms.
    const double period = 1.0 / (refreshHz > 1.0 ? refreshHz : 60.0);
    // A swap that took at least half a period counts as blocked by the display, so the schedule
    // restarts at now. At 60 Hz the threshold is about 8.3 ms.
    if (now - swapStart >= 0.5 * period) {
        m_nextDeadline = now;  // the display paced this swap
        return 0.0;
    }
    // Otherwise the deadline moves one period per call. With the last deadline at 1.000 s, 60 Hz
    // and now at 1.005 s, the next deadline is 1.0167 s and the sleep is about 11.7 ms.
    m_nextDeadline += period;
    // First frame, or late by more than a frame: start counting from now.
    if (m_nextDeadline <= 0.0 || now > m_nextDeadline + period) {
        m_nextDeadline = now;
        return 0.0;
    }
    // A deadline already passed, but by less than a period, gives no sleep and keeps the schedule,
    // so a slightly late frame catches up without a reset.
    return m_nextDeadline > now ? m_nextDeadline - now : 0.0;
}

// --- dispatcher

class DispatcherObject final : public QObject {
public:
    // The single callback for both sent and delivered messages; when it is empty, messages are
    // dropped.
    MessageHandler handler;
    // Set by invalidate and cleared just before the paint is delivered, so a request made during
    // the paint queues another one.
    std::atomic<bool> paintPending{false};
    // Atomics make setting and reading these from different threads well defined.
    std::atomic<bool> quit{false};
    std::atomic<int> quitCode{0};

    // All three private types return true, so none of them reaches QObject::event.
    bool event(QEvent* event) override {
        if (event->type() == kMessageEvent) {
            auto* m = static_cast<MessageEvent*>(event);
            if (handler)
                handler(m->message, m->wParam, m->lParam);
            return true;
        }
        if (event->type() == kPaintEvent) {
            paintPending.store(false);
            if (handler)
                handler(WM_PAINT, 0, 0);
            return true;
        }
        // The wake event carries nothing; posting it only makes a processEvents call that is
        // waiting for events return.
        if (event->type() == kWakeEvent)
            return true;
        return QObject::event(event);
    }
};

struct MessageDispatcher::Impl {
    DispatcherObject object;
};

MessageDispatcher::MessageDispatcher() : m_impl(std::make_unique<Impl>()) {}

MessageDispatcher& MessageDispatcher::instance() {
    // Never destroyed: worker threads may still post while the process ends.
    static MessageDispatcher* dispatcher = new MessageDispatcher();
    return *dispatcher;
}

void MessageDispatcher::setHandler(MessageHandler handler) {
    // The same handler serves send and every delivered post.
    m_impl->object.handler = std::move(handler);
}

intptr_t MessageDispatcher::send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto& handler = m_impl->object.handler;
    // The handler runs right away on the calling thread, and its result is returned; 0 without a
    // handler.
    return handler ? handler(message, wParam, lParam) : 0;
}

void MessageDispatcher::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // QCoreApplication::postEvent is thread-safe and takes ownership of the event; the handler
    // runs later, when the dispatcher object's thread processes events.
    QCoreApplication::postEvent(&m_impl->object, new MessageEvent(message, wParam, lParam));
}

void MessageDispatcher::invalidate() {
    // Repeated requests coalesce: only the first call after a delivered paint posts an event, and
    // later calls find the flag set and return.
    if (m_impl->object.paintPending.exchange(true))
        return;
    // Low priority: like a paint request, it waits for input already queued.
    QCoreApplication::postEvent(&m_impl->object, new QEvent(kPaintEvent), Qt::LowEventPriority);
}

void MessageDispatcher::postQuit(int exitCode) {
    // The code is stored before the flag and both before the wake event, so a reader that sees
    // quit also sees the code.
    m_impl->object.quitCode.store(exitCode);
    m_impl->object.quit.store(true);
    QCoreApplication::postEvent(&m_impl->object, new QEvent(kWakeEvent));
}

bool MessageDispatcher::quitRequested() const {
    return m_impl->object.quit.load();
}
int MessageDispatcher::quitCode() const {
    return m_impl->object.quitCode.load();
}

// Returns false without a Qt application. With block set it first waits for at least one event,
// unless a quit is already requested, then runs whatever is queued without waiting.
bool MessageDispatcher::pumpEvents(bool block) {
    if (!QCoreApplication::instance())
        return false;
    if (block && !quitRequested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Menus closed by the user are deleted later; no exec() loop runs to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

struct GuiApplication::Impl {
    std::unique_ptr<QApplication> app;
};

GuiApplication::GuiApplication(int& argc, char** argv) : m_impl(std::make_unique<Impl>()) {
    // QApplication keeps a reference to argc, so the caller's argc must outlive this object.
    m_impl->app = std::make_unique<QApplication>(argc, argv);
    // Qt sets the process locale from the environment; numbers stay "C".
    std::setlocale(LC_NUMERIC, "C");
}

GuiApplication::~GuiApplication() = default;

// --- window

namespace {

class Surface;

// Another program may destroy our X window (xdotool windowclose, a killed
// window manager), or only the GL surface inside it: Qt would keep drawing into
// nothing, and a swap into a destroyed drawable crashes the GL driver. Seeing
// either one's DestroyNotify, we stop drawing at once and close the way the user
// would.
class DestroyWatch final : public QAbstractNativeEventFilter {
public:
    explicit DestroyWatch(std::function<void(uint32_t window)> onDestroyed)
        : m_onDestroyed(std::move(onDestroyed)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // Under X, Qt passes xcb events with this type name; events of any other type are ignored.
        // Returning false always lets Qt go on processing the event.
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit of response_type marks events sent by another client, and masking it
        // catches those as well.
        if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY)
            m_onDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        return false;
    }

private:
    std::function<void(uint32_t)> m_onDestroyed;
};

class Frame final : public QMainWindow {
public:
    // Keys reach the frame instead of the GL surface when the X focus sits on
    // the frame (no window manager, or right after leaving full screen).
    QWindow* keyTarget = nullptr;
    // Shared with the surface and owned by Window::Impl.
    MenuBarKeys* menuKeys = nullptr;

    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the handler decides (WM_CLOSE destroys the window)
        // send runs the handler before this event returns.
        MessageDispatcher::instance().send(WM_CLOSE);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { forwardKey(event); }
    void keyReleaseEvent(QKeyEvent* event) override { forwardKey(event); }

private:
    void forwardKey(QKeyEvent* event) {
        // The menu bar, holding the keyboard, had the key first; it goes no further.
        if (menuKeys && menuKeys->active()) {
            event->accept();
            return;
        }
        if (keyTarget) {
            // sendEvent hands the same event object to the surface at once, so the surface's key
            // handling finishes before accept marks it handled here.
            QCoreApplication::sendEvent(keyTarget, event);
            event->accept();
        } else {
            event->ignore();
        }
    }
};

// Only the left and right buttons and Shift and Control are reported; the middle button, extra
// buttons and Alt are dropped.
uintptr_t mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uintptr_t state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    return state;
}

// These bits are ORed into key messages' lParam next to the repeat count and scan code.
intptr_t keyModifierBits(Qt::KeyboardModifiers modifiers) {
    intptr_t bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= KEY_CONTROL_HELD;
    if (modifiers & Qt::ShiftModifier)
        bits |= KEY_SHIFT_HELD;
    return bits;
}

// The unshifted key on the physical key; Qt's own key where the scan code is unknown.
uint32_t virtualKeyOf(const QKeyEvent& e) {
    const uint32_t native = e.nativeScanCode();
    // X keycodes are the input codes plus 8. A keycode of 8 or below, as on offscreen platforms,
    // gives 0 and so the Qt fallback. Example: X keycode 24 is code 16, which gives 'Q'.
    const uint32_t vk = native > 8 ? virtualKeyFromScanCode(native - 8) : 0;
    return vk != 0 ? vk : virtualKeyFromQtKey(e.key());
}

class Surface final : public QWindow {
public:
    // The surface type must be OpenGL before create() for a GL context to be made current on it.
    Surface() { setSurfaceType(QWindow::OpenGLSurface); }

    // Set by Window::create and called on platform-surface and screen changes to detect a new
    // device pixel ratio.
    std::function<void()> onDprChanged;
    MenuBarKeys* menuKeys = nullptr;
    bool textInput = false;  // the input method serves the window only while it asks for text
    // The last shape requested; cursorShape reports it, and it is reset to Arrow when the handler
    // leaves WM_SETCURSOR unhandled.
    CursorShape shape = CursorShape::Arrow;

protected:
    bool event(QEvent* event) override {
        auto& d = MessageDispatcher::instance();
        const qreal dpr = devicePixelRatio();
        // Converts Qt's logical position to device pixels packed by makeLParam: 10.4 at ratio 1.5
        // gives 16.
        auto physical = [dpr](QPointF p) {
            return makeLParam(static_cast<int>(std::lround(p.x() * dpr)),
                              static_cast<int>(std::lround(p.y() * dpr)));
        };
        switch (event->type()) {
            case QEvent::Expose:
                if (isExposed()) {
                    d.invalidate();
                    // The X server may still be mapping the frame around us and
                    // drop the first picture; a second one shortly after sticks.
                    QTimer::singleShot(100, this,
                                       [] { MessageDispatcher::instance().invalidate(); });
                }
                break;
            case QEvent::Resize: {
                const int w = static_cast<int>(std::lround(width() * dpr));
                const int h = static_cast<int>(std::lround(height() * dpr));
                // The size type follows this window's state, and minimized wins over maximized.
                const bool minimized = (windowStates() & Qt::WindowMinimized) != 0;
                const bool maximized = (windowStates() & Qt::WindowMaximized) != 0;
                d.send(WM_SIZE,
                       minimized   ? SIZE_MINIMIZED
                       : maximized ? SIZE_MAXIMIZED
                                   : SIZE_RESTORED,
                       makeLParam(w, h));
                break;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                const intptr_t pos = physical(e->position());
                // A handler returning 0 for WM_SETCURSOR has set no cursor, so the arrow is
                // restored.
                if (d.send(WM_SETCURSOR, 0, makeLParam(HTCLIENT, WM_MOUSEMOVE)) == 0) {
                    setCursor(Qt::ArrowCursor);
                    shape = CursorShape::Arrow;
                }
                d.send(WM_MOUSEMOVE, mouseKeyState(e->buttons(), e->modifiers()), pos);
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                const intptr_t pos = physical(e->position());
                const uintptr_t state = mouseKeyState(e->buttons(), e->modifiers());
                const bool left = e->button() == Qt::LeftButton;
                const bool right = e->button() == Qt::RightButton;
                if (event->type() == QEvent::MouseButtonPress) {
                    if (menuKeys)
                        menuKeys->pointerPressed();
                    // The second press of a double click comes as the double click alone.
                    const bool startsDoubleClick =
                        (e->flags() & Qt::MouseEventCreatedDoubleClick) != 0;
                    if (left && !startsDoubleClick)
                        d.send(WM_LBUTTONDOWN, state, pos);
                    if (right)
                        d.send(WM_RBUTTONDOWN, state, pos);
                } else if (event->type() == QEvent::MouseButtonRelease) {
                    if (left)
                        d.send(WM_LBUTTONUP, state, pos);
                    if (right) {
                        d.send(WM_RBUTTONUP, state, pos);
                        // Screen coordinates are also in device pixels, matching what
                        // showContextMenu divides back.
                        const QPoint screen = e->globalPosition().toPoint() * dpr;
                        d.send(WM_CONTEXTMENU, 0, makeLParam(screen.x(), screen.y()));
                    }
                } else if (left) {
                    d.send(WM_LBUTTONDBLCLK, state, pos);
                }
                return true;
            }
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(event);
                const QPoint delta = e->angleDelta();  // eighths of a degree: 120 per notch
                const QPoint screen = e->globalPosition().toPoint() * dpr;
                const uintptr_t state = mouseKeyState(e->buttons(), e->modifiers());
                if (delta.y() != 0) {
                    d.send(WM_MOUSEWHEEL,
                           (static_cast<uintptr_t>(static_cast<uint16_t>(delta.y())) << 16) | state,
                           makeLParam(screen.x(), screen.y()));
                }
                if (delta.x() != 0) {
                    // Qt's positive x is a swipe to the left; the message's is to the right.
                    const int right = -delta.x();
                    d.send(WM_MOUSEHWHEEL,
                           (static_cast<uintptr_t>(static_cast<uint16_t>(right)) << 16) | state,
                           makeLParam(screen.x(), screen.y()));
                }
                return true;
            }
            case QEvent::ContextMenu:
                // The menu key or Shift+F10; a right click sends its own on release.
                if (static_cast<QContextMenuEvent*>(event)->reason() ==
                    QContextMenuEvent::Keyboard) {
                    // (-1, -1) marks a menu asked for by keyboard, which has no pointer position.
                    d.send(WM_CONTEXTMENU, 0, makeLParam(-1, -1));
                }
                return true;
            case QEvent::Leave:
                d.send(WM_MOUSELEAVE);
                break;
            case QEvent::KeyPress: {
                auto* e = static_cast<QKeyEvent*>(event);
                // While the menu bar holds the keyboard, it consumes keys before any message is
                // sent.
                if (menuKeys && menuKeys->keyEvent(e))
                    return true;
                const uint32_t vk = virtualKeyOf(*e);
                const uint32_t native = e->nativeScanCode();
                const uint32_t scan = native > 8 ? native - 8 : 0;
                // Packs a repeat count of 1, the scan code in bits 16..23, bit 30 on auto-repeat
                // and then the modifier bits. Example: code 16 on auto-repeat gives 1 | 0x100000 |
                // 0x40000000.
                const intptr_t lParam =
                    static_cast<intptr_t>(1u | ((scan & 0xFFu) << 16) |
                                          (e->isAutoRepeat() ? (1u << 30) : 0u)) |
                    keyModifierBits(e->modifiers());
                const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
                if (vk != 0)
                    d.send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lParam);
                // With Alt held the key counts as a system key and produces no WM_CHAR.
                if (!alt) {
                    const QString text = e->text();
                    // Each UTF-16 unit of the text becomes one WM_CHAR, so a character outside the
                    // BMP arrives as two messages, one per surrogate.
                    for (QChar c : text)
                        d.send(WM_CHAR, c.unicode(), lParam);
                }
                return true;
            }
            case QEvent::KeyRelease: {
                auto* e = static_cast<QKeyEvent*>(event);
                if (menuKeys && menuKeys->keyEvent(e))
                    return true;
                const uint32_t vk = virtualKeyOf(*e);
                if (vk != 0)
                    d.send(WM_KEYUP, vk, keyModifierBits(e->modifiers()));
                return true;
            }
            case QEvent::FocusOut:
                // Keys released while another window has focus never reach us.
                d.send(WM_KILLFOCUS);
                break;
            case QEvent::DragEnter: {
                auto* e = static_cast<QDragEnterEvent*>(event);
                // Only drags carrying URLs are accepted; any other drag is refused.
                if (e->mimeData()->hasUrls())
                    e->acceptProposedAction();
                return true;
            }
            case QEvent::DragMove: {
                static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                DroppedPaths paths;
                // The list's own bytes keep names that are not UTF-8; QUrl would not.
                const QByteArray list = e->mimeData()->data("text/uri-list");
                if (!list.isEmpty()) {
                    paths = localPathsFromUriList(std::string_view(list.constData(), list.size()));
                } else {
                    for (const QUrl& url : e->mimeData()->urls()) {
                        if (url.isLocalFile())
                            paths.push_back(exactFileName(url.toLocalFile().toStdWString()));
                    }
                }
                e->acceptProposedAction();
                if (!paths.empty())
                    d.send(WM_DROPFILES, reinterpret_cast<uintptr_t>(&paths), 0);
                return true;
            }
            case QEvent::InputMethodQuery: {
                auto* e = static_cast<QInputMethodQueryEvent*>(event);
                // The input method serves this window only while textInput is true;
                // setTextInputEnabled makes Qt query this again.
                e->setValue(Qt::ImEnabled, textInput);
                e->accept();
                return true;
            }
            case QEvent::InputMethod: {
                auto* e = static_cast<QInputMethodEvent*>(event);
                auto units = [](const QString& text) {
                    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size()));
                };
                // Preedit and commit text go as UTF-16 units through a pointer to a local, which
                // is valid only during the send.
                const ImeText ime{units(e->preeditString()), units(e->commitString())};
                d.send(WM_IME_COMPOSITION, 0, reinterpret_cast<intptr_t>(&ime));
                e->accept();
                return true;
            }
            case QEvent::PlatformSurface:
            // After the check these events still go on to QWindow::event.
            case QEvent::ScreenChangeInternal:
                if (onDprChanged)
                    onDprChanged();
                break;
            default:
                break;
        }
        return QWindow::event(event);
    }
};

class TimerHost final : public QObject {
public:
    std::map<uint32_t, int> byId;  // our id -> Qt timer id

    void set(uint32_t id, uint32_t periodMs) {
        // Restarting an id first kills its old timer, so each id maps to at most one Qt timer.
        kill(id);
        // Periods up to 40 ms use a precise timer and longer ones a coarse timer. A failed
        // startTimer returns 0, and the id then stays unregistered.
        const Qt::TimerType type = periodMs <= 40 ? Qt::PreciseTimer : Qt::CoarseTimer;
        const int qtId = startTimer(static_cast<int>(periodMs), type);
        if (qtId != 0)
            byId[id] = qtId;
    }
    void kill(uint32_t id) {
        auto it = byId.find(id);
        if (it == byId.end())
            return;
        killTimer(it->second);
        byId.erase(it);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        for (const auto& [id, qtId] : byId) {
            if (qtId == event->timerId()) {
                const uint32_t ours = id;  // the handler may change the map
                MessageDispatcher::instance().send(WM_TIMER, ours, 0);
                // Returning right after the send means the loop never advances over a map the
                // handler may have changed.
                return;
            }
        }
    }
};

}  // namespace

struct Window::Impl {
    std::unique_ptr<MenuBarKeys> menuKeys;  // outlives the frame, whose bar wears its style
    std::unique_ptr<Frame> frame;
    Surface* surface = nullptr;  // owned by the container inside the frame
    // The Qt context itself; the wrapper in the next field is made on demand by glContext.
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<GlContext> wrapped;
    TimerHost timers;
    // Menu bar actions by command id, cleared and rebuilt by setMenuBar; context menu actions are
    // never recorded here.
    std::map<uint32_t, QAction*> actions;
    // The check state last set per command id, written by fill and setMenuChecked.
    std::map<uint32_t, bool> checks;
    std::vector<MenuItem> menuModel;
    // Counts open menus, so WM_ENTERMENULOOP goes out only on the first opening and
    // WM_EXITMENULOOP only on the last closing.
    int openMenus = 0;
    qreal lastDpr = 1.0;
    SwapPacer pacer;
    uint64_t swaps = 0;
    // Set by destroy before it sends WM_DESTROY; it stops a second destroy and tells the
    // DestroyWatch callback that the destroy was ours.
    bool destroyed = false;
    bool gone = false;  // destroyed by another client: nothing may draw into it
    std::unique_ptr<DestroyWatch> destroyWatch;

    ~Impl() {
        // The filter is removed before destroyWatch is freed, so Qt never calls a deleted filter.
        if (destroyWatch && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(destroyWatch.get());
    }

    void menuShown() {
        if (openMenus++ == 0)
            MessageDispatcher::instance().send(WM_ENTERMENULOOP);
    }
    void menuHidden() {
        // The guard keeps a hide with no matching show, as after setMenuBar resets the count, from
        // driving the count below zero.
        if (openMenus > 0 && --openMenus == 0)
            MessageDispatcher::instance().send(WM_EXITMENULOOP);
    }

    // record is true for the menu bar and false for context menus; only recorded actions are
    // reachable through actions and checks.
    void fill(QMenu* menu, const std::vector<MenuItem>& items, bool record) {
        for (const MenuItem& item : items) {
            if (item.kind == MenuItem::Kind::Separator) {
                menu->addSeparator();
            } else if (item.kind == MenuItem::Kind::Submenu) {
                QMenu* sub = menu->addMenu(menuLabel(item.text));
                fill(sub, item.children, record);
            } else {
                QAction* action = menu->addAction(menuLabel(item.text));
                const uint32_t id = item.id;
                action->setCheckable(item.checkable);
                action->setChecked(item.checked);
                if (record) {
                    actions[id] = action;
                    checks[id] = item.checked;
                }
                QObject::connect(action, &QAction::triggered, [this, action, id, record] {
                    // A check follows the state the handler sets, not the click.
                    if (record && action->isCheckable())
                        action->setChecked(checks[id]);
                    // Posted rather than sent, so the handler runs later from the event queue and
                    // not inside Qt's triggered signal.
                    MessageDispatcher::instance().post(WM_COMMAND, id, 0);
                });
            }
        }
    }
};

Window::Window() : m_impl(std::make_unique<Impl>()) {}
Window::~Window() = default;

// Builds the frame, the GL surface inside a window container, the menu keys and a 3.3 core
// context, then makes the context current. Position and size are in device pixels. Returns false
// if the context cannot be created, is older than 3.3 or cannot be made current.
bool Window::create(const std::wstring& title, int x, int y, int width, int height) {
    auto& m = *m_impl;
    m.frame = std::make_unique<Frame>();
    // The filter is installed at most once per Window, even when create runs again.
    if (QCoreApplication::instance() && !m.destroyWatch) {
        m.destroyWatch = std::make_unique<DestroyWatch>([&m](uint32_t window) {
            // Our own destroy() sets `destroyed` first; only a stranger's counts.
            if (!m.frame || m.destroyed || m.gone)
                return;
            const bool ours = m.frame->internalWinId() == window ||
                              (m.surface && m.surface->handle() && m.surface->winId() == window);
            if (!ours)
                return;
            // Before the next frame: the close is only posted.
            m.gone = true;
            MessageDispatcher::instance().post(WM_CLOSE);
        });
        QCoreApplication::instance()->installNativeEventFilter(m.destroyWatch.get());
    }
    m.surface = new Surface();
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    // No alpha, depth or stencil: the default framebuffer holds only 8-bit RGB.
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // Interval 1 asks for vsync. When the driver honors it, swaps block, and SwapPacer sees long
    // swaps and adds no sleep.
    format.setSwapInterval(1);
    m.surface->setFormat(format);
    m.frame->keyTarget = m.surface;
    // MenuBarKeys exists before any menu bar does; setMenuBar attaches each new bar to it.
    m.menuKeys = std::make_unique<MenuBarKeys>(m.frame.get(), m.surface);
    m.frame->menuKeys = m.surface->menuKeys = m.menuKeys.get();
    QWidget* container = QWidget::createWindowContainer(m.surface, m.frame.get());
    container->setFocusPolicy(Qt::StrongFocus);
    container->setAcceptDrops(true);
    m.frame->setCentralWidget(container);
    m.frame->setWindowTitle(toQString(title));
    const qreal dpr = m.frame->devicePixelRatioF();
    m.lastDpr = dpr;
    // Qt geometry is logical, hence the division: x 300 at ratio 1.5 becomes 200.
    m.frame->setGeometry(static_cast<int>(x / dpr), static_cast<int>(y / dpr),
                         static_cast<int>(width / dpr), static_cast<int>(height / dpr));
    // Acts only on a real change of ratio. It then sends WM_DPICHANGED with the frame's rectangle
    // in device pixels and the dpi, the ratio times 96, in both halves of wParam.
    m.surface->onDprChanged = [this] {
        auto& mm = *m_impl;
        if (!mm.surface)
            return;
        const qreal now = mm.surface->devicePixelRatio();
        if (now == mm.lastDpr)
            return;
        mm.lastDpr = now;
        const QRect g = mm.frame->geometry();
        // QRect's right() and bottom() are inclusive, so adding 1 gives exclusive edges.
        SuggestedRect rect{static_cast<int>(g.left() * now), static_cast<int>(g.top() * now),
                           static_cast<int>((g.right() + 1) * now),
                           static_cast<int>((g.bottom() + 1) * now)};
        // Example: ratio 1.25 gives dpi 120, so wParam is 0x00780078.
        const auto dpi = static_cast<uintptr_t>(std::lround(now * 96.0));
        MessageDispatcher::instance().send(WM_DPICHANGED, (dpi << 16) | dpi,
                                           reinterpret_cast<intptr_t>(&rect));
    };
    // A move to another screen, or a new refresh rate of this one: the frame loop and the
    // player read the rate again.
    auto watchScreen = [surface = m.surface](QScreen* screen) {
        // The surface is the connection's context object, so the connection ends when the surface
        // is destroyed.
        if (screen)
            QObject::connect(screen, &QScreen::refreshRateChanged, surface,
                             [] { MessageDispatcher::instance().post(WM_DISPLAYCHANGE); });
    };
    QObject::connect(m.surface, &QWindow::screenChanged, m.surface, [watchScreen](QScreen* s) {
        watchScreen(s);
        MessageDispatcher::instance().post(WM_DISPLAYCHANGE);
    });
    // create() gives the surface its native window before the context is made current on it.
    m.surface->create();
    watchScreen(m.surface->screen());
    m.context = std::make_unique<QOpenGLContext>();
    m.context->setFormat(format);
    if (!m.context->create())
        return false;
    const QSurfaceFormat got = m.context->format();
    // The version is compared as major*10+minor: 3.3 gives 33 and 4.6 gives 46.
    if (got.majorVersion() * 10 + got.minorVersion() < 33)
        return false;
    // On success the context is left current on the calling thread.
    return m.context->makeCurrent(m.surface);
}

bool Window::exists() const {
    // True from create onward, even when create returned false, because the frame is made first.
    return m_impl->frame != nullptr;
}

void Window::show() {
    if (!m_impl->frame)
        return;
    m_impl->frame->show();
    // Activation goes to the surface, so key events are meant for it rather than the frame.
    m_impl->surface->requestActivate();
}

// Sends WM_DESTROY, stops every timer and hides the frame, all only once; the frame object stays
// allocated.
void Window::destroy() {
    auto& m = *m_impl;
    if (!m.frame || m.destroyed)
        return;
    m.destroyed = true;
    MessageDispatcher::instance().send(WM_DESTROY);
    // Timers are killed directly on the host and the map is cleared afterwards, so no timer id
    // stays registered after WM_DESTROY.
    for (auto& [id, qtId] : m.timers.byId)
        m.timers.killTimer(qtId);
    m.timers.byId.clear();
    if (!m.gone)  // a window destroyed elsewhere has nothing left to unmap
        m.frame->hide();
    // The GL objects stay alive: the process ends right after, and other
    // threads may still share names with this context.
}

void Window::setTitle(const std::wstring& title) {
    if (m_impl->frame)
        m_impl->frame->setWindowTitle(toQString(title));
}

int Window::clientWidth() const {
    const Surface* s = m_impl->surface;
    // Device pixels: 800 logical at ratio 1.25 give 1000.
    return s ? static_cast<int>(std::lround(s->width() * s->devicePixelRatio())) : 0;
}

int Window::clientHeight() const {
    const Surface* s = m_impl->surface;
    return s ? static_cast<int>(std::lround(s->height() * s->devicePixelRatio())) : 0;
}

float Window::dpiScale() const {
    // 1.0 before create.
    return m_impl->surface ? static_cast<float>(m_impl->surface->devicePixelRatio()) : 1.0f;
}

bool Window::isMinimized() const {
    return m_impl->frame && m_impl->frame->isMinimized();
}
bool Window::isExposed() const {
    // False once another client destroyed the window, whatever Qt still reports.
    return m_impl->surface && !m_impl->gone && m_impl->surface->isExposed();
}
bool Window::isForeground() const {
    return m_impl->frame && m_impl->frame->isActiveWindow();
}

void Window::restoreAndRaise() {
    auto& f = m_impl->frame;
    if (!f)
        return;
    if (f->isMinimized())
        f->showNormal();
    f->raise();
    f->activateWindow();
}

void Window::minimize() {
    if (m_impl->frame)
        m_impl->frame->showMinimized();
}

bool Window::setIcon(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // SVG has no fixed size and is rendered at 256x256; other formats load at their own size.
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(256, 256));
    const QImage image = reader.read();
    if (image.isNull() || !m_impl->frame)
        return false;
    const QIcon icon(QPixmap::fromImage(image));
    m_impl->frame->setWindowIcon(icon);
    // Also set as the application-wide icon.
    QGuiApplication::setWindowIcon(icon);
    return true;
}

void Window::setMinimumSize(int width, int height) {
    if (!m_impl->frame)
        return;
    const qreal dpr = m_impl->frame->devicePixelRatioF();
    // Device pixels in, logical pixels to Qt.
    m_impl->frame->setMinimumSize(static_cast<int>(width / dpr), static_cast<int>(height / dpr));
}

void Window::setGeometry(int x, int y, int width, int height) {
    if (!m_impl->frame)
        return;
    const qreal dpr = m_impl->frame->devicePixelRatioF();
    m_impl->frame->setGeometry(static_cast<int>(x / dpr), static_cast<int>(y / dpr),
                               static_cast<int>(width / dpr), static_cast<int>(height / dpr));
}

WindowPlacement Window::placement() const {
    WindowPlacement p;
    if (!m_impl->frame)
        return p;
    // normalGeometry is the restored rectangle, even while maximized or full screen, in Qt's
    // logical pixels; leaveFullScreen applies it as it is.
    const QRect g = m_impl->frame->normalGeometry();
    // The last field marks the placement valid; before create the default-constructed value is
    // returned.
    p = {g.x(), g.y(), g.width(), g.height(), m_impl->frame->isMaximized(), true};
    return p;
}

void Window::enterFullScreen() {
    auto& f = m_impl->frame;
    if (!f)
        return;
    // The menu bar is hidden for full screen, and leaveFullScreen shows it again.
    f->menuBar()->hide();
    f->showFullScreen();
    // Without a window manager the state alone changes nothing: cover the
    // whole screen (not its work area) as well.
    if (QScreen* screen = f->screen())
        f->setGeometry(screen->geometry());
}

void Window::leaveFullScreen(const WindowPlacement& saved) {
    auto& f = m_impl->frame;
    if (!f)
        return;
    f->menuBar()->show();
    f->showNormal();
    // The saved rectangle is applied to the normal state before maximizing, so it becomes the size
    // the frame restores to.
    if (saved.valid)
        f->setGeometry(saved.x, saved.y, saved.width, saved.height);
    if (saved.maximized)
        f->showMaximized();
}

// Rebuilds the whole bar from the model. The old bar's actions and check states are discarded, and
// openMenus starts again at 0.
void Window::setMenuBar(const std::vector<MenuItem>& menus) {
    auto& m = *m_impl;
    if (!m.frame)
        return;
    // Once setMenuBar takes the new bar, the frame owns it.
    auto* bar = new QMenuBar();
    m.actions.clear();
    m.checks.clear();
    for (const MenuItem& top : menus) {
        QMenu* menu = bar->addMenu(menuLabel(top.text));
        QObject::connect(menu, &QMenu::aboutToShow, [this] { m_impl->menuShown(); });
        QObject::connect(menu, &QMenu::aboutToHide, [this] { m_impl->menuHidden(); });
        m.fill(menu, top.children, true);
    }
    // A copy of the model is kept so menuBarItems can return it with the current check states.
    m.menuModel = menus;
    m.openMenus = 0;
    m.frame->setMenuBar(bar);  // deletes the previous bar with its menus
    m.menuKeys->attach(bar);
}

void Window::setMenuBarVisible(bool visible) {
    if (m_impl->frame)
        m_impl->frame->menuBar()->setVisible(visible);
}

bool Window::hasMenuBar() const {
    // A bar without any command items, for instance one built from an empty list, counts as no
    // menu bar.
    return m_impl->frame && !m_impl->actions.empty();
}

bool Window::menuBarVisible() const {
    return hasMenuBar() && m_impl->frame->menuBar()->isVisible();
}

void Window::setMenuChecked(uint32_t id, bool checked) {
    auto& m = *m_impl;
    // Unknown ids, including every context menu command, are ignored.
    auto it = m.actions.find(id);
    if (it == m.actions.end())
        return;
    m.checks[id] = checked;
    // A known item becomes checkable even if it was built as not checkable.
    it->second->setCheckable(true);
    it->second->setChecked(checked);
}

bool Window::menuChecked(uint32_t id) const {
    auto it = m_impl->actions.find(id);
    return it != m_impl->actions.end() && it->second->isChecked();
}

bool Window::menuBarHasKeyboard() const {
    return m_impl->menuKeys && m_impl->menuKeys->active();
}

std::vector<MenuItem> Window::menuBarItems() const {
    std::vector<MenuItem> items = m_impl->menuModel;
    // The recursion walks every item's children and refreshes each command's check state from its
    // live action.
    std::function<void(std::vector<MenuItem>&)> sync = [&](std::vector<MenuItem>& list) {
        for (MenuItem& item : list) {
            if (item.kind == MenuItem::Kind::Command)
                item.checked = menuChecked(item.id);
            sync(item.children);
        }
    };
    sync(items);
    return items;
}

void Window::showContextMenu(const std::vector<MenuItem>& items, int screenX, int screenY) {
    auto& m = *m_impl;
    if (!m.frame)
        return;
    // Built fresh on each call with record false, so setMenuChecked cannot reach its commands.
    auto* menu = new QMenu(m.frame.get());
    m.fill(menu, items, false);
    QObject::connect(menu, &QMenu::aboutToShow, [this] { m_impl->menuShown(); });
    QObject::connect(menu, &QMenu::aboutToHide, [this, menu] {
        m_impl->menuHidden();
        // The menu deletes itself once hidden; pumpEvents runs the deferred deletion.
        menu->deleteLater();
    });
    const qreal dpr = m.frame->devicePixelRatioF();
    // popup returns at once, and a chosen command arrives later as a posted WM_COMMAND.
    menu->popup(QPoint(static_cast<int>(screenX / dpr), static_cast<int>(screenY / dpr)));
}

void Window::setTimer(uint32_t id, uint32_t periodMs) {
    m_impl->timers.set(id, periodMs);
}
void Window::killTimer(uint32_t id) {
    m_impl->timers.kill(id);
}
bool Window::timerActive(uint32_t id) const {
    return m_impl->timers.byId.count(id) != 0;
}

void Window::setTextInputEnabled(bool enabled) {
    Surface* s = m_impl->surface;
    if (!s || s->textInput == enabled)
        return;
    s->textInput = enabled;
    if (QGuiApplication::inputMethod()) {
        // Turning input off resets the input method, which drops any unfinished composition,
        // before Qt queries ImEnabled again.
        if (!enabled)
            QGuiApplication::inputMethod()->reset();
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
}

void Window::setCursorShape(CursorShape shape) {
    Surface* s = m_impl->surface;
    if (!s)
        return;
    s->shape = shape;
    switch (shape) {
        case CursorShape::Arrow:
            s->setCursor(Qt::ArrowCursor);
            break;
        case CursorShape::Hand:
            s->setCursor(Qt::PointingHandCursor);
            break;
        case CursorShape::IBeam:
            s->setCursor(Qt::IBeamCursor);
            break;
        case CursorShape::Hidden:
            s->setCursor(Qt::BlankCursor);
            break;
    }
}

CursorShape Window::cursorShape() const {
    return m_impl->surface ? m_impl->surface->shape : CursorShape::Arrow;
}

bool Window::cursorClientPos(int& x, int& y) const {
    Surface* s = m_impl->surface;
    if (!s)
        return false;
    // The result is in device pixels relative to the surface and may lie outside it, negative
    // values included.
    const QPoint local = s->mapFromGlobal(QCursor::pos(s->screen()));
    const qreal dpr = s->devicePixelRatio();
    x = static_cast<int>(std::lround(local.x() * dpr));
    y = static_cast<int>(std::lround(local.y() * dpr));
    return true;
}

void Window::clientToScreen(int& x, int& y) const {
    Surface* s = m_impl->surface;
    if (!s)
        return;
    const qreal dpr = s->devicePixelRatio();
    // Takes and returns device pixels, converting through Qt's logical coordinates.
    const QPoint g = s->mapToGlobal(QPoint(static_cast<int>(x / dpr), static_cast<int>(y / dpr)));
    x = static_cast<int>(g.x() * dpr);
    y = static_cast<int>(g.y() * dpr);
}

void Window::screenToClient(int& x, int& y) const {
    Surface* s = m_impl->surface;
    if (!s)
        return;
    const qreal dpr = s->devicePixelRatio();
    const QPoint l = s->mapFromGlobal(QPoint(static_cast<int>(x / dpr), static_cast<int>(y / dpr)));
    x = static_cast<int>(l.x() * dpr);
    y = static_cast<int>(l.y() * dpr);
}

bool Window::shiftHeld() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

double Window::screenRefreshRate() const {
    QScreen* screen =
        m_impl->surface ? m_impl->surface->screen() : QGuiApplication::primaryScreen();
    // 0 without a screen; passed on to swapBuffers, that makes SwapPacer use 60 Hz.
    return screen ? screen->refreshRate() : 0.0;
}

void Window::primaryScreenSize(int& width, int& height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        width = height = 0;
        return;
    }
    const qreal dpr = screen->devicePixelRatio();
    // Full screen size in device pixels; 0x0 without a primary screen.
    width = static_cast<int>(screen->geometry().width() * dpr);
    height = static_cast<int>(screen->geometry().height() * dpr);
}

void Window::primaryScreenWorkArea(int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal dpr = screen->devicePixelRatio();
    // The available geometry excludes areas the desktop reserves; all zeros without a screen.
    const QRect area = screen->availableGeometry();
    x = static_cast<int>(area.x() * dpr);
    y = static_cast<int>(area.y() * dpr);
    width = static_cast<int>(area.width() * dpr);
    height = static_cast<int>(area.height() * dpr);
}

float Window::systemDpiScale() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<float>(screen->devicePixelRatio()) : 1.0f;
}

bool Window::makeCurrent() {
    auto& m = *m_impl;
    // Refused once another client destroyed the window, so no GL call targets a drawable that is
    // gone.
    return m.context && m.surface && !m.gone && m.context->makeCurrent(m.surface);
}

unsigned Window::defaultFramebuffer() const {
    // Qt may render into its own framebuffer object instead of 0; callers bind this value.
    return m_impl->context ? m_impl->context->defaultFramebufferObject() : 0;
}

bool Window::swapBuffers(double refreshHz) {
    auto& m = *m_impl;
    // The swap is skipped, returning false, while the window is hidden, minimized or gone.
    if (!m.context || !m.surface || m.gone || !m.surface->isExposed() || isMinimized())
        return false;
    const double start = steadySeconds();
    m.context->swapBuffers(m.surface);
    ++m.swaps;
    // The swap's start and end times let the pacer tell a swap that blocked on vsync from one that
    // returned at once.
    const double sleep = m.pacer.sleepAfterSwap(start, steadySeconds(), refreshHz);
    if (sleep > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
    return true;
}

double Window::nextRefreshDelay(double refreshHz) {
    const double now = steadySeconds();
    // Passing now as both start and end makes the swap look instant, so the pacer schedules by
    // period and advances the same deadline swapBuffers uses.
    return m_impl->pacer.sleepAfterSwap(now, now, refreshHz);
}

void Window::waitForNextRefresh(double refreshHz) {
    const double sleep = nextRefreshDelay(refreshHz);
    if (sleep > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
}

uint64_t Window::swapCount() const {
    return m_impl->swaps;
}

GlContext* Window::glContext() {
    auto& m = *m_impl;
    if (!m.wrapped && m.context)
        m.wrapped = GlContext::wrap(m.context.get(), m.surface);
    return m.wrapped.get();
}

}  // namespace platform
