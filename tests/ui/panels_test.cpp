/*
 * Tests the pure helpers behind the playback overlays: text and layout for the information panel,
 * a rate-limited stats cache, the before/after compare labels, the seek preview card, the
 * fine-tune panel and the engine preparation overlay. Each helper takes plain inputs such as
 * window width, bar rectangle, measured text widths and times, and returns strings or rectangles.
 * That lets the tests call them directly with no drawing. The TuningOverlay tests pass explicit
 * timestamps to advance, which is why frame counts such as 98 and 24 come out exact. Most layout
 * cases give one window width per row, covering narrow, clamped and centred placements.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/expect_rect.h"
#include "ui/compare_labels.h"
#include "ui/fine_tune_panel.h"
#include "ui/playback_info.h"
#include "ui/seek_preview_card.h"
#include "ui/tuning_overlay.h"

namespace {

using platform::RectF;

using ui_test::expectRect;

// --- information panel

TEST(PlaybackInfo, TextsWithoutABackend) {
    // Only output size and presets are set; every other field keeps its default, so there is no
    // backend and no media.
    ui::PlaybackInfoInputs in;
    in.pixelWidth = 1280;
    in.pixelHeight = 720;
    in.clarityPreset = ClarityPreset::Off;
    in.colorPreset = ColorPreset::Off;
    const ui::PlaybackInfoTexts t = ui::playbackInfoTexts(in);
    EXPECT_EQ(t.title, L"Standby");
    // The defaults report a 24 fps source with no size, no video and no audio.
    EXPECT_EQ(t.sourceRate, L"24.00 fps");
    EXPECT_EQ(t.sourceSize, L"0\u00D70");
    EXPECT_EQ(t.codecLine, L"No Video \u00B7 Audio: None");
    EXPECT_EQ(t.outputRate, L"24.0 fps (120 Hz)");
    EXPECT_EQ(t.outputSize, L"1280\u00D7720");
    // Without a backend, the engine line falls back to native playback at the source rate.
    EXPECT_EQ(t.engineLine, L"Standard Playback (Native 24 fps) \u00B7 HDR");
    EXPECT_EQ(t.clarityLine, L"Clarity Off");
    EXPECT_EQ(t.colorLine, L"Color Off");
}

TEST(PlaybackInfo, EngineLineCases) {
    struct Case {
        const char* what;
        // Applies the one change this case tests, on inputs that already have a backend and a 120
        // Hz display.
        void (*change)(ui::PlaybackInfoInputs&);
        const wchar_t* line;
    };
    const Case cases[] = {
        {"universal", [](ui::PlaybackInfoInputs& i) { i.universal = true; },
         L"Standard Motion Engine (120Hz) \u00B7 HDR"},
        {"AI 5x at 120 Hz", [](ui::PlaybackInfoInputs& i) { i.aiReady = true; },
         L"VelvoMotion AI 5\u00D7 (True 120Hz) (120Hz) \u00B7 HDR"},
        {"100 Hz snap",
         [](ui::PlaybackInfoInputs& i) {
             i.aiReady = true;
             // 25 fps at 4x is 100, so the line reports the 100 Hz snap.
             i.sourceFps = 25;
             i.motionTarget = MotionTarget::X4;
         },
         L"VelvoMotion AI 4\u00D7 (100Hz Snap) (120Hz) \u00B7 HDR"},
        {"building: the engine's own status",
         [](ui::PlaybackInfoInputs& i) {
             // With this status id, the engine's own text replaces the whole line.
             i.engineStatusId = 359;
             i.engineStatusText = L"Optimizing Neural Engine (1280x720)...";
         },
         L"Optimizing Neural Engine (1280x720)..."},
        {"the engine's idle status falls back",
         [](ui::PlaybackInfoInputs& i) {
             // This id, like a missing id, falls back to the native line even though status text
             // is set.
             i.engineStatusId = 353;
             i.engineStatusText = L"Uninitialized";
         },
         L"Standard Playback (Native 24 fps) \u00B7 HDR"},
        {"no engine status falls back",
         [](ui::PlaybackInfoInputs& i) { i.engineStatusText = L"Uninitialized"; },
         L"Standard Playback (Native 24 fps) \u00B7 HDR"},
        {"guard and spout",
         [](ui::PlaybackInfoInputs& i) {
             i.motionTarget = MotionTarget::Off;
             // Motion guard and spout each append a tag after HDR, in that order.
             i.motionGuard = i.spout = true;
         },
         L"Standard Playback (Native 24 fps) \u00B7 HDR \u00B7 MGuard \u00B7 Spout"},
    };
    for (const Case& c : cases) {
        // Fresh inputs per case, so no change carries over to the next case.
        ui::PlaybackInfoInputs in;
        in.haveBackend = true;
        in.displayHz = 120;
        c.change(in);
        EXPECT_EQ(ui::playbackInfoTexts(in).engineLine, c.line) << c.what;
    }
}

TEST(PlaybackInfo, RatesTitleAndPictureLines) {
    ui::PlaybackInfoInputs in;
    in.hasMedia = true;
    in.fileName = L"clip.mp4";
    in.formatLabel = L"MP4";
    // 24 fps x 1.5 = 36.00, printed together with the speed factor.
    in.speedIndex = 4;  // 1.5x
    in.clarityPreset = ClarityPreset::Off;
    in.upscaling = true;
    in.sharpen = 0.55f;
    // 0.125 prints as 13%: 12.5 is rounded up.
    in.denoise = 0.125f;
    in.colorPreset = ColorPreset::Vibrant;
    in.vibrance = 0.8f;
    in.contrast = 0.5f;
    in.brightness = 0.25f;
    const ui::PlaybackInfoTexts t = ui::playbackInfoTexts(in);
    // The title joins the file name and the format label.
    EXPECT_EQ(t.title, L"clip.mp4 (MP4)");
    EXPECT_EQ(t.sourceRate, L"36.00 fps (1.50x)");
    EXPECT_EQ(t.clarityLine, L"HD Upscale \u00B7 Auto \u00B7 55% / 13%");
    EXPECT_EQ(t.colorLine, L"Vibrant \u00B7 80% / 50% / 25%");
    EXPECT_EQ(ui::motionFactorText(2.5), L"2.50\u00D7");
    // 3.02 prints as a whole 3x, while 2.5 keeps two decimals.
    EXPECT_EQ(ui::motionFactorText(3.02), L"3\u00D7");
}

TEST(PlaybackInfo, ColumnsAndWidthByWindow) {
    // Six DIPs a character stands in for the fonts.
    const ui::InfoMeasure measure = [](std::wstring_view s, int) { return 6.0f * s.size(); };
    ui::PlaybackInfoTexts t;
    t.title = L"clip.mp4";
    t.sourceRate = L"24.00 fps";
    t.sourceSize = L"1920\u00D71080";
    t.outputRate = L"120.0 fps (120 Hz)";  // 18 x 6 = 108: the 126 floor holds
    t.outputSize = L"1280\u00D7720";
    struct Case {
        float window;
        float left, width;
    };
    // Panel left and width per window. The panel is 840 wide and centred when there is room, as in
    // (1280 - 840) / 2 = 220; otherwise it fills the window less 14 on each side (520 - 28 = 492).
    const Case cases[] = {{520, 14, 492}, {780, 14, 752}, {1280, 220, 840}, {2000, 580, 840}};
    for (const Case& c : cases) {
        const ui::PlaybackInfoLayout l = ui::layoutPlaybackInfo(t, measure, c.window, 48);
        SCOPED_TRACE(c.window);
        // labelCol is the widest label plus 4.
        EXPECT_FLOAT_EQ(l.labelCol, 46);  // "Clarity": 42 + 4
        EXPECT_FLOAT_EQ(l.colA, 82);
        EXPECT_FLOAT_EQ(l.sep2, 82 + 126);
        // The third column starts 12 plus 72 after sep2.
        EXPECT_FLOAT_EQ(l.sep3, 82 + 126 + 12 + 72);
        EXPECT_FLOAT_EQ(l.panel.left, c.left);
        EXPECT_FLOAT_EQ(l.panel.right - l.panel.left, c.width);
        EXPECT_FLOAT_EQ(l.panel.bottom - l.panel.top, 122);
    }
    // A long title widens the panel in steps of 40, up to the window less 28.
    t.title = std::wstring(150, L'x');
    // 150 characters measure 900, which widens the panel to 960 in steps of 40.
    EXPECT_FLOAT_EQ(ui::layoutPlaybackInfo(t, measure, 2000, 48).panel.right -
                        ui::layoutPlaybackInfo(t, measure, 2000, 48).panel.left,
                    960);
    // A 300 window is below the 320 floor, so the centred panel starts at (300 - 320) / 2 = -10.
    EXPECT_FLOAT_EQ(ui::layoutPlaybackInfo(t, measure, 300, 48).panel.left, -10);  // 320 floor
}

TEST(PlaybackStats, RefreshedAtMostFourTimesASecond) {
    ui::PlaybackStats stats;
    int names = 0;
    auto name = [&] {
        ++names;
        return std::wstring(L"Engine");
    };
    // The status callback; a refresh copies its value into engineStatusId.
    auto status = [] { return 361; };
    // The first call always refreshes and returns true.
    EXPECT_TRUE(stats.refresh(10.0, true, 59.9, 24, name, status));
    EXPECT_DOUBLE_EQ(stats.shownFps, 59.9);
    // 0.1 s later is inside the quarter-second window, so the call returns false and keeps the
    // shown value.
    EXPECT_FALSE(stats.refresh(10.1, true, 30, 24, name, status));
    EXPECT_DOUBLE_EQ(stats.shownFps, 59.9);
    // At exactly 0.25 s later it refreshes again. A measured 0.5 fps counts as no measurement, so
    // the 24 fps fallback is shown.
    EXPECT_TRUE(stats.refresh(10.25, true, 0.5, 24, name, status));
    EXPECT_DOUBLE_EQ(stats.shownFps, 24);  // no measurement: the fallback
    // The name callback runs only on the two refreshes.
    EXPECT_EQ(names, 2);
    EXPECT_EQ(stats.engineStatusId, 361);
}

// --- compare labels

TEST(CompareLabels, CardsByWindowWidth) {
    struct Case {
        float window, cardWidth;
    };
    // Card width per window: two cards and a 24 gap fill the window less 16 on each side, as in
    // (780 - 32 - 24) / 2 = 362, capped at 420.
    const Case cases[] = {{500, 222}, {520, 232}, {780, 362}, {1280, 420}, {2000, 420}};
    for (const Case& c : cases) {
        const ui::CompareLayout l = ui::layoutCompareLabels(c.window);
        EXPECT_FLOAT_EQ(l.left.right - l.left.left, c.cardWidth) << c.window;
        EXPECT_FLOAT_EQ(l.right.left - l.left.right, 24);
        EXPECT_FLOAT_EQ(l.left.top, 44);
        EXPECT_FLOAT_EQ(l.right.bottom, 132);
    }
    // A 100 window leaves no room, but the cards keep a 220 minimum.
    EXPECT_FLOAT_EQ(
        ui::layoutCompareLabels(100).left.right - ui::layoutCompareLabels(100).left.left, 220);
}

TEST(CompareLabels, Texts) {
    ui::CompareInputs in;
    in.speedIndex = 5;  // 2.0x
    in.motionTarget = MotionTarget::Off;
    in.clarityPreset = ClarityPreset::Off;
    in.upscaling = true;
    in.sharpen = 0.55f;
    in.denoise = 0.35f;
    in.colorPreset = ColorPreset::Off;
    in.pixelWidth = 1280;
    in.pixelHeight = 720;
    const ui::CompareTexts t = ui::compareTexts(in);
    // Speed index 5 doubles the 24 fps source to 48; the before body shows 1920 x 1080 and the
    // sped-up source rate.
    EXPECT_EQ(t.beforeBody, L"1920\u00D71080 \u00B7 48.00fps (2.00x)\nClarity Off\nColor Off");
    // With motion off, the output rate equals the 48 fps source, and the clarity line carries the
    // 55% and 35% values.
    EXPECT_EQ(t.afterBody,
              L"1280\u00D7720 \u00B7 48.0fps \u00B7 48fps (Motion Off)\nAuto \u00B7 55% / "
              L"35%\nColor Off");
}

// --- seek preview

TEST(SeekPreview, CardSizesByAspect) {
    const RectF bar{250, 658, 1030, 744};
    struct Case {
        int w, h;
        float thumbW, thumbH;
    };
    // Thumbnails fit a box 210 wide and 126 high. 16:9 gives 210 x 118, while 4:3 and portrait are
    // limited by the 126 height: 126 x 4 / 3 = 168 and 126 x 9 / 16 rounds to 71.
    const Case cases[] = {{1920, 1080, 210, 118}, {640, 480, 168, 126}, {1080, 1920, 71, 126}};
    for (const Case& c : cases) {
        // Only the video size is given, so the aspect is its width over its height.
        const float aspect = ui::seekPreviewAspect(0, 0, c.w, c.h, 0, 0);
        const ui::SeekPreviewLayout l = ui::layoutSeekPreview(true, aspect, 640, bar);
        EXPECT_FLOAT_EQ(l.thumbWidth, c.thumbW) << c.w;
        EXPECT_FLOAT_EQ(l.thumbHeight, c.thumbH) << c.w;
        EXPECT_FLOAT_EQ(l.card.right - l.card.left, c.thumbW + 14);
        EXPECT_FLOAT_EQ(l.card.bottom - l.card.top, c.thumbH + 32);
        // The card ends 12 above the bar's top at 658.
        EXPECT_FLOAT_EQ(l.card.bottom, 646);
    }
    // Before the source is ready: the time alone in a 76 x 30 card.
    const ui::SeekPreviewLayout bare = ui::layoutSeekPreview(false, 16.0f / 9, 640, bar);
    // Without a thumbnail, the 76 x 30 card is centred on x = 640.
    expectRect(bare.card, 602, 616, 678, 646);
    // Near the ends the card stops at the bar's edges.
    EXPECT_FLOAT_EQ(ui::layoutSeekPreview(false, 1.7f, 0, bar).card.left, 250);
    EXPECT_FLOAT_EQ(ui::layoutSeekPreview(true, 1.7f, 5000, bar).card.right, 1030);
    // The bitmap's own size wins; the display size falls back to the video size.
    EXPECT_FLOAT_EQ(ui::seekPreviewAspect(400, 100, 1920, 1080, 0, 0), 3.5f);
    EXPECT_FLOAT_EQ(ui::seekPreviewAspect(0, 0, 0, 0, 800, 600), 800.0f / 600);
    // When every size is zero, the aspect falls back to 16:9.
    EXPECT_FLOAT_EQ(ui::seekPreviewAspect(0, 0, 0, 0, 0, 0), 16.0f / 9);
}

// --- fine-tune panel

TEST(FineTunePanel, RowsByWindowWidth) {
    struct Case {
        float window, barCentre, left, width;
    };
    // Panel left and width per window: 452 wide and centred on the bar (640 - 226 = 414), or, in a
    // 340 window, 320 wide with its left edge clamped to 12.
    const Case cases[] = {{340, 170, 12, 320},
                          {520, 260, 34, 452},
                          {780, 390, 164, 452},
                          {1280, 640, 414, 452},
                          {2000, 1000, 774, 452}};
    for (const Case& c : cases) {
        const RectF bar{c.barCentre - 260, 658, c.barCentre + 260, 744};
        const ui::FineTuneLayout l = ui::layoutFineTunePanel(c.window, bar, 300);
        SCOPED_TRACE(c.window);
        // The panel runs from 392 to 648, so it is 256 high and ends 10 above the bar.
        expectRect(l.panel, c.left, 392, c.left + c.width, 648);
        expectRect(l.upscalingRow, c.left + 16, 433, c.left + c.width - 16, 453);
        expectRect(l.sliders[0], c.left + 221, 462, c.left + 381, 482);
        // Five 160 x 20 sliders at a 29 pitch: 462 + 4 x 29 = 578.
        expectRect(l.sliders[4], c.left + 221, 578, c.left + 381, 598);
        expectRect(l.perVideoRow, c.left + 16, 608, c.left + c.width - 16, 628);
    }
    // A longer switch text widens the panel, up to the window less 24.
    const RectF bar{1000 - 260, 658, 1000 + 260, 744};
    // A switch text of 500 gives a 587-wide panel at a window width of 2000.
    EXPECT_FLOAT_EQ(ui::layoutFineTunePanel(2000, bar, 500).panel.right -
                        ui::layoutFineTunePanel(2000, bar, 500).panel.left,
                    587);
    EXPECT_EQ(ui::fineTunePercent(0.125f), L"13%");
    EXPECT_EQ(ui::fineTunePercent(0), L"0%");
    // Values above 1 are clamped to 100%.
    EXPECT_EQ(ui::fineTunePercent(1.5f), L"100%");
}

// --- engine preparation overlay

TEST(TuningOverlay, ProgressCurveWithAnInjectedClock) {
    ui::TuningOverlay overlay;
    double now = 100.0;
    const double frame = 1.0 / 60;
    // The first advance already shows 0.0875 progress.
    overlay.advance(now, false);
    EXPECT_NEAR(overlay.progress(), 0.0875f, 1e-5);
    int frames = 1;
    // The 500-frame limit stops the loop if progress never reaches 80%.
    while (overlay.progress() < 0.8f && frames < 500) {
        now += frame;
        overlay.advance(now, false);
        ++frames;
    }
    // At 60 steps a second, 98 calls reach 80%.
    EXPECT_EQ(frames, 98);
    EXPECT_FLOAT_EQ(overlay.progress(), 0.8f);
    // stallStart is the time at which progress reached 80%.
    const double plateau = overlay.stallStart();
    EXPECT_DOUBLE_EQ(plateau, now);
    // It creeps with a 65-s time constant and never passes 99.2 % unfinished.
    overlay.advance(plateau + 65, false);
    EXPECT_NEAR(overlay.progress(), 0.8 + (1 - std::exp(-1.0)) * 0.192, 1e-4);
    overlay.advance(plateau + 6500, false);
    EXPECT_LE(overlay.progress(), 0.992f + 1e-6f);
    // Finished: runs to full, 24 frames from 80 %.
    ui::TuningOverlay done;
    now = 0;
    done.advance(now, false);
    while (done.progress() < 0.8f) {
        now += frame;
        done.advance(now, false);
    }
    int finishFrames = 0;
    // The 100-frame limit stops the loop if the run never completes.
    while (done.progress() < 1.0f && finishFrames < 100) {
        now += frame;
        // Passing true finishes the run: 24 frames take progress from 80% to 100%.
        done.advance(now, true);
        ++finishFrames;
    }
    EXPECT_EQ(finishFrames, 24);
}

TEST(TuningOverlay, ElapsedTimeNotFramesDrawn) {
    // One call half a second later moves as far as thirty calls a frame apart.
    ui::TuningOverlay slow, fast;
    slow.advance(0, false);
    fast.advance(0, false);
    for (int i = 1; i <= 30; ++i)
        fast.advance(i / 60.0, false);
    slow.advance(0.5, false);
    EXPECT_NEAR(slow.progress(), fast.progress(), 1e-4);
    // The spinner phase also follows elapsed time.
    EXPECT_NEAR(slow.spinnerPhase(), fast.spinnerPhase(), 1e-3);
    // No time passing moves nothing; a long stall counts as half a second.
    const float before = slow.progress();
    slow.advance(0.5, false);
    EXPECT_FLOAT_EQ(slow.progress(), before);
    // fast jumps 10 s in one call while slow moves 0.5 s; equal results show that a gap longer
    // than half a second counts as half a second.
    fast.advance(0.5 + 10, false);
    slow.advance(1.0, false);
    EXPECT_NEAR(slow.progress(), fast.progress(), 1e-4);
}

TEST(TuningOverlay, PlacementAndHints) {
    // A 430 x 142 card centred in 1280 x 760, behind a veil.
    expectRect(ui::tuningCardLayout(1280, 760, false).card, 425, 309, 855, 451);
    EXPECT_TRUE(ui::tuningCardLayout(1280, 760, false).veil);
    // With the flag set, the card moves to the bottom-right corner, 20 from the right edge, with
    // no veil.
    expectRect(ui::tuningCardLayout(1280, 760, true).card, 830, 536, 1260, 678);
    EXPECT_FALSE(ui::tuningCardLayout(1280, 760, true).veil);
    const RectF narrow = ui::tuningCardLayout(300, 500, false).card;
    // A 300 window narrows the card to 268, leaving 16 on each side.
    EXPECT_FLOAT_EQ(narrow.right - narrow.left, 268);
    // Once ready, the hint is the ready text whatever the progress.
    EXPECT_EQ(ui::tuningHint(true, 0.5f, false),
              L"Ready. Velvo smooth playback will begin shortly.");
    EXPECT_EQ(ui::tuningHint(false, 0.85f, false),
              L"Preparing seamless frame generation for natural motion\u2026");
    // The third flag changes the hint shown at the same progress.
    EXPECT_NE(ui::tuningHint(false, 0.85f, true), ui::tuningHint(false, 0.85f, false));
}

}  // namespace
