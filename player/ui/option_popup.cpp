/*
 * Builds the option popup's entries, runs them, and lays out and draws its card. OptionPopupModel
 * holds the open category, the anchor button index and the entry list. open() and rebuild() fill
 * the list through add() and addSeparator(). Each entry's closure either goes through the host's
 * choose callback or changes Settings or calls a host callback directly, and most end with
 * close(). drawOptionPopup measures the texts, gets the card from layoutOptionPopup, then writes
 * each entry's hit rectangle, so itemAt() and click() test against the rectangles of the last
 * draw.
 */
#include "ui/option_popup.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

OptionPopupModel::OptionPopupModel(Settings& settings, OptionPopupHost host)
    : m_settings(settings), m_host(std::move(host)) {}

bool OptionPopupModel::open(OptionPopupCategory category, int anchorButton) {
    // Asking for the category that is already open toggles the popup shut, so the result is false.
    if (category == m_category) {
        close();
        return false;
    }
    // A switch from another category replaces the list without going through close(), so onClosed
    // does not fire. Passing None while a category is open takes this path too: rebuild(None)
    // leaves an empty list, the result is false, and onClosed is not called.
    m_category = category;
    m_anchor = anchorButton;
    rebuild(category);
    return isOpen();
}

bool OptionPopupModel::close() {
    if (m_category == OptionPopupCategory::None)
        return false;
    m_category = OptionPopupCategory::None;
    m_anchor = -1;
    // This destroys every entry's action, including one that may be running. click() runs a copy,
    // so the running closure outlives the clear.
    m_items.clear();
    if (onClosed)
        onClosed();
    return true;
}

void OptionPopupModel::add(std::wstring label, bool checked, std::function<void()> action) {
    OptionPopupItem item;
    item.label = std::move(label);
    item.checked = checked;
    item.action = std::move(action);
    m_items.push_back(std::move(item));
}

void OptionPopupModel::choose(OptionPopupCategory category, int value) {
    if (m_host.choose)
        m_host.choose(category, value);
    close();
}

void OptionPopupModel::addSeparator() {
    OptionPopupItem item;
    item.isSeparator = true;
    m_items.push_back(std::move(item));
}

