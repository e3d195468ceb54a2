// Hit tests of the controls at and just outside each margin, the seek and
// slider positions, and when the pointer counts as over the controls.

#include <gtest/gtest.h>

#include "app/hud_hit_test.h"

using platform::RectF;

namespace {

const RectF kBar{100, 600, 880, 686};
const RectF kPopup{500, 300, 700, 560};
const RectF kPanel{300, 200, 700, 560};

constexpr float kJust = 0.01f;

TEST(HudHitTest, MarginsIncludeTheirBoundsAndStopRightAfter) {
    struct Case {
        const char* name;
        bool (*test)(const RectF&, float, float);
        RectF rect;
        float h, v;
    };
    const Case cases[] = {
        {"bar", hud::overBar, kBar, 42, 28},
        {"seek bar", hud::onSeekBar, {120, 610, 860, 616}, 6, 2},
        {"volume", hud::onVolumeSlider, {700, 650, 800, 660}, 4, 4},
        {"fine-tune slider", hud::onFineTuneSlider, {520, 400, 680, 410}, 6, 4},
        {"enter popup", hud::entersPopup, kPopup, 4, 4},
        {"enter panel", hud::entersPlaylistPanel, kPanel, 6, 6},
    };
    for (const Case& c : cases) {
        const float midX = (c.rect.left + c.rect.right) / 2,
                    midY = (c.rect.top + c.rect.bottom) / 2;
        EXPECT_TRUE(c.test(c.rect, c.rect.left - c.h, midY)) << c.name;
        EXPECT_TRUE(c.test(c.rect, c.rect.right + c.h, midY)) << c.name;
        EXPECT_TRUE(c.test(c.rect, midX, c.rect.top - c.v)) << c.name;
        EXPECT_TRUE(c.test(c.rect, midX, c.rect.bottom + c.v)) << c.name;
        EXPECT_FALSE(c.test(c.rect, c.rect.left - c.h - kJust, midY)) << c.name;
        EXPECT_FALSE(c.test(c.rect, c.rect.right + c.h + kJust, midY)) << c.name;
        EXPECT_FALSE(c.test(c.rect, midX, c.rect.top - c.v - kJust)) << c.name;
        EXPECT_FALSE(c.test(c.rect, midX, c.rect.bottom + c.v + kJust)) << c.name;
    }
}

TEST(HudHitTest, UnionAreasSpanBothBoxes) {
    // Popup area: popup (h 20, v 16) with bar (h 24, v 16).
    EXPECT_TRUE(hud::inPopupArea(kPopup, kBar, kBar.left - 24, 590));
    EXPECT_FALSE(hud::inPopupArea(kPopup, kBar, kBar.left - 24 - kJust, 590));
    EXPECT_TRUE(hud::inPopupArea(kPopup, kBar, 600, kPopup.top - 16));
    EXPECT_FALSE(hud::inPopupArea(kPopup, kBar, 600, kPopup.top - 16 - kJust));
    // The box spans the corner between them too.
    EXPECT_TRUE(hud::inPopupArea(kPopup, kBar, kBar.left, kPopup.top));
    // Fine-tune: bar (h 42, v 28) with panel (h 32, v 22).
    EXPECT_TRUE(hud::inFineTuneArea(kPopup, kBar, kBar.right + 42, 500));
    EXPECT_FALSE(hud::inFineTuneArea(kPopup, kBar, kBar.right + 42 + kJust, 500));
    EXPECT_TRUE(hud::inFineTuneArea(kPopup, kBar, 600, kPopup.top - 22));
    EXPECT_FALSE(hud::inFineTuneArea(kPopup, kBar, 600, kPopup.top - 22 - kJust));
    // Playlist: panel (h 28, v 22).
    EXPECT_TRUE(hud::inPlaylistArea(kPanel, kBar, 500, kPanel.top - 22));
    EXPECT_FALSE(hud::inPlaylistArea(kPanel, kBar, 500, kPanel.top - 22 - kJust));
}

TEST(HudHitTest, LeavingNeedsBothRectanglesLeft) {
    // Popup: outside popup (h 18, v 14) and outside bar (h 18, v 12).
    EXPECT_FALSE(hud::leftPopup(kPopup, kBar, kPopup.right + 18, 400));
    EXPECT_TRUE(hud::leftPopup(kPopup, kBar, kPopup.right + 18 + kJust, 400));
    EXPECT_FALSE(hud::leftPopup(kPopup, kBar, 90, kBar.top));  // beside the popup, by the bar
    EXPECT_FALSE(hud::leftPopup(kPopup, kBar, kBar.left - 18, 640));
    EXPECT_TRUE(hud::leftPopup(kPopup, kBar, kBar.left - 18 - kJust, 640));
    // Playlist panel: (h 24, v 20) and bar (h 24, v 16).
    EXPECT_FALSE(hud::leftPlaylistPanel(kPanel, kBar, kPanel.left - 24, 300));
    EXPECT_TRUE(hud::leftPlaylistPanel(kPanel, kBar, kPanel.left - 24 - kJust, 300));
    EXPECT_TRUE(hud::leftPlaylistPanel(kPanel, kBar, 500, kPanel.top - 20 - kJust));
}

TEST(HudHitTest, PositionsOnTheTracks) {
    const RectF seek{100, 0, 322, 10};  // usable track 111..311
    EXPECT_DOUBLE_EQ(hud::seekFraction(111, seek), 0.0);
    EXPECT_DOUBLE_EQ(hud::seekFraction(211, seek), 0.5);
    EXPECT_DOUBLE_EQ(hud::seekFraction(400, seek), 1.0);
    EXPECT_DOUBLE_EQ(hud::seekFraction(50, seek), 0.0);
    EXPECT_FLOAT_EQ(hud::seekMarkerX(0.25, seek), 161);
    EXPECT_DOUBLE_EQ(hud::seekFraction(5, RectF{0, 0, 10, 10}), 0.0);  // tiny bar: width 1
    const RectF volume{0, 0, 108, 10};                                 // 4..104
    EXPECT_FLOAT_EQ(hud::volumeAt(54, volume), 0.5f);
    EXPECT_FLOAT_EQ(hud::volumeAt(-5, volume), 0.0f);
    EXPECT_FLOAT_EQ(hud::volumeAt(200, volume), 1.0f);
    EXPECT_FLOAT_EQ(hud::sliderValueAt(25, RectF{0, 0, 100, 4}), 0.25f);
}

TEST(HudHitTest, PointerOverControls) {
    hud::ControlsState s;
    s.bar = kBar;
    EXPECT_TRUE(hud::pointerOverControls(s, 500, kBar.top - 28));  // within 28 above the bar
    EXPECT_FALSE(hud::pointerOverControls(s, 500, kBar.top - 28 - kJust));
    EXPECT_FALSE(hud::pointerOverControls(s, 500, 300));  // middle of the video

    hud::ControlsState dragging = s;
    dragging.draggedSlider = 2;
    EXPECT_TRUE(hud::pointerOverControls(dragging, 0, 0));

    // An open popup the pointer has not entered keeps the controls up.
    hud::ControlsState popup = s;
    popup.optionPopupOpen = true;
    popup.optionPopupRect = kPopup;
    EXPECT_TRUE(hud::pointerOverControls(popup, 0, 0));
    popup.optionPopupPointerEntered = true;
    EXPECT_FALSE(hud::pointerOverControls(popup, 0, 0));
    EXPECT_TRUE(hud::pointerOverControls(popup, 600, 400));

    hud::ControlsState panel = s;
    panel.playlistPanelVisible = true;
    panel.playlistPanelRect = kPanel;
    EXPECT_TRUE(hud::pointerOverControls(panel, 0, 0));
    panel.panelPointerEntered = true;
    EXPECT_FALSE(hud::pointerOverControls(panel, 0, 0));
    panel.panelTextInput = true;
    EXPECT_TRUE(hud::pointerOverControls(panel, 0, 0));
}

}  // namespace
