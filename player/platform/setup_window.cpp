/*
 * A fixed-size, white, Qt-based setup window. create() builds a title line, a language combo, a
 * heading, a wrapped description, a status line, a progress bar and two buttons, placing them from
 * 96-DPI coordinates scaled to the screen's DPI. The owner sets texts through the setters and
 * reacts through onPrimary, onSecondary and onLanguage, then blocks in run(), which spins a
 * private event loop until destroy() quits it. Worker threads hand work to the GUI thread with
 * post(). The label, button, combo and progress setters use widgets made by create(), so create()
 * must run before them.
 */
#include "platform/setup_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

QString qs(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Rounds to the nearest pixel: 13 at 120 dpi gives (1560 + 48) / 96 = 16.
int scale(int value, int dpi) {
    return (value * dpi + 48) / 96;
}

// The close box asks the owner, as the secondary button does.
class SetupWidget : public QWidget {
public:
    std::function<void()> onClose;

protected:
    // Ignoring the event keeps the window open; the owner decides through onClose what closing
    // means.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (onClose) {
            onClose();
        }
    }
};

}  // namespace

// destroyed keeps run() from entering the loop after destroy() already quit it, since a quit()
// before exec() would not stop that later exec().
struct SetupWindow::Impl {
    QPointer<SetupWidget> window;
    QLabel* titleLabel = nullptr;
    QLabel* headingLabel = nullptr;
    QLabel* descriptionLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QComboBox* languageCombo = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* secondaryButton = nullptr;
    QFont fontNormal, fontSemibold, fontBold;
    QEventLoop loop;
    bool destroyed = false;
};

SetupWindow::SetupWindow() : m_impl(std::make_unique<Impl>()) {}

// Deleting the top widget also deletes every label, button and combo, which are its children; a
// null pointer is a harmless delete.
SetupWindow::~SetupWindow() {
    delete m_impl->window.data();
}

// Logical DPI rounded to an integer; falls back to 96 with no screen or a value below 1.
int SetupWindow::systemDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch() + 0.5) : 96;
    return dpi < 1 ? 96 : dpi;
}

// clientWidth and clientHeight are taken in pixels as given, not scaled. m_dpi is set first
// because the font and place helpers read it.
bool SetupWindow::create(const std::wstring& title, int clientWidth, int clientHeight) {
    Impl& d = *m_impl;
    m_dpi = systemDpi();
    auto* w = new SetupWidget;
    d.window = w;
    w->setWindowTitle(qs(title));
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
    w->setFixedSize(clientWidth, clientHeight);
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(25, 25, 25));
    w->setPalette(palette);
    w->onClose = [this] {
        if (onSecondary) {
            onSecondary();
        }
    };

    // The size is set in pixels, e.g. 13 at 144 dpi becomes (1872 + 48) / 96 = 20 px.
    const auto font = [&](int points96, int weight) {
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(scale(points96, m_dpi));
        f.setWeight(static_cast<QFont::Weight>(weight));
        return f;
    };
    d.fontNormal = font(13, QFont::Normal);
    d.fontSemibold = font(13, QFont::DemiBold);
    d.fontBold = font(15, QFont::Bold);

    const int m = 24;
    // Usable width inside a scaled 24-unit margin on each side.
    const int width = clientWidth - 2 * scale(m, m_dpi);
    // x, y and height are scaled, but the width cw is already in pixels.
    const auto place = [&](QWidget* c, int x, int y, int cw, int ch, const QFont& f) {
        c->setGeometry(scale(x, m_dpi), scale(y, m_dpi), cw, scale(ch, m_dpi));
        c->setFont(f);
    };
    d.titleLabel = new QLabel(w);
    // The title leaves 152 scaled units on the right: 140 for the combo and a 12-unit gap.
    place(d.titleLabel, m, 20, width - scale(152, m_dpi), 26, d.fontBold);
    d.languageCombo = new QComboBox(w);
    // Right-aligned so the combo ends exactly at the right margin.
    d.languageCombo->setGeometry(scale(m, m_dpi) + width - scale(140, m_dpi), scale(18, m_dpi),
                                 scale(140, m_dpi), scale(26, m_dpi));
    d.languageCombo->setFont(d.fontNormal);
    d.languageCombo->setMaxVisibleItems(10);
    d.headingLabel = new QLabel(w);
    place(d.headingLabel, m, 52, width, 22, d.fontSemibold);
    d.descriptionLabel = new QLabel(w);
    place(d.descriptionLabel, m, 80, width, 90, d.fontNormal);
    d.descriptionLabel->setWordWrap(true);
    d.descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    d.statusLabel = new QLabel(w);
    place(d.statusLabel, m, 175, width, 38, d.fontSemibold);
    d.statusLabel->setWordWrap(true);
    d.statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    d.progressBar = new QProgressBar(w);
    place(d.progressBar, m, 218, width, 24, d.fontNormal);
    d.progressBar->setRange(0, 100);
    d.progressBar->setValue(0);
    d.progressBar->setTextVisible(false);
    d.primaryButton = new QPushButton(w);
    // Both buttons start at the same spot; their real geometry comes from placeButtons.
    place(d.primaryButton, m, 254, scale(300, m_dpi), 38, d.fontSemibold);
    d.primaryButton->setDefault(true);
    d.secondaryButton = new QPushButton(w);
    place(d.secondaryButton, m, 254, scale(90, m_dpi), 38, d.fontNormal);

    QObject::connect(d.primaryButton, &QPushButton::clicked, w, [this] {
        if (onPrimary) {
            onPrimary();
        }
    });
    QObject::connect(d.secondaryButton, &QPushButton::clicked, w, [this] {
        if (onSecondary) {
            onSecondary();
        }
    });
    // activated fires only on a user choice, so setLanguages' setCurrentIndex does not call
    // onLanguage.
    QObject::connect(d.languageCombo, &QComboBox::activated, w, [this](int index) {
        if (onLanguage && index >= 0) {
            onLanguage(index);
        }
    });

    // Centres on the primary screen using the client size, not counting the frame.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        w->move(area.x() + (area.width() - clientWidth) / 2,
                area.y() + (area.height() - clientHeight) / 2);
    }
    w->show();
    return true;
}