void OptionPopupModel::rebuild(OptionPopupCategory category) {
    m_items.clear();
    Settings& s = m_settings;
    // Toasts last 1.4 seconds and are dropped when the host has no showToast.
    auto toast = [this](const std::wstring& text) {
        if (m_host.showToast)
            m_host.showToast(text, 1.4);
    };
    switch (category) {
        case OptionPopupCategory::SmoothMotion:
            // Ten motion targets, cast from 0..9. An entry is checked when its target equals the
            // current setting.
            for (int v = 0; v <= 9; ++v) {
                const auto target = static_cast<MotionTarget>(v);
                add(motionTargetLabel(target), s.motionTarget == target,
                    [this, v] { choose(OptionPopupCategory::SmoothMotion, v); });
            }
            addSeparator();
            for (int v = 0; v <= 2; ++v) {
                const auto quality = static_cast<MotionQuality>(v);
                // Maps v to its text id: 0 gives 317, 1 gives 318, 2 gives 319. The same id labels
                // the entry and fills the toast.
                const int id = v == 1 ? 318 : v == 2 ? 319 : 317;
                add(std::wstring(localizedText(id)), s.motionQuality == quality,
                    [this, quality, id, toast] {
                        // Quality is applied here rather than through the host. The steps run in
                        // this order: set the value, capture the profile, notify the listeners,
                        // show the toast, then close.
                        m_settings.motionQuality = quality;
                        m_settings.captureProfile();
                        m_settings.notifyListeners();
                        toast(formatLocalized(284, std::wstring(localizedText(id)).c_str()));
                        close();
                    });
            }
            break;
        case OptionPopupCategory::PictureClarity:
            // Five clarity presets (0..4), each applied through choose().
            for (int v = 0; v <= 4; ++v) {
                const auto preset = static_cast<ClarityPreset>(v);
                add(clarityPresetLabel(preset), s.clarityPreset == preset,
                    [this, v] { choose(OptionPopupCategory::PictureClarity, v); });
            }
            break;
        case OptionPopupCategory::ColorBoost:
            // Five colour presets (0..4), each applied through choose().
            for (int v = 0; v <= 4; ++v) {
                const auto preset = static_cast<ColorPreset>(v);
                add(colorPresetLabel(preset), s.colorPreset == preset,
                    [this, v] { choose(OptionPopupCategory::ColorBoost, v); });
            }
            break;
        case OptionPopupCategory::PlaybackSpeed:
            // Six speed indexes (0..5), labelled by playbackSpeedLabel.
            for (int v = 0; v <= 5; ++v) {
                add(playbackSpeedLabel(v), s.speedIndex == v,
                    [this, v] { choose(OptionPopupCategory::PlaybackSpeed, v); });
            }
            break;
        case OptionPopupCategory::Subtitles: {
            // Without a subtitleIndex callback the index counts as -1, so no track entry can be
            // checked.
            const int index = m_host.subtitleIndex ? m_host.subtitleIndex() : -1;
            // The track -1 entry is checked when subtitles are disabled or no track is selected.
            add(std::wstring(localizedText(228)), !s.subtitleEnabled || index < 0, [this] {
                if (m_host.selectSubtitleTrack)
                    m_host.selectSubtitleTrack(-1);
                close();
            });
            // Without a label callback the list is empty, and only the fixed entries appear.
            const std::vector<std::wstring> labels = m_host.subtitleTrackLabels
                                                         ? m_host.subtitleTrackLabels()
                                                         : std::vector<std::wstring>{};
            for (size_t i = 0; i < labels.size(); ++i) {
                const int track = static_cast<int>(i);
                // Exactly one of the track -1 entry and the track entries is checked while the
                // index lies within the labels. An enabled index past the labels, such as 5 with 3
                // labels, leaves none checked.
                add(labels[i], s.subtitleEnabled && index == track, [this, track] {
                    if (m_host.selectSubtitleTrack)
                        m_host.selectSubtitleTrack(track);
                    close();
                });
            }
            add(std::wstring(localizedText(227)), false, [this] {
                // The popup is shut, and onClosed has run, before the file dialog is opened.
                close();
                if (m_host.openSubtitleFileDialog)
                    m_host.openSubtitleFileDialog();
            });
            addSeparator();
            // These leave the popup open with its labels brought up to date.
            auto stay = [this](std::function<void()> op) {
                return [this, op] {
                    if (op)
                        op();
                    rebuild(OptionPopupCategory::Subtitles);
                };
            };
            add(formatLocalized(229, subtitleSizeLabel(s.subtitleFontSize).c_str()), false,
                stay(m_host.cycleSubtitleSize));
            add(formatLocalized(230, subtitleBackgroundLabel(s.subtitleBackgroundStyle).c_str()),
                false, stay(m_host.cycleSubtitleBackground));
            // The two delay entries step the delay by 0.1 seconds each way.
            add(std::wstring(localizedText(231)), false, stay([this] {
                    if (m_host.shiftSubtitleDelay)
                        m_host.shiftSubtitleDelay(-0.1);
                }));
            add(std::wstring(localizedText(232)), false, stay([this] {
                    if (m_host.shiftSubtitleDelay)
                        m_host.shiftSubtitleDelay(0.1);
                }));
            // The reset entry appears only when the delay is at least 0.05 either way, the same
            // threshold the header suffix uses. A delay of 0.04 hides it, and 0.1 shows it.
            if (std::fabs(s.subtitleDelay) >= 0.05)
                add(formatLocalized(233, s.subtitleDelay), false, stay(m_host.resetSubtitleDelay));
            break;
        }
        case OptionPopupCategory::None:
            break;
    }
}

int OptionPopupModel::itemAt(float x, float y) const {
    // Separators are skipped. When rectangles overlap, the first entry in list order wins.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].isSeparator && pointInRect(x, y, m_items[i].rect))
            return static_cast<int>(i);
    }
    return -1;
}

