/*
 * Checks parts of the head-up display against fixed numbers. These are the toast pill's width,
 * place and timer period, toast expiry on draw, the idle card's layout and the shade of its open
 * button, and the tooltip's width floor. They also include the control bar rectangle, the playback
 * info top, and which overlay steps run, in which order, for several sets of inputs. The drawing
 * tests use a DrawContext with a brush callback, and one records the colours it is asked for to
 * read the button's shade.
 */
#include <gtest/gtest.h>

#include "tests/ui/expect_rect.h"
#include "ui/idle_card.h"
#include "ui/overlay_pass.h"
#include "ui/toast.h"

namespace {

using platform::RectF;

using ui_test::expectRect;

TEST(Toast, PillWidthTimerAndPlace) {
    struct Case {
        float textWidth;
        bool icon;
        float width;
    };
    // Short texts keep a 180-wide floor with or without an icon; wider texts grow, and the icon
    // adds width.
    const Case cases[] = {
        {10, false, 180}, {10, true, 180}, {223.4f, false, 256}, {224, true, 286}};
    for (const Case& c : cases) {
        const RectF pill = ui::toastPillRect(c.textWidth, c.icon, 1280, 760);
        EXPECT_NEAR(pill.right - pill.left, c.width, 1e-3) << c.textWidth << " wide";
        // The pill is centred horizontally: half of 1280 is 640.
        EXPECT_FLOAT_EQ((pill.left + pill.right) / 2, 640);
    }
    const RectF low = ui::toastPillRect(5, false, 800, 300);
    // On an 800 × 300 window the pill is 34 high, from 154 to 188.
    EXPECT_FLOAT_EQ(low.top, 154);
    EXPECT_FLOAT_EQ(low.bottom, 188);
    // Each period is the duration in milliseconds plus 50: 1.4 s gives 1400 + 50 = 1450.
    EXPECT_EQ(ui::toastTimerPeriodMs(1.4), 1450u);
    EXPECT_EQ(ui::toastTimerPeriodMs(1.8), 1850u);
    EXPECT_EQ(ui::toastTimerPeriodMs(2.2), 2250u);
}

TEST(Toast, ExpiresAtTheFirstFrameAfterItsTime) {
    platform::DrawContext context;
    context.resize(400, 300, 1.0f);
    // A format is only resolved when text is drawn; none is drawn here.
    auto format = platform::TextFormat::create({L"Segoe UI", 600, 12.5f});
    // The toast's time and the frame time passed to drawToast are both 10.0. Drawing at that frame
    // clears the text and draws no primitive.
    ui::ToastState toast{L"Saved", false, 10.0};
    auto noBrush = [](unsigned, platform::ColorF) -> platform::SolidBrush* { return nullptr; };
    context.beginDraw();
    ui::drawToast(context, noBrush, {format.get(), nullptr}, toast, 10.0, 400, 300);
    (void)context.endDraw();
    EXPECT_TRUE(toast.text.empty());
    EXPECT_EQ(context.primitiveCount(), 0u);
}

TEST(IdleCard, LayoutOnA1280x760Window) {
    const auto l = ui::idleCardLayout(1280, 760);
    // The card is 300 wide and centred horizontally. The 48 × 44 open button (616..664) and the
    // 76-square icon (602..678) are centred in it as well, around 640.
    expectRect(l.card, 490, 246, 790, 482, "card");
    expectRect(l.openButton, 616, 420, 664, 464, "open button");
    expectRect(l.icon, 602, 264, 678, 340, "icon");
}

TEST(IdleCard, OpenButtonShadeFollowsHoverAndPress) {
    struct Recorder {
        std::vector<platform::ColorF> colors;
        platform::SolidBrush brush{{0, 0, 0, 0}};
    } rec;
    // The callback records each colour asked for in slot 0 and hands back one brush, recoloured
    // each time.
    auto brush = [&rec](unsigned slot, platform::ColorF c) {
        if (slot == 0)
            rec.colors.push_back(c);
        rec.brush.setColor(c);
        return &rec.brush;
    };
    platform::DrawContext context;
    context.resize(1280, 760, 1.0f);
    RectF button;
    auto shadeOf = [&](bool hovered, bool pressed) {
        rec.colors.clear();
        context.beginDraw();
        // button receives the open button's rectangle as drawn; it is checked after the three
        // draws.
        ui::drawIdleCard(context, brush, {}, L"", L"", hovered, pressed, 1280, 760, button);
        (void)context.endDraw();
        return rec.colors.back().a;  // the button is the last slot-0 fill
    };
    // The fill's alpha rises from 0.08 at rest to 0.16 on hover, and to 0.22 when the button is
    // also pressed.
    EXPECT_FLOAT_EQ(shadeOf(false, false), 0.08f);
    EXPECT_FLOAT_EQ(shadeOf(true, false), 0.16f);
    EXPECT_FLOAT_EQ(shadeOf(true, true), 0.22f);
    expectRect(button, 616, 420, 664, 464, "stored button");
}

TEST(Tooltip, WidthHasAFloor) {
    // 40 is below the floor, so the box is 96 wide. A text of 189.2 gives 214, which is 24.8 more.
    EXPECT_FLOAT_EQ(ui::tooltipBoxWidth(40), 96);
    EXPECT_FLOAT_EQ(ui::tooltipBoxWidth(189.2f), 214);
}

TEST(OverlayPass, ControlBarGeometry) {
    expectRect(ui::controlBarRect(1280, 760), 250, 658, 1030, 744, "wide window");
    // A 500-wide window gets the 520 minimum, centred, so the bar overhangs 10 on each side. In a
    // 600-high window it ends 16 above the bottom (584) and starts 86 higher (498).
    expectRect(ui::controlBarRect(500, 600), -10, 498, 510, 584, "narrow window: 520 wide");
    EXPECT_FLOAT_EQ(ui::playbackInfoTop(0), 48);
    EXPECT_FLOAT_EQ(ui::playbackInfoTop(132), 144);
}

TEST(OverlayPass, StepsAndTheirOrder) {
    using S = ui::OverlayStep;
    struct Case {
        const char* name;
        ui::OverlayInputs in;
        std::vector<S> steps;
    };
    ui::OverlayInputs all;
    // all turns on every optional input and leaves the controls' visibility and opacity at their
    // defaults, under which the bar and its popups are drawn.
    all.hasMedia = all.subtitleOverlayShown = all.compareViewOn = all.showPlaybackInfo = true;
    all.seekHovering = all.optionPopupOpen = all.fineTuneVisible = all.playlistPanelVisible = true;
    ui::OverlayInputs fading = all;
    fading.controlsVisible = false;
    // At half opacity, with the controls not visible, the bar is still drawn, but the seek
    // preview, popup, fine-tune panel and playlist panel are dropped.
    fading.controlsOpacity = 0.5f;
    ui::OverlayInputs hidden = fading;
    // At 0.01 opacity the bar is left out as well, while Tooltip stays last in every case.
    hidden.controlsOpacity = 0.01f;
    ui::OverlayInputs noMedia = all;
    // Without media, only the Subtitles step drops out.
    noMedia.hasMedia = false;
    const Case cases[] = {
        {"everything",
         all,
         {S::Subtitles, S::CompareLabels, S::PlaybackInfo, S::ControlBar, S::SeekPreview,
          S::OptionPopup, S::FineTunePanel, S::PlaylistPanel, S::Tooltip}},
        {"fading out keeps only the bar",
         fading,
         {S::Subtitles, S::CompareLabels, S::PlaybackInfo, S::ControlBar, S::Tooltip}},
        {"faded out", hidden, {S::Subtitles, S::CompareLabels, S::PlaybackInfo, S::Tooltip}},
        {"no media, no subtitles",
         noMedia,
         {S::CompareLabels, S::PlaybackInfo, S::ControlBar, S::SeekPreview, S::OptionPopup,
          S::FineTunePanel, S::PlaylistPanel, S::Tooltip}},
        {"idle defaults", ui::OverlayInputs{}, {S::ControlBar, S::Tooltip}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::overlaySteps(c.in), c.steps) << c.name;
}

}  // namespace
