#pragma once
// The two modal cards over the dimmed window: the Quick Guide (three tips and
// Got It) and About (mark, name, version, links, the update button, footer).
// Each owns its brush and text formats and draws into the window's context;
// the window routes pointer and keys to the visible one. DIPs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw.h"
#include "ui/update_status.h"

// Keys that close a modal (the window layer's virtual-key codes).
bool isModalCloseKey(uint32_t virtualKey);

class QuickGuideModal {
public:
    QuickGuideModal();
    ~QuickGuideModal();

    void draw(platform::DrawContext& context, float width, float height);
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // Hides the modal and calls the close callback.
    void close();

    // True when the hover changed (repaint).
    bool mouseMove(float x, float y);
    // Got It, or a press outside the card, closes it; a press on the card does nothing.
    void mouseDown(float x, float y);

    bool visible = false;
    bool buttonHover = false;
    platform::RectF cardRect;
    platform::RectF gotItRect;

private:
    void createTextFormats();

    platform::SolidBrush m_brush{{0, 0, 0, 1}};
    std::unique_ptr<platform::TextFormat> m_titleFormat, m_headingFormat, m_bodyFormat,
        m_buttonFormat, m_iconFormat;
    std::function<void()> m_onClose;
};

class AboutModal {
public:
    // `openUrl` hands a web address to the desktop; `updates` may be null (no
    // update button action); `quit` ends the player after the updater started.
    AboutModal(std::function<void(std::string_view url)> openUrl, ui::UpdateStatusSource* updates,
               std::function<void()> quit);
    ~AboutModal();

    void draw(platform::DrawContext& context, float width, float height);
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    void close();
    void clearHover();

    bool mouseMove(float x, float y);  // true when a hover flag changed
    // False only while hidden.
    bool handleMouseDown(float x, float y);
    // Called on the checker's thread when a started check ends; repaints.
    std::function<void()> onUpdateCheckResult;
    // Called when a download starts (the window repaints on a timer meanwhile).
    std::function<void()> onDownloadStarted;

    // The update button's text and whether it is the primary kind.
    struct UpdateButton {
        std::wstring label;
        bool primary = false;
    };
    static UpdateButton updateButton(const ui::UpdateStatusSource* updates);

    bool visible = false;
    bool websiteHover = false, supportHover = false, donateHover = false, closeHover = false,
         updateHover = false;
    platform::RectF cardRect, websiteRect, supportRect, donateRect, closeRect, updateRect;

private:
    void createTextFormats();
    void drawButton(platform::DrawContext& context, const platform::RectF& rect,
                    std::wstring_view label, bool hovered, bool primary);

    std::function<void(std::string_view)> m_openUrl;
    ui::UpdateStatusSource* m_updates;
    std::function<void()> m_quit;
    platform::SolidBrush m_brush{{0, 0, 0, 1}};
    std::unique_ptr<platform::TextFormat> m_titleFormat, m_smallFormat, m_techFormat,
        m_taglineFormat, m_buttonFormat, m_primaryButtonFormat, m_footerFormat, m_logoFormat;
    std::function<void()> m_onClose;
};

// The maker's pages the About links and the Help menu open (a setting of the build).
inline constexpr std::string_view kMakerWebsiteUrl = "https://kirun.example/velvo";
inline constexpr std::string_view kMakerSupportUrl = "https://kirun.example/velvo/support";
inline constexpr std::string_view kMakerDonationUrl = "https://kirun.example/velvo/donate";