bool OptionPopupModel::click(float x, float y) {
    for (const OptionPopupItem& item : m_items) {
        // Separators, entries without an action, and entries whose last drawn rectangle misses the
        // point are passed over.
        if (item.isSeparator || !item.action || !pointInRect(x, y, item.rect))
            continue;
        // The action may replace the list (and with it this entry).
        const std::function<void()> action = item.action;
        action();
        // The function returns right after the action and never touches `item` again, since the
        // list may have been rebuilt under it.
        return true;
    }
    return false;
}

std::wstring popupHeaderText(OptionPopupCategory category, double subtitleDelay) {
    switch (category) {
        case OptionPopupCategory::SmoothMotion:
            return std::wstring(localizedText(175));
        case OptionPopupCategory::PictureClarity:
            return std::wstring(localizedText(173));
        case OptionPopupCategory::ColorBoost:
            return std::wstring(localizedText(174));
        case OptionPopupCategory::PlaybackSpeed:
            return std::wstring(localizedText(176));
        case OptionPopupCategory::Subtitles: {
            std::wstring header(localizedText(177));
            if (std::fabs(subtitleDelay) >= 0.05) {
                wchar_t suffix[32];
                // A signed one-decimal suffix, such as 0.3 giving " (+0.3s)".
                std::swprintf(suffix, 32, L" (%+.1fs)", subtitleDelay);
                header += suffix;
            }
            return header;
        }
        case OptionPopupCategory::None:
            break;
    }
    // None yields an empty header.
    return {};
}

PopupLayout layoutOptionPopup(OptionPopupCategory category,
                              const std::vector<OptionPopupItem>& items, float measuredWidth,
                              const RectF& bar, const RectF& anchorRect, float width) {
    PopupLayout l;
    // The minimum inner width by category: 220 for Subtitles, 205 for SmoothMotion, 164 for the
    // rest.
    const float minimum = category == OptionPopupCategory::Subtitles      ? 220.0f
                          : category == OptionPopupCategory::SmoothMotion ? 205.0f
                                                                          : 164.0f;
    // The inner width is capped at the window width minus 40, but never below the minimum, so on a
    // narrow window the minimum wins over fitting.
    const float inner =
        std::clamp(std::ceil(measuredWidth), minimum, std::max(width - 40, minimum));
    // Adds the 10-DIP inset on each side that the item boxes keep from the card edge.
    const float popupWidth = inner + 20;
    int rows = 0, separators = 0;
    for (const OptionPopupItem& item : items)
        (item.isSeparator ? separators : rows)++;
    // The card's bottom sits 10 above the bar.
    const float bottom = bar.top - 10;
    // Header 31 above the list, 11 below it.
    const float chrome = 34 + 8;
    const float listHeight = 7.0f * separators + 28.0f * rows;
    const float room = bottom - 8 - chrome;  // keep 8 DIPs from the window's top edge
    // Worked example with bar.top 400: bottom is 390 and room is 340. Nine rows and one separator
    // need 259, so the pitch stays 28. With a room of 200 the pitch becomes (200 - 7) / 9, about
    // 21.4. With a room of 100 the floor of 20 holds and the card rises past the margin.
    // Separators are never compressed.
    if (listHeight > room && rows > 0) {
        // Too tall for the window: pack the rows closer, never below 20.
        l.rowPitch = std::max((room - 7.0f * separators) / rows, 20.0f);
    }
    // The top follows from the pitch actually used, so with the floor of 20 it can end above the
    // 8-DIP margin.
    const float top = bottom - (7.0f * separators + l.rowPitch * rows + chrome);
    float centre = (bar.left + bar.right) / 2;
    // The card centres on the anchor when its rectangle has width, and otherwise on the bar.
    if (anchorRect.left < anchorRect.right)
        centre = (anchorRect.left + anchorRect.right) / 2;
    // The card is kept 12 from each side. With width 800, a card 240 wide and centre 750, left
    // goes from 630 down to 548. A card wider than the window minus 24 is pinned at left 12.
    const float left =
        std::clamp(centre - popupWidth / 2, 12.0f, std::max(12.0f, width - popupWidth - 12));
    l.card = {left, top, left + popupWidth, bottom};
    return l;
}

