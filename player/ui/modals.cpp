/*
 * Implements two modal overlays, the quick guide and the about card, plus the key test that closes
 * them. Each modal creates its text formats on first draw, dims the whole window, and centres a
 * card kept 12 DIPs from each edge. While drawing it records the card and button rectangles that
 * its mouse handlers test, so clicks act on the last drawn layout. All painting goes through
 * Painter, which recolours one shared brush per call. The about card's bottom button takes its
 * label and action from the update source's check and download states.
 */
#include "ui/modals.h"

#include <algorithm>
#include <cwchar>

#include "core/localization.h"
#include "core/version.h"
#include "ui/hud_drawing.h"

using platform::ColorF;
using platform::ParagraphAlignment;
using platform::RectF;
using platform::TextAlignment;

bool isModalCloseKey(uint32_t virtualKey) {
    return virtualKey == 0x0D || virtualKey == 0x1B || virtualKey == 0x20;  // Enter, Escape, Space
}

namespace {

// Wraps platform::TextFormat::create; Painter::text draws nothing for a null format.
std::unique_ptr<platform::TextFormat> format(const wchar_t* family, int weight, float size,
                                             TextAlignment text, ParagraphAlignment paragraph,
                                             bool wrap) {
    return platform::TextFormat::create({family, weight, size, text, paragraph, wrap});
}

// Borrows the context and one brush; with() recolours that brush before returning it, so each call
// paints in the colour it was given, and the brush keeps the last colour used.
struct Painter {
    platform::DrawContext& context;
    platform::SolidBrush& brush;

    platform::SolidBrush& with(ColorF color) {
        brush.setColor(color);
        return brush;
    }
    void fill(const RectF& r, ColorF c) { context.fillRectangle(r, with(c)); }
    void round(const RectF& r, float radius, ColorF c) {
        context.fillRoundedRectangle(r, radius, radius, with(c));
    }
    void outline(const RectF& r, float radius, ColorF c, float width) {
        context.drawRoundedRectangle(r, radius, radius, with(c), width);
    }
    void text(std::wstring_view s, const std::unique_ptr<platform::TextFormat>& f, const RectF& r,
              ColorF c) {
        if (f)
            context.drawText(s, *f, r, with(c));
    }
};

}  // namespace

// --- Quick Guide

QuickGuideModal::QuickGuideModal() = default;
QuickGuideModal::~QuickGuideModal() = default;

// Creates all five formats on the first draw; once the title format exists, later calls return at
// once.
void QuickGuideModal::createTextFormats() {
    if (m_titleFormat)
        return;
    using TA = TextAlignment;
    using PA = ParagraphAlignment;
    m_titleFormat = format(L"Segoe UI", 700, 18, TA::Center, PA::Center, false);
    m_headingFormat = format(L"Segoe UI", 600, 13, TA::Leading, PA::Center, false);
    m_bodyFormat = format(L"Segoe UI", 400, 11.5f, TA::Leading, PA::Near, true);
    m_buttonFormat = format(L"Segoe UI", 700, 13, TA::Center, PA::Center, false);
    m_iconFormat = format(L"Segoe UI Symbol", 600, 15, TA::Center, PA::Center, false);
}

// Clears hover so a reopened modal shows no stale highlight, and runs the close callback only
// after the state is reset.
void QuickGuideModal::close() {
    visible = false;
    buttonHover = false;
    if (m_onClose)
        m_onClose();
}

// Returns true only when the button's hover state flips, telling the caller whether a repaint is
// needed.
bool QuickGuideModal::mouseMove(float x, float y) {
    const bool hover = ui::pointInRect(x, y, gotItRect);
    const bool changed = hover != buttonHover;
    buttonHover = hover;
    return changed;
}

// Closes on the button or on any click outside the card; other clicks inside the card do nothing.
void QuickGuideModal::mouseDown(float x, float y) {
    if (ui::pointInRect(x, y, gotItRect) || !ui::pointInRect(x, y, cardRect))
        close();
}

