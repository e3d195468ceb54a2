/*
 * Checks the control bar's layout, its state-driven colours and its icon geometry against fixed
 * numbers. The layout cases call layoutControlBar with a 760-high window and an 80-wide time text.
 * They compare the bar, the button groups, the volume slider, the time box, the seek bar and the
 * separators with known edges. Further tests cover the time text format, the played fraction
 * during a seek drag, button icon and highlight colours, the number of sound arcs by volume, and
 * the points of each arc.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/control_bar.h"
#include "ui/control_button.h"
#include "ui/control_icons.h"

namespace {

using platform::RectF;

// The enumerator's value indexes the layout's buttons array.
int idx(ControlButton b) {
    return static_cast<int>(b);
}

TEST(ControlBarLayout, GroupsAndGapByWindowWidth) {
    struct Case {
        float window;
        float left, right, gap, fullScreenRight;
    };
    // Going by these numbers, the bar is centred and at most 780 wide, with 10 left on each side
    // when there is room for less, but never under 520. So 520 gives 0..520, 780 gives 10..770,
    // and both 1280 and 2000 give a 780-wide bar.
    const Case cases[] = {
        {520, 0, 520, 4, 737},
        {780, 10, 770, 5.625f, 760},
        {1280, 250, 1030, 8.125f, 1020},
        {2000, 610, 1390, 8.125f, 1380},
    };
    for (const Case& c : cases) {
        const ui::ControlBarLayout l = ui::layoutControlBar(c.window, 760, 80);
        SCOPED_TRACE(c.window);
        EXPECT_FLOAT_EQ(l.bar.left, c.left);
        EXPECT_FLOAT_EQ(l.bar.right, c.right);
        // The bar is 86 high and ends 16 above the window's bottom: 760 − 16 = 744 and 744 − 86 =
        // 658.
        EXPECT_FLOAT_EQ(l.bar.top, 658);
        EXPECT_FLOAT_EQ(l.bar.bottom, 744);
        EXPECT_FLOAT_EQ(l.gap, c.gap);
        // x0 is the left edge of the first button group, 80 inside the bar.
        const float x0 = c.left + 80;
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::Previous)].left, x0);
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::Next)].right, x0 + 168);
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::Subtitles)].right, x0 + 249);
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::FullScreen)].right, c.fullScreenRight);
        // A default rectangle means the web browser button gets no place in this layout.
        EXPECT_EQ(l.buttons[idx(ControlButton::WebBrowser)], RectF{});
        // Top row 26 below the bar's top, bottom row 24 above its bottom, 28 high.
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::PlayPause)].top, 670);
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::Mute)].bottom, 734);
        // The volume slider spans 66, from x0 + 35 to x0 + 101.
        EXPECT_FLOAT_EQ(l.volumeSlider.left, x0 + 35);
        EXPECT_FLOAT_EQ(l.volumeSlider.right, x0 + 101);
        // A short time text keeps the 98-DIP floor.
        EXPECT_FLOAT_EQ(l.timeBox.right, c.right - 14);
        EXPECT_FLOAT_EQ(l.timeBox.left, c.right - 112);
        EXPECT_FLOAT_EQ(l.seekBar.left, x0 + 178);
        // The seek bar ends 10 before the time box's left edge (right − 112 − 10 = right − 122)
        // and starts 10 after Next's right edge (x0 + 168 + 10 = x0 + 178).
        EXPECT_FLOAT_EQ(l.seekBar.right, c.right - 122);
        EXPECT_FLOAT_EQ(l.icon.left, c.left + 12);
        EXPECT_FLOAT_EQ(l.icon.top, 673);
        // Separators sit one gap after each group.
        EXPECT_FLOAT_EQ(l.separators[0].left, x0 + 249 + c.gap);
        // SmoothMotion starts two gaps plus one past the end of the Subtitles group: one gap
        // before the separator, and one after a separator position one further on.
        EXPECT_FLOAT_EQ(l.buttons[idx(ControlButton::SmoothMotion)].left, x0 + 250 + 2 * c.gap);
    }
}

TEST(ControlBarLayout, LongTimeTextShortensTheSeekBar) {
    const ui::ControlBarLayout shortText = ui::layoutControlBar(1280, 760, 80);
    const ui::ControlBarLayout longText = ui::layoutControlBar(1280, 760, 120.3f);
    // A time text 120.3 wide makes the box 129 wide instead of the 98 floor, 31 more, and the seek
    // bar's right edge moves left by the same 31.
    EXPECT_FLOAT_EQ(longText.timeBox.right - longText.timeBox.left, 129);
    EXPECT_FLOAT_EQ(shortText.seekBar.right - longText.seekBar.right, 31);
    EXPECT_EQ(ui::controlBarTimeText(0, 0), L"00:00 / 00:00");
    // 75.9 seconds is truncated to 01:15. 3725 seconds is 1 h 2 min 5 s, and the hours show as
    // 1:02:05.
    EXPECT_EQ(ui::controlBarTimeText(75.9, 3725), L"01:15 / 1:02:05");
}

TEST(ControlBarState, PlayedPositionFollowsTheDrag) {
    ui::ControlBarState s;
    EXPECT_DOUBLE_EQ(ui::playedPosition(s).played, 0);  // no media: empty track
    s.hasMedia = true;
    s.position = 30;
    s.duration = 120;
    // Without a drag, the played fraction is position over duration: 30 / 120 = 0.25.
    EXPECT_DOUBLE_EQ(ui::playedPosition(s).played, 0.25);
    s.seekDragging = true;
    s.seekDragFraction = 0.5;
    // While dragging, the drag fraction wins and the position follows it: 0.5 × 120 = 60.
    EXPECT_DOUBLE_EQ(ui::playedPosition(s).played, 0.5);
    EXPECT_DOUBLE_EQ(ui::playedPosition(s).position, 60);
}

TEST(ControlBarState, ButtonColoursByState) {
    ui::ControlBarState s;
    const int boost = idx(ControlButton::VolumeBoost);
    s.volumeBoost = 3;
    // Boost levels 3 and 2 give different warm colours; level 3 is the redder of the two.
    EXPECT_EQ(ui::buttonIconColor(boost, s), (platform::ColorF{1, 0.52f, 0.28f, 1}));
    s.volumeBoost = 2;
    EXPECT_EQ(ui::buttonIconColor(boost, s), (platform::ColorF{1, 0.84f, 0.32f, 1}));
    // Inactive: grey 0.85, white when hovered with a white highlight.
    const int shot = idx(ControlButton::Screenshot);
    EXPECT_EQ(ui::buttonIconColor(shot, s), (platform::ColorF{0.85f, 0.85f, 0.85f, 1}));
    EXPECT_FLOAT_EQ(ui::buttonHighlightColor(shot, s).a, 0);
    s.hoveredButton = shot;
    EXPECT_EQ(ui::buttonIconColor(shot, s), (platform::ColorF{1, 1, 1, 1}));
    EXPECT_EQ(ui::buttonHighlightColor(shot, s), (platform::ColorF{1, 1, 1, 0.15f}));
    // An open popup keeps its button highlighted; active gives the accent at 0.22.
    s.hoveredButton = -1;
    s.popupCategory = OptionPopupCategory::PlaybackSpeed;
    s.speedChanged = true;
    // With the speed popup open and the speed changed, the Speed button gets the accent highlight.
    EXPECT_EQ(ui::buttonHighlightColor(idx(ControlButton::Speed), s),
              (platform::ColorF{0.45f, 0.82f, 1, 0.22f}));
    // The playlist button is active with a queue even while its panel is shut.
    s.queueHasItems = true;
    EXPECT_TRUE(ui::controlButtonLook(idx(ControlButton::Playlist), s).active);
    EXPECT_FALSE(ui::controlButtonLook(idx(ControlButton::Playlist), s).open);
}

TEST(ControlIcons, SoundArcsAndBadges) {
    struct Case {
        bool muted;
        float volume;
        int arcs;
    };
    // The case boundaries are as follows: 0.001 shows no arc but 0.0011 shows one, 0.34 shows one
    // but 0.35 shows two, and 0.75 shows three. Muted shows none, even at 0.85.
    const Case cases[] = {{false, 0.34f, 1},  {false, 0.35f, 2},   {false, 0.75f, 3},
                          {false, 0.001f, 0}, {false, 0.0011f, 1}, {true, 0.85f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ui::soundArcCount(c.muted, c.volume), c.arcs) << c.volume;
    // Boost level 1 puts the multiplication sign after the digit; levels 2 and 3 put it before.
    EXPECT_STREQ(ui::volumeBoostBadge(1), L"1\u00D7");
    EXPECT_STREQ(ui::volumeBoostBadge(2), L"\u00D72");
    EXPECT_STREQ(ui::volumeBoostBadge(3), L"\u00D73");
}

TEST(ControlIcons, SoundArcIsTheSmallClockwiseArc) {
    const float cx = 100, cy = 50;
    for (float r : {3.4f, 6.2f, 9.0f}) {
        // Each radius is paired with its half-height h, so the arc's ends lie at cy − h and cy +
        // h.
        const float h = r == 3.4f ? 2.2f : r == 6.2f ? 4.0f : 5.7f;
        const auto pts = ui::soundArcPoints(cx, cy, r, h, 16);
        // 16 segments give 17 points, with both ends included.
        ASSERT_EQ(pts.size(), 17u);
        const float x = cx - 0.5f + 0.65f * r;
        EXPECT_FLOAT_EQ(pts.front().x, x);
        EXPECT_FLOAT_EQ(pts.front().y, cy - h);
        EXPECT_FLOAT_EQ(pts.back().x, x);
        EXPECT_FLOAT_EQ(pts.back().y, cy + h);
        // Every point lies on the circle of radius r; the arc bulges right,
        // by less than a half circle, and peaks on the centre line.
        const float centreX = x - std::sqrt(r * r - h * h);
        // centreX follows from Pythagoras: an end point at vertical offset h lies sqrt(r² − h²) to
        // the right of the circle's centre.
        for (const auto& p : pts) {
            EXPECT_NEAR(std::hypot(p.x - centreX, p.y - cy), r, 1e-3f);
            EXPECT_GE(p.x, x - 1e-4f);
        }
        // Index 8 is the middle of 17 points, where the arc reaches its rightmost point, centreX +
        // r.
        EXPECT_NEAR(pts[8].x, centreX + r, 1e-3f);
        EXPECT_NEAR(pts[8].y, cy, 1e-3f);
    }
}

}  // namespace