RectF drawOptionPopup(platform::DrawContext& context, const BrushProvider& brush,
                      const OptionPopupResources& res, OptionPopupCategory category,
                      std::vector<OptionPopupItem>& items, int hoveredItem, double subtitleDelay,
                      const RectF& bar, const RectF& anchorRect, float width) {
    if (category == OptionPopupCategory::None || items.empty())
        return {};
    const std::wstring header = popupHeaderText(category, subtitleDelay);
    // The width is the widest of the header + 24 and each label + 38, measured in the checked or
    // plain format the entry will use. Texts whose format is missing add nothing.
    float w = 0;
    if (res.headerFormat)
        w = std::max(context.measureTextWidth(header, *res.headerFormat) + 24, 0.0f);
    for (const OptionPopupItem& item : items) {
        if (item.isSeparator)
            continue;
        const platform::TextFormat* f = item.checked ? res.checkedItemFormat : res.itemFormat;
        if (f)
            w = std::max(w, context.measureTextWidth(item.label, *f) + 38);
    }
    const PopupLayout l = layoutOptionPopup(category, items, w, bar, anchorRect, width);
    const RectF& c = l.card;
    // Every brush comes from slot 3. A null brush skips that one shape only.
    auto use = [&](ColorF color) { return brush(3, color); };
    if (auto* b = use({0.085f, 0.09f, 0.11f, 0.94f}))
        context.fillRoundedRectangle(c, 13, 13, *b);
    if (auto* b = use({1, 1, 1, 0.15f}))
        context.drawRoundedRectangle(c, 13, 13, *b, 1);
    if (res.headerFormat) {
        if (auto* b = use({0.68f, 0.68f, 0.72f, 1}))
            context.drawText(header, *res.headerFormat,
                             {c.left + 12, c.top + 9, c.right - 10, c.top + 27}, *b);
    }
    // The list starts 31 below the top, matching the header part of the layout's 42 DIPs of
    // chrome.
    float y = c.top + 31;
    for (size_t i = 0; i < items.size(); ++i) {
        OptionPopupItem& item = items[i];
        if (item.isSeparator) {
            // A zero rectangle for separators. Their line is 1 DIP tall, 3 below the slot's top,
            // and they advance 7.
            item.rect = {};
            if (auto* b = use({1, 1, 1, 0.14f}))
                context.fillRectangle({c.left + 10, y + 3, c.right - 10, y + 4}, *b);
            y += l.separatorPitch;
            continue;
        }
        // Each box is 3 shorter than the pitch, leaving a gap between rows.
        item.rect = {c.left + 10, y, c.right - 10, y + l.rowPitch - 3};
        const RectF& r = item.rect;
        // The hover highlight replaces the checked tint, but the tick and the checked text style
        // still follow.
        if (static_cast<int>(i) == hoveredItem) {
            if (auto* b = use({1, 1, 1, 0.18f}))
                context.fillRoundedRectangle(r, 6, 6, *b);
        } else if (item.checked) {
            if (auto* b = use({0.2f, 0.82f, 1.0f, 0.14f}))
                context.fillRoundedRectangle(r, 6, 6, *b);
        }
        if (item.checked) {
            if (auto* b = use({0.28f, 0.88f, 1.0f, 1})) {
                // The tick is two strokes around a point 13 in from the box's left edge at its
                // vertical centre. Labels start 26 in to clear it.
                const float cx = r.left + 13, cy = (r.top + r.bottom) / 2;
                context.drawLine({cx - 4, cy + 0.5f}, {cx - 1, cy + 3.5f}, *b, 1.8f);
                context.drawLine({cx - 1, cy + 3.5f}, {cx + 4.5f, cy - 3.5f}, *b, 1.8f);
            }
        }
        const platform::TextFormat* f = item.checked ? res.checkedItemFormat : res.itemFormat;
        if (f) {
            const ColorF color =
                item.checked ? ColorF{0.32f, 0.90f, 1.0f, 1} : ColorF{1, 1, 1, 0.92f};
            if (auto* b = use(color))
                context.drawText(item.label, *f, {r.left + 26, r.top, r.right - 8, r.bottom}, *b);
        }
        y += l.rowPitch;
    }
    return c;
}

}  // namespace ui