// The hit rectangles used by mouseMove and mouseDown are refreshed here on every visible draw.
void QuickGuideModal::draw(platform::DrawContext& context, float width, float height) {
    if (!visible)
        return;
    createTextFormats();
    Painter p{context, m_brush};
    p.fill({0, 0, width, height}, {0, 0, 0, 0.72f});
    // The card is up to 430 x 346, shrinking to leave 12 DIPs per side. Example: a 400 x 300
    // window gives 376 x 276 at (12, 12).
    const float w = std::min(width - 24, 430.0f), h = std::min(height - 24, 346.0f);
    const float left = (width - w) / 2, top = (height - h) / 2;
    cardRect = {left, top, left + w, top + h};
    const float right = cardRect.right, bottom = cardRect.bottom;
    p.round(cardRect, 14, {0.08f, 0.085f, 0.11f, 0.96f});
    p.outline(cardRect, 14, {1, 1, 1, 0.12f}, 1);
    p.text(localizedText(27), m_titleFormat, {left + 20, top + 14, right - 20, top + 44},
           {1, 1, 1, 1});

    // The panel between title and button splits into three equal rows, with dividers above rows 1
    // and 2. Each 32-DIP icon box is centred in its row: a row 80 high puts the box 24 below the
    // row top.
    const RectF panel{left + 18, top + 50, right - 18, bottom - 56};
    p.round(panel, 10, {1, 1, 1, 0.045f});
    p.outline(panel, 10, {1, 1, 1, 0.08f}, 1);
    const float rowHeight = (panel.bottom - panel.top) / 3;
    const wchar_t* glyphs[3] = {L"\u25B6", L"\u2726", L"\u25EB"};
    const int headings[3] = {22, 24, 26};
    const int bodies[3] = {21, 23, 25};
    for (int i = 0; i < 3; ++i) {
        const float y = panel.top + static_cast<float>(i) * rowHeight;
        if (i > 0)
            context.drawLine({panel.left + 14, y}, {panel.right - 14, y}, p.with({1, 1, 1, 0.06f}),
                             1);
        const RectF box{panel.left + 14, y + (rowHeight - 32) / 2, panel.left + 46,
                        y + (rowHeight - 32) / 2 + 32};
        p.round(box, 7, {0.13f, 0.77f, 0.96f, 0.16f});
        p.text(glyphs[i], m_iconFormat, box, {0.2f, 0.84f, 1.0f, 1});
        p.text(localizedText(headings[i]), m_headingFormat,
               {box.right + 12, y + 10, panel.right - 12, y + 28}, {1, 1, 1, 1});
        p.text(localizedText(bodies[i]), m_bodyFormat,
               {box.right + 12, y + 29, panel.right - 12, y + rowHeight - 6},
               {0.8f, 0.82f, 0.88f, 1});
    }
    // A 140 x 32 button centred on the window, its bottom 12 DIPs above the card's bottom.
    gotItRect = {width / 2 - 70, bottom - 44, width / 2 + 70, bottom - 12};
    p.round(gotItRect, 16,
            buttonHover ? ColorF{0.28f, 0.88f, 1.0f, 1} : ColorF{0.18f, 0.80f, 0.98f, 0.92f});
    p.text(localizedText(20), m_buttonFormat, gotItRect, {0.04f, 0.04f, 0.06f, 1});
}

// --- About

AboutModal::AboutModal(std::function<void(std::string_view)> openUrl,
                       ui::UpdateStatusSource* updates, std::function<void()> quit)
    : m_openUrl(std::move(openUrl)), m_updates(updates), m_quit(std::move(quit)) {}
AboutModal::~AboutModal() = default;

void AboutModal::createTextFormats() {
    if (m_titleFormat)
        return;
    using TA = TextAlignment;
    using PA = ParagraphAlignment;
    m_titleFormat = format(L"Segoe UI", 700, 20, TA::Center, PA::Center, false);
    m_smallFormat = format(L"Segoe UI", 600, 11.5f, TA::Center, PA::Center, false);
    m_techFormat = format(L"Segoe UI", 400, 11, TA::Center, PA::Center, true);
    m_taglineFormat = format(L"Segoe UI", 400, 12, TA::Center, PA::Center, true);
    m_buttonFormat = format(L"Segoe UI", 600, 12, TA::Center, PA::Center, false);
    m_primaryButtonFormat = format(L"Segoe UI", 700, 12.5f, TA::Center, PA::Center, false);
    m_footerFormat = format(L"Segoe UI", 400, 10.5f, TA::Center, PA::Center, false);
    m_logoFormat = format(L"Segoe UI", 700, 26, TA::Center, PA::Center, false);
}

void AboutModal::clearHover() {
    websiteHover = supportHover = donateHover = closeHover = updateHover = false;
}

void AboutModal::close() {
    visible = false;
    clearHover();
    if (m_onClose)
        m_onClose();
}

