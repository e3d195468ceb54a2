#pragma once
// The option popup: the entries each category lists with their actions, the
// card's layout above its button, and its drawing. The model is a plain class
// with the settings and the window's operations injected; a click runs a copy
// of the entry's action, since the action may rebuild the list it came from.
// Geometry in DIPs.

#include <functional>
#include <string>
#include <vector>

#include "ui/hud_drawing.h"
#include "ui/popup_category.h"

class Settings;

namespace ui {

struct OptionPopupItem {
    std::wstring label;  // empty for a separator
    bool checked = false;
    bool isSeparator = false;
    platform::RectF rect;  // hit rectangle, written by the drawing; zero for separators
    std::function<void()> action;
};

// What the entries do besides changing settings.
struct OptionPopupHost {
    std::function<void(std::wstring_view text, double seconds)> showToast;  // without icon
    // A motion target, clarity or colour preset or speed index picked: the window applies
    // it as its keys and menus do, toast included.
    std::function<void(OptionPopupCategory category, int value)> choose;
    std::function<std::vector<std::wstring>()> subtitleTrackLabels;
    std::function<int()> subtitleIndex;                  // -1 none
    std::function<void(int index)> selectSubtitleTrack;  // announced
    std::function<void()> openSubtitleFileDialog;
    std::function<void()> cycleSubtitleSize;
    std::function<void()> cycleSubtitleBackground;
    std::function<void(double deltaSec)> shiftSubtitleDelay;
    std::function<void()> resetSubtitleDelay;
    std::function<void()> repaint;
};

class OptionPopupModel {
public:
    OptionPopupModel(Settings& settings, OptionPopupHost host);

    OptionPopupCategory category() const { return m_category; }
    bool isOpen() const { return m_category != OptionPopupCategory::None; }
    int anchorButton() const { return m_anchor; }
    std::vector<OptionPopupItem>& items() { return m_items; }
    const std::vector<OptionPopupItem>& items() const { return m_items; }

    // Opens `category` above `anchorButton`, switches to it, or closes the
    // popup when it is already the open one. True when it is open afterwards.
    bool open(OptionPopupCategory category, int anchorButton);
    // False when nothing was open.
    bool close();
    // Replaces the entries with those of `category` (None leaves none).
    void rebuild(OptionPopupCategory category);

    // The first non-separator entry whose rectangle holds the point; -1 none.
    int itemAt(float x, float y) const;
    // Runs the action of the entry under the point; false when none was hit.
    bool click(float x, float y);

    // Called after close() emptied the list (the window resets its pointer state).
    std::function<void()> onClosed;

private:
    void add(std::wstring label, bool checked, std::function<void()> action);
    void addSeparator();
    void choose(OptionPopupCategory category, int value);  // through the host, then close

    Settings& m_settings;
    OptionPopupHost m_host;
    OptionPopupCategory m_category = OptionPopupCategory::None;
    int m_anchor = -1;
    std::vector<OptionPopupItem> m_items;
};

// The card's header: the category's title, for Subtitles with " (%+.1fs)"
// of the delay when |delay| >= 0.05.
std::wstring popupHeaderText(OptionPopupCategory category, double subtitleDelay);

// The card for entries of `measuredWidth` (the widest of header + 24 and each
// label + 38). The card keeps inside the window: when the list is taller than
// the space above the bar, the rows are packed closer (rowPitch below 28).
struct PopupLayout {
    platform::RectF card;
    float rowPitch = 28;  // item pitch; the item box is rowPitch - 3 high
    float separatorPitch = 7;
};
PopupLayout layoutOptionPopup(OptionPopupCategory category,
                              const std::vector<OptionPopupItem>& items, float measuredWidth,
                              const platform::RectF& bar, const platform::RectF& anchorRect,
                              float width);

struct OptionPopupResources {
    const platform::TextFormat* headerFormat = nullptr;
    const platform::TextFormat* itemFormat = nullptr;
    const platform::TextFormat* checkedItemFormat = nullptr;
};

// Draws the card (slot 3) and writes each entry's rectangle; returns the card.
platform::RectF drawOptionPopup(platform::DrawContext& context, const BrushProvider& brush,
                                const OptionPopupResources& resources, OptionPopupCategory category,
                                std::vector<OptionPopupItem>& items, int hoveredItem,
                                double subtitleDelay, const platform::RectF& bar,
                                const platform::RectF& anchorRect, float width);

}  // namespace ui
