#include "app/frame_loop.h"

#include <gtest/gtest.h>

namespace {

using frame_loop::stepControlsFade;

TEST(FadeStep, MovesAtTheFadeRateAndSnapsAtTheTarget) {
    struct Case {
        const char* name;
        float opacity, target;
        double last, now;
        float expected;
        bool active;
    };
    const Case cases[] = {
        {"fade out by 16 ms", 1.0f, 0.0f, 10.0, 10.016, 1.0f - 0.016f * 4.5454545f, true},
        {"fade in by 16 ms", 0.0f, 1.0f, 10.0, 10.016, 0.016f * 4.5454545f, true},
        {"first frame counts 16 ms", 1.0f, 0.0f, 0.0, 50.0, 1.0f - 0.016f * 4.5454545f, true},
        {"a long gap counts 16 ms", 1.0f, 0.0f, 10.0, 12.0, 1.0f - 0.016f * 4.5454545f, true},
        {"a clock going back counts 16 ms", 1.0f, 0.0f, 10.0, 9.0, 1.0f - 0.016f * 4.5454545f,
         true},
        {"never passes the target", 0.05f, 0.0f, 10.0, 10.09, 0.0f, true},
        {"within 0.001 snaps and ends", 0.9995f, 1.0f, 10.0, 10.016, 1.0f, false},
        {"at the target stays idle", 0.0f, 0.0f, 10.0, 10.016, 0.0f, false},
    };
    for (const Case& c : cases) {
        const auto step = stepControlsFade(c.opacity, c.target, c.last, c.now);
        EXPECT_NEAR(step.opacity, c.expected, 1e-5) << c.name;
        EXPECT_EQ(step.active, c.active) << c.name;
        EXPECT_DOUBLE_EQ(step.lastFrameTime, c.now) << c.name;
    }
}

TEST(FadeStep, AFullFadeTakesAbout22Frames) {
    float opacity = 1.0f;
    double t = 1.0, last = 0.0;
    int frames = 0;
    for (bool active = true; active; ++frames) {
        t += 0.010;
        const auto step = stepControlsFade(opacity, 0.0f, last, t);
        opacity = step.opacity;
        last = step.lastFrameTime;
        active = step.active;
    }
    EXPECT_EQ(opacity, 0.0f);
    EXPECT_NEAR(frames, 23, 2);  // 0.22 s at 10 ms a frame, plus the closing frame
}

TEST(LoopDecision, RendersOnlyWhileSomethingMoves) {
    using frame_loop::loopIsActive;
    EXPECT_FALSE(loopIsActive(false, false, false, false, false));
    EXPECT_FALSE(loopIsActive(true, true, false, false, false));  // paused
    EXPECT_FALSE(loopIsActive(false, true, true, false, false));  // no back end
    EXPECT_TRUE(loopIsActive(true, true, true, false, false));    // playing
    EXPECT_TRUE(loopIsActive(false, false, false, true, false));  // engine busy
    EXPECT_TRUE(loopIsActive(false, false, false, false, true));  // fading
    using frame_loop::loopSleepsAfterFrame;
    EXPECT_FALSE(loopSleepsAfterFrame(false, false, false));
    EXPECT_TRUE(loopSleepsAfterFrame(true, true, false));
    EXPECT_TRUE(loopSleepsAfterFrame(true, false, false));
    EXPECT_FALSE(loopSleepsAfterFrame(true, true, true));
}

TEST(LoopDecision, APassIsSkippedOnlyWhenNothingOnScreenWouldChange) {
    using frame_loop::PassChanges;
    const PassChanges still{true, true, true, false, false};
    EXPECT_TRUE(frame_loop::passCanBeSkipped(still));
    struct Case {
        const char* name;
        PassChanges pass;
    } const presented[] = {
        {"no video frame (idle card)", {false, true, true, false, false}},
        {"a new video frame", {true, false, true, false, false}},
        {"the overlay repainted", {true, true, false, false, false}},
        {"a fade runs", {true, true, true, true, false}},
        // A toast asked for over a still picture, its overlay not yet drawn.
        {"a repaint asked for", {true, true, true, false, true}},
    };
    for (const Case& c : presented)
        EXPECT_FALSE(frame_loop::passCanBeSkipped(c.pass)) << c.name;
}

TEST(WindowGeometry, CentresAtTheSystemScaleAndClampsToTheCorner) {
    auto g = frame_loop::initialWindowGeometry(1.0f, 1920, 1080);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 760);
    EXPECT_EQ(g.x, 320);
    EXPECT_EQ(g.y, 160);
    g = frame_loop::initialWindowGeometry(1.5f, 2560, 1440);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 1140);
    EXPECT_EQ(g.x, 320);
    EXPECT_EQ(g.y, 150);
    g = frame_loop::initialWindowGeometry(1.5f, 1366, 768);  // smaller screen: top-left
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 1920);

    int w = 0, h = 0;
    frame_loop::minimumTrackSize(1.25f, w, h);
    EXPECT_EQ(w, 1125);
    EXPECT_EQ(h, 650);
    EXPECT_EQ(frame_loop::pixelSize(100.5f, 1.0f), 101);
    EXPECT_EQ(frame_loop::pixelSize(0.2f, 1.0f), 1);
    EXPECT_EQ(frame_loop::pixelSize(853.33f, 1.5f), 1280);
}

