#include "platform/menu_bar_keys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace platform {

namespace {

// Qt's menu bar walks its menus from the keyboard only where the style asks for it,
// and Fusion does not.
class KeyboardMenuBarStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    // Fusion marks a bar item only while its menu is open; the one the keyboard is on
    // shows the same way.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && widget && widget->hasFocus() &&
            (item->state & State_Selected)) {
            QStyleOptionMenuItem shown = *item;
            shown.state |= State_Sunken;
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Calls `settle` after each key the bar handles and each time it gains the focus.
class BarWatch final : public QObject {
public:
    explicit BarWatch(std::function<void()> settle) : m_settle(std::move(settle)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, m_settle);  // once the bar has acted on it
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_settle;
};

}  // namespace

MenuBarKeys::MenuBarKeys(QMainWindow* frame, QWindow* surface)
    : m_frame(frame), m_surface(surface) {}

MenuBarKeys::~MenuBarKeys() = default;

QMenuBar* MenuBarKeys::bar() const {
    return m_frame ? qobject_cast<QMenuBar*>(m_frame->menuWidget()) : nullptr;
}

void MenuBarKeys::attach(QMenuBar* bar) {
    if (!bar)
        return;
    if (!m_style) {
        // The application's own style underneath, so the bar looks as it did.
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        m_style = std::make_unique<KeyboardMenuBarStyle>(base);
    }
    bar->setStyle(m_style.get());
    if (!m_watch)
        m_watch = std::make_unique<BarWatch>([this] { returnKeyboardIfLeft(); });
    bar->installEventFilter(m_watch.get());
}

void MenuBarKeys::returnKeyboardIfLeft() {
    QMenuBar* b = bar();
    if (!b || !b->hasFocus() || b->activeAction() || QApplication::activePopupWidget())
        return;
    if (QWidget* video = m_frame->centralWidget())
        video->setFocus(Qt::OtherFocusReason);
    if (m_surface)
        m_surface->requestActivate();
}

bool MenuBarKeys::active() const {
    const QMenuBar* b = bar();
    // Its highlight alone may be the pointer's; with the focus it is the keyboard's.
    return b && b->isVisible() && b->hasFocus() && b->activeAction();
}

bool MenuBarKeys::keyEvent(QKeyEvent* event) {
    QMenuBar* b = bar();
    if (!b || !b->isVisible())
        return false;
    if (active()) {
        // The bar's own keys; any other key waits, as it would under an open menu.
        if (!m_forwarding && event->type() == QEvent::KeyPress) {
            m_forwarding = true;
            QCoreApplication::sendEvent(b, event);
            m_forwarding = false;
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress && event->key() == Qt::Key_Alt &&
        !event->isAutoRepeat() && (event->modifiers() & ~Qt::AltModifier) == 0) {
        // The bar watches what follows the Alt it is told of: a release with nothing
        // between enters it; another key, a click or a focus change does not.
        QKeyEvent watch(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::sendEvent(m_frame, &watch);
    }
    return false;
}

void MenuBarKeys::pointerPressed() {
    if (!active())
        return;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar(), &escape);
}

}  // namespace platform