bool AboutModal::mouseMove(float x, float y) {
    const bool before[5] = {websiteHover, supportHover, donateHover, closeHover, updateHover};
    websiteHover = ui::pointInRect(x, y, websiteRect);
    supportHover = ui::pointInRect(x, y, supportRect);
    donateHover = ui::pointInRect(x, y, donateRect);
    closeHover = ui::pointInRect(x, y, closeRect);
    updateHover = ui::pointInRect(x, y, updateRect);
    const bool after[5] = {websiteHover, supportHover, donateHover, closeHover, updateHover};
    return !std::equal(before, before + 5, after);
}

// The download state is checked before the check state: completed, then downloading, then update
// available, checking, up to date, failed, and otherwise the idle label. A null source counts as
// Idle for both. The primary flag is true only for a finished download or an available update, the
// two cases handleMouseDown acts on with a download or launch.
AboutModal::UpdateButton AboutModal::updateButton(const ui::UpdateStatusSource* updates) {
    using ui::UpdateCheckState;
    using ui::UpdateDownloadState;
    const UpdateDownloadState download =
        updates ? updates->downloadState() : UpdateDownloadState::Idle;
    const UpdateCheckState check = updates ? updates->checkState() : UpdateCheckState::Idle;
    if (download == UpdateDownloadState::Completed)
        return {std::wstring(localizedText(364)), true};
    if (download == UpdateDownloadState::Downloading)
        return {formatLocalized(365, static_cast<int>(updates->downloadProgress() * 100.0)), false};
    if (check == UpdateCheckState::UpdateAvailable) {
        return {formatLocalized(366, updates->latestVersion().c_str()), true};
    }
    if (check == UpdateCheckState::Checking)
        return {std::wstring(localizedText(367)), false};
    if (check == UpdateCheckState::UpToDate)
        return {std::wstring(localizedText(368)), false};
    if (check == UpdateCheckState::Failed)
        return {std::wstring(localizedText(369)), false};
    return {std::wstring(localizedText(370)), false};
}

void AboutModal::drawButton(platform::DrawContext& context, const RectF& rect,
                            std::wstring_view label, bool hovered, bool primary) {
    Painter p{context, m_brush};
    const float h = rect.bottom - rect.top;
    // Half the height gives pill-shaped ends; a zero or negative height falls back to radius 6.
    const float radius = h > 0 ? h / 2 : 6;
    if (primary) {
        p.round(rect, radius,
                hovered ? ColorF{0.28f, 0.88f, 1.0f, 1} : ColorF{0.18f, 0.80f, 0.98f, 0.92f});
        p.text(label, m_primaryButtonFormat, rect, {0.04f, 0.04f, 0.06f, 1});
    } else {
        p.round(rect, radius, {1, 1, 1, hovered ? 0.12f : 0.06f});
        p.outline(rect, radius, {1, 1, 1, hovered ? 0.28f : 0.14f}, 1);
        p.text(label, m_buttonFormat, rect,
               hovered ? ColorF{1, 1, 1, 1} : ColorF{0.75f, 0.78f, 0.86f, 1});
    }
}