TEST(WindowGeometry, TheFirstPlacementFitsTheWorkArea) {
    using G = frame_loop::WindowGeometry;
    struct Case {
        G window, area, want;
    } cases[] = {
        // Scale 2 on a 1920 x 1080 screen: shrunk and placed inside.
        {{0, 0, 2560, 1520}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        // A panel above and one on the left: kept clear of both.
        {{0, 0, 2560, 1520}, {64, 32, 1856, 1048}, {64, 32, 1856, 1048}},
        // Fits: the same size, centred in the area rather than the screen.
        {{320, 160, 1280, 760}, {0, 40, 1920, 1040}, {320, 180, 1280, 760}},
        // A second screen's area to the right.
        {{0, 0, 1280, 760}, {1920, 0, 1280, 1024}, {1920, 132, 1280, 760}},
        // Unknown area: as computed.
        {{320, 160, 1280, 760}, {0, 0, 0, 0}, {320, 160, 1280, 760}},
    };
    for (const Case& c : cases) {
        const G g = frame_loop::fitToWorkArea(c.window, c.area);
        EXPECT_EQ(g.x, c.want.x);
        EXPECT_EQ(g.y, c.want.y);
        EXPECT_EQ(g.width, c.want.width);
        EXPECT_EQ(g.height, c.want.height);
    }
}

TEST(RefreshRate, UnknownOrBelow30HzBecomes120) {
    EXPECT_EQ(frame_loop::clampRefreshRate(0), 120.0);
    EXPECT_EQ(frame_loop::clampRefreshRate(1), 120.0);
    EXPECT_EQ(frame_loop::clampRefreshRate(25), 120.0);
    EXPECT_EQ(frame_loop::clampRefreshRate(29.97), 120.0);
    EXPECT_EQ(frame_loop::clampRefreshRate(30), 30.0);
    EXPECT_EQ(frame_loop::clampRefreshRate(59.94), 59.94);
    EXPECT_EQ(frame_loop::clampRefreshRate(144), 144.0);
}

// A dragged edge: the platform timer, re-armed on every size, fires once the sizes stop;
// a timer that fires early (armed by an earlier size) waits out the rest.
TEST(DeferredResize, ABurstOfSizesRebuildsOnceAfterTheLastChange) {
    frame_loop::DeferredResize resize;
    int rebuilds = 0;
    double timerAt = -1;
    auto size = [&](double t) {
        resize.sizeChanged(t);
        timerAt = t + frame_loop::DeferredResize::kDelayMs / 1000.0;
    };
    auto fire = [&](double t) {
        const auto step = resize.timerFired(t);
        rebuilds += step.rebuild ? 1 : 0;
        timerAt = step.rearmMs ? t + step.rearmMs / 1000.0 : -1;
    };
    for (double t : {0.000, 0.004, 0.011, 0.019, 0.030})
        size(t);
    fire(0.040);  // armed by an earlier size and handled after the last one
    EXPECT_EQ(rebuilds, 0);
    ASSERT_GT(timerAt, 0.040);
    EXPECT_NEAR(timerAt, 0.055, 0.0011);
    fire(timerAt);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_LT(timerAt, 0);  // the timer kills itself
    fire(0.2);              // a stray tick rebuilds nothing
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(resize.pending());

    // A rebuild made another way (a DPI change) leaves nothing pending.
    size(1.0);
    resize.rebuilt();
    fire(1.03);
    EXPECT_EQ(rebuilds, 1);
    // A clock that went back does not hold the old targets.
    size(2.0);
    fire(1.5);
    EXPECT_EQ(rebuilds, 2);
}

}  // namespace
