/*
 * Tests OptionPopupModel, the list of choices for one category, and layoutOptionPopup, which
 * places that list above the playback bar. Fixture builds the model against the shared Settings
 * singleton and a host whose callbacks record toasts and window calls as strings. Each test can
 * then check which entries exist, which one is checked, and what a click hands to the window.
 * Entries have no rectangles until something lays them out, so Fixture gives each one a row before
 * any click. A rebuild after a click replaces the entries, which is why click lays them out again
 * every time. The layout tests feed in item counts and measured text widths, then check where the
 * card sits against the bar, the anchor button and the window edges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/localization.h"
#include "core/settings.h"
#include "ui/option_popup.h"

namespace {

using platform::RectF;
using ui::OptionPopupItem;
using ui::OptionPopupModel;

// The popup with recording fakes of the window's operations.
struct Fixture {
    // The settings object is shared by every test, so the constructor resets each field the popup
    // reads.
    Settings& settings = Settings::instance();
    std::vector<std::wstring> toasts;
    std::vector<std::string> calls;
    // Labels returned as the subtitle track list; index is the selected track, with -1 meaning
    // none.
    std::vector<std::wstring> tracks;
    int index = -1;
    OptionPopupModel model;
    int closedCount = 0;

    // model is declared after the vectors, so they already exist when host() hands it lambdas that
    // capture this. Because those lambdas hold the Fixture's address, a Fixture must stay where it
    // was built.
    Fixture() : model(Settings::instance(), host()) {
        model.onClosed = [this] { ++closedCount; };
        settings.motionTarget = MotionTarget::Target120;
        settings.motionQuality = MotionQuality::Extreme;
        settings.speedIndex = 2;
        settings.clarityPreset = ClarityPreset::Balanced;
        settings.colorPreset = ColorPreset::Balanced;
        settings.subtitleEnabled = true;
        settings.subtitleDelay = 0;
    }

    ui::OptionPopupHost host() {
        ui::OptionPopupHost h;
        h.showToast = [this](std::wstring_view text, double) { toasts.emplace_back(text); };
        h.choose = [this](OptionPopupCategory category, int value) {
            calls.push_back("choose " + std::to_string(static_cast<int>(category)) + " " +
                            std::to_string(value));
        };
        h.subtitleTrackLabels = [this] { return tracks; };
        h.subtitleIndex = [this] { return index; };
        h.selectSubtitleTrack = [this](int i) { calls.push_back("select " + std::to_string(i)); };
        h.openSubtitleFileDialog = [this] {
            // Records whether the popup was still open when the dialog was requested, so tests can
            // check that the popup closes first.
            calls.push_back(model.isOpen() ? "dialog (popup open)" : "dialog");
        };
        h.cycleSubtitleSize = [this] { calls.push_back("size"); };
        h.cycleSubtitleBackground = [this] { calls.push_back("style"); };
        // Changes the delay the way the window would, so the model's next rebuild sees the new
        // value.
        h.shiftSubtitleDelay = [this](double d) {
            calls.push_back(d < 0 ? "earlier" : "later");
            settings.subtitleDelay += d;
        };
        h.resetSubtitleDelay = [this] {
            calls.push_back("reset");
            settings.subtitleDelay = 0;
        };
        return h;
    }

    // Gives every entry a 20-high row, as the drawing would, and clicks entry i.
    void click(size_t i) {
        // Lays out first, because entries rebuilt by the previous click have empty rectangles.
        layOut();
        const RectF& r = model.items().at(i).rect;
        model.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void layOut() {
        float y = 0;
        for (OptionPopupItem& item : model.items()) {
            // Separators get an empty rectangle so no point can hit them. Rows are 18 high on a 20
            // pitch, which leaves a 2-pixel gap between them.
            item.rect = item.isSeparator ? RectF{} : RectF{0, y, 100, y + 18};
            y += 20;
        }
    }
    std::vector<std::wstring> labels() const {
        std::vector<std::wstring> out;
        for (const OptionPopupItem& item : model.items())
            out.push_back(item.isSeparator ? L"---" : (item.checked ? L"[x] " : L"") + item.label);
        return out;
    }
};

TEST(OptionPopupModel, EntriesByCategory) {
    Fixture f;
    struct Case {
        OptionPopupCategory category;
        size_t entries;
        size_t firstChecked;
    };
    // Entry count and index of the first checked entry for each category, under the settings the
    // constructor resets.
    const Case cases[] = {
        {OptionPopupCategory::SmoothMotion, 14, 8},   // 10 targets, separator, 3 qualities
        {OptionPopupCategory::PictureClarity, 5, 2},  // Balanced
        {OptionPopupCategory::ColorBoost, 5, 2},
        {OptionPopupCategory::PlaybackSpeed, 6, 2},  // 1.0x
        {OptionPopupCategory::Subtitles, 7, 0},      // no tracks: Off is checked
        {OptionPopupCategory::None, 0, 0},
    };
    for (const Case& c : cases) {
        f.model.rebuild(c.category);
        SCOPED_TRACE(static_cast<int>(c.category));
        ASSERT_EQ(f.model.items().size(), c.entries);
        // An empty list has no checked entry, and the search below would run past its end.
        if (c.entries == 0)
            continue;
        size_t first = 0;
        while (!f.model.items()[first].checked)
            ++first;
        EXPECT_EQ(first, c.firstChecked);
    }
    f.model.rebuild(OptionPopupCategory::SmoothMotion);
    // Target120 is the ninth target, and Extreme is the first quality after the separator at index
    // 10.
    EXPECT_EQ(f.labels().at(8), L"[x] 120 fps");
    EXPECT_TRUE(f.model.items().at(10).isSeparator);
    EXPECT_EQ(f.labels().at(11), L"[x] Extreme (Full Neural Network)");
    f.model.rebuild(OptionPopupCategory::Subtitles);
    // With no tracks, the subtitle list is Off, the file entry, a separator and four adjustments;
    // the sync labels carry their key hints.
    EXPECT_EQ(f.labels(),
              (std::vector<std::wstring>{L"[x] Subtitles Off", L"Load Subtitle File\u2026", L"---",
                                         L"Size: Medium", L"Style: Outline",
                                         L"Sync Earlier -0.1s (;)", L"Sync Later +0.1s (')"}));
}

TEST(OptionPopupModel, SubtitleEntriesFollowTracksSwitchAndDelay) {
    Fixture f;
    f.tracks = {L"English", L"Korean"};
    f.index = 1;
    // Track entries come right after Off, so track index 1 is entry 2.
    f.model.rebuild(OptionPopupCategory::Subtitles);
    EXPECT_EQ(f.labels().at(0), L"Subtitles Off");
    EXPECT_EQ(f.labels().at(2), L"[x] Korean");
    // Turned off with a track still selected: Off is the checked one.
    f.settings.subtitleEnabled = false;
    f.model.rebuild(OptionPopupCategory::Subtitles);
    EXPECT_EQ(f.labels().at(0), L"[x] Subtitles Off");
    EXPECT_EQ(f.labels().at(2), L"Korean");
    // A 0.04 s delay adds no reset entry: the 9 entries are the 7 fixed ones plus the two tracks.
    f.settings.subtitleDelay = 0.04;
    f.model.rebuild(OptionPopupCategory::Subtitles);
    EXPECT_EQ(f.model.items().size(), 9u);
    f.settings.subtitleDelay = 0.1;
    f.model.rebuild(OptionPopupCategory::Subtitles);
    ASSERT_EQ(f.model.items().size(), 10u);
    // At 0.1 s a reset entry is appended, showing the delay it would clear.
    EXPECT_EQ(f.labels().back(), L"Reset Sync 0.0s (+0.1s)");
}

TEST(OptionPopupModel, OpeningTogglesAndSwitches) {
    Fixture f;
    // close on a closed popup returns false and does not run onClosed.
    EXPECT_FALSE(f.model.close());  // nothing open: no callback
    EXPECT_EQ(f.closedCount, 0);
    EXPECT_TRUE(f.model.open(OptionPopupCategory::SmoothMotion, 10));
    EXPECT_EQ(f.model.anchorButton(), 10);
    // Opening another category while the popup is open rebuilds the list in place without running
    // onClosed.
    EXPECT_TRUE(f.model.open(OptionPopupCategory::ColorBoost, 12));  // switched in one step
    EXPECT_EQ(f.closedCount, 0);
    EXPECT_EQ(f.model.items().size(), 5u);
    // Opening the open category again from the same anchor closes the popup, empties the list and
    // sets the anchor back to -1.
    EXPECT_FALSE(f.model.open(OptionPopupCategory::ColorBoost, 12));  // the same again closes
    EXPECT_EQ(f.closedCount, 1);
    EXPECT_TRUE(f.model.items().empty());
    EXPECT_EQ(f.model.anchorButton(), -1);
}

TEST(OptionPopupModel, ActionTable) {
    struct Case {
        OptionPopupCategory category;
        size_t entry;
        const wchar_t* toast;  // nullptr: none
        const char* call;      // nullptr: none
        bool staysOpen;
    };
    // What a click on one entry produces and whether the popup stays open. Each "choose" call
    // carries the category's integer value followed by the entry's index.
    const Case cases[] = {
        // Motion, clarity, colour and speed picks go to the window's own commands.
        {OptionPopupCategory::SmoothMotion, 8, nullptr, "choose 1 8", false},
        {OptionPopupCategory::SmoothMotion, 12, L"Smooth Motion: Balanced (Hybrid)", nullptr,
         false},
        {OptionPopupCategory::PictureClarity, 3, nullptr, "choose 2 3", false},
        {OptionPopupCategory::ColorBoost, 0, nullptr, "choose 3 0", false},
        {OptionPopupCategory::PlaybackSpeed, 5, nullptr, "choose 4 5", false},
        {OptionPopupCategory::Subtitles, 0, nullptr, "select -1", false},
        {OptionPopupCategory::Subtitles, 1, nullptr, "dialog", false},  // closed first
        {OptionPopupCategory::Subtitles, 3, nullptr, "size", true},
        {OptionPopupCategory::Subtitles, 4, nullptr, "style", true},
        {OptionPopupCategory::Subtitles, 5, nullptr, "earlier", true},
        {OptionPopupCategory::Subtitles, 6, nullptr, "later", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        SCOPED_TRACE(std::to_string(static_cast<int>(c.category)) + "/" + std::to_string(c.entry));
        // A fresh fixture per case means the settings and records start clean.
        f.model.open(c.category, 7);
        f.click(c.entry);
        ASSERT_EQ(f.toasts.size(), c.toast ? 1u : 0u);
        if (c.toast) {
            EXPECT_EQ(f.toasts[0], c.toast);
        }
        ASSERT_EQ(f.calls.size(), c.call ? 1u : 0u);
        if (c.call) {
            EXPECT_EQ(f.calls[0], c.call);
        }
        EXPECT_EQ(f.model.isOpen(), c.staysOpen);
    }
    Fixture f;
    f.model.open(OptionPopupCategory::SmoothMotion, 10);
    // Index 5 is three rows above 120 fps, and the window receives that entry index as the value.
    f.click(8 - 3);  // 60 fps
    // The first click closed the popup, so this open starts a new list instead of toggling.
    f.model.open(OptionPopupCategory::PlaybackSpeed, 7);
    f.click(0);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"choose 1 5", "choose 4 0"}));
}

TEST(OptionPopupModel, SyncEntriesRebuildTheListTheyCameFrom) {
    Fixture f;
    f.model.open(OptionPopupCategory::Subtitles, 9);
    // Each Later press adds 0.1 s through the host and rebuilds the subtitle list in place,
    // keeping the popup open.
    f.click(6);  // later
    f.click(6);
    ASSERT_EQ(f.model.items().size(), 8u);
    EXPECT_EQ(f.labels().back(), L"Reset Sync 0.0s (+0.2s)");
    // Reset sets the delay back to 0, so the reset entry drops out of the rebuilt list.
    f.click(7);  // reset: the entry disappears, the popup stays
    EXPECT_EQ(f.model.items().size(), 7u);
    EXPECT_TRUE(f.model.isOpen());
    // A press on a separator or outside every entry runs nothing.
    f.layOut();
    // y = 49 falls in row 2 (40..58), which is the separator, so the click runs nothing and
    // returns false.
    EXPECT_FALSE(f.model.click(50, 2 * 20 + 9));
    EXPECT_FALSE(f.model.click(500, 500));
    // itemAt returns -1 where no entry is hit and the entry index otherwise; y = 69 lies in row 3
    // (60..78).
    EXPECT_EQ(f.model.itemAt(50, 2 * 20 + 9), -1);
    EXPECT_EQ(f.model.itemAt(50, 3 * 20 + 9), 3);
}

TEST(OptionPopupModel, HeaderWithTheSubtitleDelay) {
    // A -0.3 s delay is added to the subtitle header, 0.04 s is not, and other categories ignore
    // the delay.
    EXPECT_EQ(ui::popupHeaderText(OptionPopupCategory::Subtitles, -0.3), L"Subtitles (-0.3s)");
    EXPECT_EQ(ui::popupHeaderText(OptionPopupCategory::Subtitles, 0.04), L"Subtitles");
    EXPECT_EQ(ui::popupHeaderText(OptionPopupCategory::SmoothMotion, 1), L"Smooth Motion");
    // None has an empty header.
    EXPECT_EQ(ui::popupHeaderText(OptionPopupCategory::None, 0), L"");
}

TEST(OptionPopupLayout, WidthsAndClampingByWindowWidth) {
    std::vector<OptionPopupItem> six(6);
    struct Case {
        float window;
        OptionPopupCategory category;
        float measured;
        float anchorCentre;  // 0: none
        float left, width;
    };
    // Expected card left and width per window. For SmoothMotion, 250.2 + 20 = 270.2 is rounded up
    // to 271, and 614 - 135.5 = 478.5. With no anchor the card centres on the bar: 260 - 92 = 168.
    // Centred on 1900, the card's right edge would pass 2000 - 12, so left = 1988 - 190 = 1798.
    // Text of 900 is clamped to 520 - 2 x 12 = 500.
    const Case cases[] = {
        {520, OptionPopupCategory::PlaybackSpeed, 100, 0, 168, 184},  // minimum 164
        {780, OptionPopupCategory::Subtitles, 100, 0, 270, 240},      // minimum 220
        {1280, OptionPopupCategory::SmoothMotion, 250.2f, 614, 478.5f, 271},
        {2000, OptionPopupCategory::ColorBoost, 170, 1900, 1798, 190},  // pushed left, 12 kept
        {520, OptionPopupCategory::ColorBoost, 900, 260, 12, 500},      // wider than the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The bar is 400 wide and centred, with its top at 658.
        const RectF bar{c.window / 2 - 200, 658, c.window / 2 + 200, 744};
        const RectF anchor = c.anchorCentre > 0
                                 ? RectF{c.anchorCentre - 17, 706, c.anchorCentre + 17, 734}
                                 : RectF{};
        const ui::PopupLayout l =
            ui::layoutOptionPopup(c.category, six, c.measured, bar, anchor, c.window);
        EXPECT_FLOAT_EQ(l.card.left, c.left);
        EXPECT_FLOAT_EQ(l.card.right - l.card.left, c.width);
        // The card's bottom sits 10 above the bar's top.
        EXPECT_FLOAT_EQ(l.card.bottom, 648);
        // Six 28-high rows plus 42 more.
        EXPECT_FLOAT_EQ(l.card.top, 648 - (6 * 28 + 42));
    }
}

TEST(OptionPopupLayout, SmoothMotionKeepsInsideAShortWindow) {
    std::vector<OptionPopupItem> items(14);
    // The fourteen SmoothMotion entries, with the separator at index 10.
    items[10].isSeparator = true;
    // Tall enough: the usual 28-DIP rows, growing upward.
    const RectF tallBar{250, 658, 1030, 744};
    const ui::PopupLayout tall =
        ui::layoutOptionPopup(OptionPopupCategory::SmoothMotion, items, 200, tallBar, {}, 1280);
    EXPECT_FLOAT_EQ(tall.rowPitch, 28);
    // 13 rows at 28, plus 7 for the separator, plus the same 42.
    EXPECT_FLOAT_EQ(tall.card.top, 648 - (13 * 28 + 7 + 42));
    // The smallest window (about 480 DIPs of client height): rows pack closer
    // and the card stays 8 DIPs below the top edge.
    const RectF lowBar{60, 380, 840, 466};
    // This bar's top at 380 leaves too little room. The rows shrink below 28 but not under 20, and
    // the card ends 8 from the window top and 10 above the bar.
    const ui::PopupLayout low =
        ui::layoutOptionPopup(OptionPopupCategory::SmoothMotion, items, 200, lowBar, {}, 900);
    EXPECT_LT(low.rowPitch, 28);
    EXPECT_GE(low.rowPitch, 20);
    EXPECT_NEAR(low.card.top, 8, 1e-3);
    EXPECT_FLOAT_EQ(low.card.bottom, 370);
}

}  // namespace
