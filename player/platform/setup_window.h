#pragma once
// The runtime-setup window: a small fixed-size dialog-like top-level window
// with standard controls (title line, language list, GPU heading, description,
// status line, progress bar, two buttons), shown before the main window.
// Geometry is in 96-dpi units scaled by the system DPI. All calls on the GUI
// thread except post(), which any thread may call.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SetupWindow {
public:
    SetupWindow();
    ~SetupWindow();
    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    // The system DPI (96 when unknown).
    static int systemDpi();
    // Creates the controls and shows the window centred on the primary screen,
    // with a client area of clientWidth x clientHeight pixels.
    [[nodiscard]] bool create(const std::wstring& title, int clientWidth, int clientHeight);
    int dpi() const { return m_dpi; }
    int clientWidth() const;

    void setWindowTitle(const std::wstring& text);
    void setTitleLine(const std::wstring& text);
    void setHeading(const std::wstring& text);
    void setDescription(const std::wstring& text);  // CR LF separates lines
    void setStatus(const std::wstring& text);
    void setPrimaryText(const std::wstring& text);
    void setSecondaryText(const std::wstring& text);
    void setLanguages(const std::vector<std::wstring>& names, int selected);
    int selectedLanguage() const;
    void setPrimaryEnabled(bool enabled);
    void setSecondaryEnabled(bool enabled);
    void setLanguageEnabled(bool enabled);
    void setProgress(int percent);  // 0..100
    // Width in pixels of one line in the button fonts.
    int primaryTextWidth(const std::wstring& text) const;
    int secondaryTextWidth(const std::wstring& text) const;
    void placeButtons(int primaryX, int secondaryX, int y, int primaryWidth, int secondaryWidth,
                      int height);
    // Modal warning owned by the window.
    void showWarning(const std::wstring& caption, const std::wstring& text);

    // Primary button; secondary button or the close box; a language picked (index).
    std::function<void()> onPrimary;
    std::function<void()> onSecondary;
    std::function<void(int)> onLanguage;

    // Runs fn on the window's thread (dropped once the window is gone).
    void post(std::function<void()> fn);
    // Runs the window's event loop until destroy().
    void run();
    // Closes the window and ends run().
    void destroy();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_dpi = 96;
};

// A modal error box without owner.
void showErrorBox(const std::wstring& caption, const std::wstring& text);

}  // namespace platform