// 0 before create() or after the widget is gone.
int SetupWindow::clientWidth() const {
    return m_impl->window ? m_impl->window->width() : 0;
}

void SetupWindow::setWindowTitle(const std::wstring& text) {
    if (m_impl->window) {
        m_impl->window->setWindowTitle(qs(text));
    }
}
void SetupWindow::setTitleLine(const std::wstring& text) {
    m_impl->titleLabel->setText(qs(text));
}
void SetupWindow::setHeading(const std::wstring& text) {
    m_impl->headingLabel->setText(qs(text));
}
void SetupWindow::setDescription(const std::wstring& text) {
    QString t = qs(text);
    // CRLF pairs become single newlines, so each Windows line break is one break in the label.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_impl->descriptionLabel->setText(t);
}
void SetupWindow::setStatus(const std::wstring& text) {
    m_impl->statusLabel->setText(qs(text));
}
// Button texts are shown as they stand: '&' is no mnemonic marker here.
static QString literal(const std::wstring& text) {
    // "Save & Exit" becomes "Save && Exit", which Qt draws as a single '&'.
    return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SetupWindow::setPrimaryText(const std::wstring& text) {
    m_impl->primaryButton->setText(literal(text));
}
void SetupWindow::setSecondaryText(const std::wstring& text) {
    m_impl->secondaryButton->setText(literal(text));
}
void SetupWindow::setLanguages(const std::vector<std::wstring>& names, int selected) {
    QComboBox* c = m_impl->languageCombo;
    c->clear();
    for (const auto& n : names) {
        c->addItem(qs(n));
    }
    c->setCurrentIndex(selected);
}
int SetupWindow::selectedLanguage() const {
    return m_impl->languageCombo->currentIndex();
}
void SetupWindow::setPrimaryEnabled(bool enabled) {
    m_impl->primaryButton->setEnabled(enabled);
}
void SetupWindow::setSecondaryEnabled(bool enabled) {
    m_impl->secondaryButton->setEnabled(enabled);
}
void SetupWindow::setLanguageEnabled(bool enabled) {
    m_impl->languageCombo->setEnabled(enabled);
}
void SetupWindow::setProgress(int percent) {
    m_impl->progressBar->setValue(percent);
}
// Pixel widths in each button's font, to be used when sizing the buttons for placeButtons.
int SetupWindow::primaryTextWidth(const std::wstring& text) const {
    return QFontMetrics(m_impl->fontSemibold).horizontalAdvance(qs(text));
}
int SetupWindow::secondaryTextWidth(const std::wstring& text) const {
    return QFontMetrics(m_impl->fontNormal).horizontalAdvance(qs(text));
}
// All arguments are pixels; no DPI scaling is applied here.
void SetupWindow::placeButtons(int primaryX, int secondaryX, int y, int primaryWidth,
                               int secondaryWidth, int height) {
    m_impl->primaryButton->setGeometry(primaryX, y, primaryWidth, height);
    m_impl->secondaryButton->setGeometry(secondaryX, y, secondaryWidth, height);
}

void SetupWindow::showWarning(const std::wstring& caption, const std::wstring& text) {
    QMessageBox::warning(m_impl->window.data(), qs(caption), qs(text));
}

void SetupWindow::post(std::function<void()> fn) {
    // QPointer read on another thread: the window is deleted only after run()
    // returned and the worker was joined, so it is stable while posts come.
    QWidget* target = m_impl->window.data();
    if (target) {
        // Queued, so fn runs on the GUI thread inside run()'s loop; with no window it is dropped.
        QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
}

// Blocks until destroy() quits the loop; returns at once if destroy() came first.
void SetupWindow::run() {
    if (!m_impl->destroyed) {
        m_impl->loop.exec();
    }
}

// Hides the window but does not delete it; deletion waits for the destructor, so queued posts
// still target a live widget.
void SetupWindow::destroy() {
    m_impl->destroyed = true;
    if (m_impl->window) {
        m_impl->window->hide();
    }
    m_impl->loop.quit();
}

// Modal with no parent, usable without any SetupWindow.
void showErrorBox(const std::wstring& caption, const std::wstring& text) {
    QMessageBox::critical(nullptr, qs(caption), qs(text));
}

}  // namespace platform
