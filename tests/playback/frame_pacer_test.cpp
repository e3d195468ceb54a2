#include "playback/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Tick {
    PickChoice choice;
    double t;
    bool ran;     // the network ran (not reused)
    bool reused;  // the flow of the last run was reused
};

class PacerHarness {
public:
    PacerHarness() : pacer([this] { return now; }) { pacer.reset(); }

    // One vsync at the current time with the newest frame `seq`.
    Tick vsync(uint64_t seq) {
        input.latestSeq = seq;
        bool ran = false, reused = false;
        const PickResult r = pacer.pick(input, [&](float, float, bool reuse) {
            (reuse ? reused : ran) = true;
            return InterpolateResult::Ok;
        });
        input.haveLastFrame = true;
        return {r.choice, r.t, ran, reused};
    }

    double now = 100.0;
    PickInput input = [] {
        PickInput in;
        in.playing = true;
        in.motionTarget = 8;
        in.engineReady = true;
        in.outputAvailable = true;
        in.previousDistinct = true;
        return in;
    }();
    FramePacer pacer;
};

TEST(FramePacer, SpanOfFiveShowsPreviousThenFourIntermediatesThenLatestWhenLate) {
    PacerHarness h;
    h.input.sourceFps = 24;
    h.input.displayHz = 144;
    h.input.motionRate = 120;
    std::vector<Tick> ticks;
    for (int i = 0; i < 6; ++i) {
        ticks.push_back(h.vsync(1));
        h.now += 1.0 / 144;
    }
    EXPECT_EQ(ticks[0].choice, PickChoice::Previous);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(ticks[i].choice, PickChoice::Interpolated) << i;
        EXPECT_NEAR(ticks[i].t, 0.2 * i, 1e-9);
    }
    EXPECT_EQ(ticks[5].choice, PickChoice::Latest);
    EXPECT_EQ(h.pacer.spanLength(), 5);
    EXPECT_EQ(h.vsync(2).choice, PickChoice::Previous);  // a new source frame restarts the span
}

TEST(FramePacer, VsyncTooSoonAfterATickHoldsWithoutChangingState) {
    PacerHarness h;
    h.input.sourceFps = 24;
    h.input.displayHz = 144;
    h.input.motionRate = 120;
    h.vsync(1);
    h.now += 1.0 / 144;
    h.vsync(1);
    const int phase = h.pacer.spanPhase();
    h.now += 1.0 / 120 - 0.4 / 144 - 0.0005;
    EXPECT_EQ(h.vsync(1).choice, PickChoice::Hold);
    EXPECT_EQ(h.pacer.spanPhase(), phase);
    h.now += 0.001;
    EXPECT_EQ(h.vsync(1).choice, PickChoice::Interpolated);
}

TEST(FramePacer, RegimeAndSpanByRates) {
    struct Case {
        double source, speed, rate, display;
        bool interpolating;
        int span;
    } cases[] = {
        {50, 1.0, 120, 60, true, 1},     // capped at 60: ratio 1.2 still interpolates, span 1
        {24, 2.0, 48, 144, false, 1},    // 2x at double speed: ratio 1, pass-through
        {24, 1.0, 1000, 500, true, 15},  // display clamped to 360
        {24, 1.0, 120, 0, true, 1},      // display clamped to 30: ratio 1.25
        {60, 1.0, 65, 144, false, 1},    // ratio below 1.15
    };
    for (const Case& c : cases) {
        PacerHarness h;
        h.input.sourceFps = c.source;
        h.input.speed = c.speed;
        h.input.motionRate = c.rate;
        h.input.displayHz = c.display;
        const Tick first = h.vsync(1);
        EXPECT_EQ(first.choice, c.interpolating ? PickChoice::Previous : PickChoice::Latest)
            << c.source << " " << c.rate << " " << c.display;
        EXPECT_EQ(h.pacer.spanLength(), c.span) << c.source << " " << c.rate << " " << c.display;
        if (c.interpolating && c.span == 1) {
            h.now += 1.0 / 60;
            const Tick second = h.vsync(1);
            EXPECT_EQ(second.choice, PickChoice::Latest);  // late next frame: newest, no run
            EXPECT_FALSE(second.ran || second.reused);
        }
    }
}