void AboutModal::draw(platform::DrawContext& context, float width, float height) {
    if (!visible)
        return;
    createTextFormats();
    Painter p{context, m_brush};
    const float cx = width / 2;
    p.fill({0, 0, width, height}, {0, 0, 0, 0.72f});
    // Up to 440 x 510, shrinking to keep 12 DIPs per side.
    const float w = std::min(width - 24, 440.0f), h = std::min(height - 24, 510.0f);
    const float left = (width - w) / 2, top = (height - h) / 2;
    cardRect = {left, top, left + w, top + h};
    const float right = cardRect.right, bottom = cardRect.bottom;
    p.round(cardRect, 14, {0.08f, 0.085f, 0.11f, 0.96f});
    p.outline(cardRect, 14, {1, 1, 1, 0.12f}, 1);

    closeRect = {right - 40, top + 12, right - 12, top + 40};
    if (closeHover)
        p.round(closeRect, 6, {1, 1, 1, 0.12f});
    p.text(L"\u2715", m_smallFormat, closeRect,
           closeHover ? ColorF{1, 1, 1, 1} : ColorF{0.65f, 0.68f, 0.75f, 1});

    const RectF logo{cx - 30, top + 24, cx + 30, top + 84};
    // The second, translucent fill is laid over the first to tint it.
    p.round(logo, 14, {0.92f, 0.22f, 0.52f, 0.95f});
    p.round(logo, 14, {0.55f, 0.12f, 0.85f, 0.35f});
    p.outline(logo, 14, {1, 1, 1, 0.3f}, 1);
    p.text(L"V", m_logoFormat, logo, {1, 1, 1, 1});
    p.text(productDisplayName(), m_titleFormat, {left + 20, top + 96, right - 20, top + 124},
           {1, 1, 1, 1});
    p.text(std::wstring(L"v") + kAppVersion + L" (x64) \u00B7 Linux", m_smallFormat,
           {left + 20, top + 126, right - 20, top + 144}, {0.62f, 0.66f, 0.74f, 1});
    const RectF features{left + 24, top + 150, right - 24, top + 198};
    p.round(features, 8, {1, 1, 1, 0.045f});
    p.outline(features, 8, {1, 1, 1, 0.08f}, 1);
    p.text(L"Kirun Velvo Neural Engine \u00B7 HDR\nZero-Copy Studio Link", m_techFormat, features,
           {0.72f, 0.76f, 0.84f, 1});
    p.text(localizedText(4), m_taglineFormat, {left + 24, top + 206, right - 24, top + 242},
           {0.86f, 0.88f, 0.94f, 1});

    // Rows start 42 and then 46 DIPs apart. Website and support are 120 wide each, 12 apart around
    // the centre; donate is 220 and update 280 wide.
    const float y1 = top + 248, y2 = y1 + 42, y3 = y2 + 46;
    websiteRect = {cx - 126, y1, cx - 6, y1 + 30};
    supportRect = {cx + 6, y1, cx + 126, y1 + 30};
    donateRect = {cx - 110, y2, cx + 110, y2 + 34};
    updateRect = {cx - 140, y3, cx + 140, y3 + 30};
    drawButton(context, websiteRect, localizedText(5), websiteHover, false);
    drawButton(context, supportRect, localizedText(3), supportHover, false);
    drawButton(context, donateRect, localizedText(1), donateHover, true);
    // Rebuilt on every draw, so the label follows the latest update state.
    const UpdateButton update = updateButton(m_updates);
    drawButton(context, updateRect, update.label, updateHover, update.primary);
    p.text(localizedText(0), m_footerFormat, {left + 20, bottom - 24, right - 20, bottom - 8},
           {0.5f, 0.53f, 0.6f, 1});
}

// Returns true for every click while visible, so the modal consumes it. The order is close button,
// links, update button, then inside the card (kept) or outside (close).
bool AboutModal::handleMouseDown(float x, float y) {
    using ui::UpdateCheckState;
    using ui::UpdateDownloadState;
    if (!visible)
        return false;
    if (ui::pointInRect(x, y, closeRect)) {
        close();
        return true;
    }
    // A click on a link button is consumed even when no URL opener is set.
    const std::pair<const RectF*, std::string_view> links[3] = {{&websiteRect, kMakerWebsiteUrl},
                                                                {&supportRect, kMakerSupportUrl},
                                                                {&donateRect, kMakerDonationUrl}};
    for (const auto& [rect, url] : links) {
        if (ui::pointInRect(x, y, *rect)) {
            if (m_openUrl)
                m_openUrl(url);
            return true;
        }
    }
    // Acts only with an update source. A finished download launches the updater and quits only if
    // the launch reports success. An available update that is not downloading fires the start
    // callback before the download starts.
    if (ui::pointInRect(x, y, updateRect) && m_updates) {
        const UpdateDownloadState download = m_updates->downloadState();
        const UpdateCheckState check = m_updates->checkState();
        if (download == UpdateDownloadState::Completed) {
            if (m_updates->launchUpdater() && m_quit)
                m_quit();
            return true;
        }
        if (check == UpdateCheckState::UpdateAvailable &&
            download != UpdateDownloadState::Downloading) {
            if (onDownloadStarted)
                onDownloadStarted();
            m_updates->startDownload();
            return true;
        }
        // Starts a check unless one is running or a download is underway; in those cases the click
        // falls through to the card test below and is consumed there.
        if (check != UpdateCheckState::Checking && download != UpdateDownloadState::Downloading) {
            m_updates->startCheck(onUpdateCheckResult);
            return true;
        }
    }
    // Clicks inside the card but on no button are swallowed without closing.
    if (ui::pointInRect(x, y, cardRect))
        return true;
    close();
    return true;
}