TEST(FramePacer, FlowReuseByQualityAndSpeed) {
    struct Case {
        int quality;
        double source, speed;
        std::vector<char> expected;  // per intermediate: 'r' run, 'u' reuse
    } cases[] = {
        {1, 30, 1.0, {'r', 'u', 'r'}},                 // Balanced: same half reuses
        {2, 30, 1.0, {'r', 'u', 'u'}},                 // Fast: one run per frame pair
        {0, 30, 1.0, {'r', 'r', 'r'}},                 // Extreme: always runs
        {0, 12, 0.5, {'r', 'u', 'r', 'u', 'r', 'u'}},  // slow: within 0.06 of the last run
    };
    for (const Case& c : cases) {
        PacerHarness h;
        h.input.motionQuality = c.quality;
        h.input.sourceFps = c.source;
        h.input.speed = c.speed;
        h.input.motionRate = 120;
        h.input.displayHz = 144;
        h.vsync(1);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            h.now += 1.0 / 120;
            const Tick tick = h.vsync(1);
            ASSERT_EQ(tick.choice, PickChoice::Interpolated) << c.quality << " " << i;
            EXPECT_EQ(tick.reused ? 'u' : 'r', c.expected[i]) << c.quality << " tick " << i;
        }
    }
}

TEST(FramePacer, PassThroughWhenPausedOffOrEngineMissing) {
    for (int which = 0; which < 4; ++which) {
        PacerHarness h;
        h.input.sourceFps = 24;
        h.input.displayHz = 144;
        h.input.motionRate = 120;
        h.vsync(1);
        h.now += 1.0 / 144;
        h.vsync(1);
        if (which == 0)
            h.input.playing = false;
        if (which == 1)
            h.input.motionTarget = 0;
        if (which == 2)
            h.input.engineReady = false;
        if (which == 3)
            h.input.previousDistinct = false;  // only one frame rendered so far
        h.now += 1.0 / 144;
        EXPECT_EQ(h.vsync(1).choice, PickChoice::Latest) << which;
        EXPECT_EQ(h.pacer.jitterMs(), 0.0);
    }
}

TEST(FramePacer, RingChangeDuringInterpolationGivesNothing) {
    PacerHarness h;
    h.input.sourceFps = 24;
    h.input.displayHz = 144;
    h.input.motionRate = 120;
    h.vsync(1);
    h.now += 1.0 / 144;
    const PickResult r =
        h.pacer.pick(h.input, [](float, float, bool) { return InterpolateResult::RingChanged; });
    EXPECT_EQ(r.choice, PickChoice::None);
    h.now += 1.0 / 144;
    const PickResult failed =
        h.pacer.pick(h.input, [](float, float, bool) { return InterpolateResult::Failed; });
    EXPECT_EQ(failed.choice, PickChoice::Previous);
}

TEST(FramePacer, JitterIsSmoothedDeviationFromTheCadence) {
    PacerHarness h;
    h.input.sourceFps = 30;
    h.input.displayHz = 60;
    h.input.motionRate = 60;
    h.vsync(1);  // anchors the cadence
    double expected = h.now + 1.0 / 60;
    h.now = expected + 0.002;
    h.vsync(1);
    EXPECT_NEAR(h.pacer.jitterMs(), 2.0, 1e-6);
    expected += 1.0 / 60;  // close ticks advance the schedule by exactly one interval
    h.now = expected + 0.001;
    h.vsync(2);
    EXPECT_NEAR(h.pacer.jitterMs(), 0.85 * 2.0 + 0.15 * 1.0, 1e-6);
}

TEST(FramePacer, ShownRateRoundsOnlyWhenClose) {
    struct Case {
        double rate, published;
    } cases[] = {{59.8, 60.0}, {29.7, 29.7}, {0.6, 0.6}};
    for (const Case& c : cases) {
        PacerHarness h;
        h.input.playing = false;  // pass-through counts distinct source frames
        for (uint64_t seq = 1; seq < 40 && h.pacer.measuredFps() == 0; ++seq) {
            h.now += 1.0 / c.rate;  // the window opened at the reset, one interval earlier
            h.vsync(seq);
        }
        EXPECT_NEAR(h.pacer.measuredFps(), c.published, 1e-6) << c.rate;
    }
}

}  // namespace
