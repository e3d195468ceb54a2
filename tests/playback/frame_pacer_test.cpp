#include "playback/frame_pacer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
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
        input.previousSeq = seq - 1;
        bool ran = false, reused = false;
        const PickResult r = pacer.pick(input, [&](float, float, bool reuse) {
            (reuse ? reused : ran) = true;
            return engineResult;
        });
        input.haveLastFrame = true;
        return {r.choice, r.t, ran, reused};
    }

    void setRates(double sourceFps, double displayHz, double motionRate) {
        input.sourceFps = sourceFps;
        input.displayHz = displayHz;
        input.motionRate = motionRate;
    }

    double now = 100.0;
    InterpolateResult engineResult = InterpolateResult::Ok;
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
    h.setRates(24, 144, 120);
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
    h.setRates(24, 144, 120);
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
        h.setRates(24, 144, 120);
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
    h.setRates(24, 144, 120);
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
    h.setRates(30, 60, 60);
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

// The shown rate counts pictures that differ from the one before: an interpolation that
// failed repeats the previous frame, and a source frame that came late is shown at the end
// of its span and again as the first of the next.
TEST(FramePacer, ShownRateCountsOnlyNewPictures) {
    struct Case {
        double publishedFps;  // source frames reaching the ring (24 fps clip)
        InterpolateResult engine;
        double shown;
    } cases[] = {
        {24, InterpolateResult::Failed, 24},  // nothing interpolated: the source frames
        {15, InterpolateResult::Failed, 15},  // late source frames are not shown twice
        {24, InterpolateResult::Ok, 60},      // every refresh a new picture
        {15, InterpolateResult::Ok, 45},      // 3 of 4 ticks: the late frame once
    };
    for (const Case& c : cases) {
        PacerHarness h;
        h.setRates(24, 60, 60);
        h.engineResult = c.engine;
        const double start = h.now;
        for (int tick = 0; tick < 60 * 20; ++tick) {
            const auto seq = static_cast<uint64_t>((h.now - start) * c.publishedFps) + 1;
            h.vsync(seq);
            h.now += 1.0 / 60;
        }
        EXPECT_NEAR(h.pacer.measuredFps(), c.shown, 0.5)
            << c.publishedFps << " fps published, engine " << static_cast<int>(c.engine);
    }
}

}  // namespace

namespace {

using ::testing::IsEmpty;

// A fake back end on an injected clock, as libmpv behaves with our reports: in the
// display-synchronised mode each swap advances the clip by one refresh period (the
// worst case: libmpv trusts the swaps), outside it the clip follows the clock. The loop
// publishes the newest due source frame before each pick and shows it.
struct LoopSim {
    double now = 50.0;
    double refreshHz = 60.0;
    double sourceFps = 24.0;
    double media = 0.0;  // the clip's clock
    uint64_t published = 0;
    uint64_t shown = 0;
    // The clip's position after each pass beside the simulated time since play started.
    struct Position {
        double elapsed, clip;
    };
    std::vector<Position> positions;
    double playStart = 0.0;
    int modeChanges = 0;
    // What each pass measures: the presenter's pass and libmpv's draw, in refresh periods
    // (a blended refresh then costs their sum); nothing when not fed.
    bool feedCosts = true;
    double presenterPeriods = 0.3, renderPeriods = 0.2;
    DisplaySyncRule rule{[this] { return now; }};
    FramePacer pacer{[this] { return now; }};
    PickInput in = [] {
        PickInput i;
        i.playing = true;
        return i;
    }();

    // The costs are known from the frames drawn before (a file opened, a pause).
    void start() {
        pacer.reset();
        playStart = now;
        const double period = 1.0 / refreshHz;
        for (int i = 0; feedCosts && i < DisplaySyncRule::kMinCostSamples; ++i) {
            rule.onPresenterCost(presenterPeriods * period, refreshHz);
            rule.onRender(renderPeriods * period, refreshHz);
        }
    }
    // Runs the loop for `seconds` with each pass taking `passPeriods` refresh periods.
    void run(double seconds, double passPeriods) {
        const double period = 1.0 / refreshHz;
        const auto passes = std::lround(seconds / (passPeriods * period));
        for (long pass = 0; pass < passes; ++pass) {
            const double before = now;
            now += passPeriods * period;
            media += rule.active() ? period : now - before;
            const auto due = static_cast<uint64_t>(std::floor(media * sourceFps)) + 1;
            if (due > published)
                published = due;
            in.latestSeq = published;
            in.sourceFps = sourceFps;
            in.displayHz = refreshHz;
            const PickResult r = pacer.pick(in, {});
            if (r.choice == PickChoice::Latest && published != lastShown) {
                if (lastShown == 0)
                    firstShown = published;
                lastShown = published;
                ++shown;
            }
            if (feedCosts) {
                modeChanges += rule.onPresenterCost(presenterPeriods * period, refreshHz);
                modeChanges += rule.onRender(renderPeriods * period, refreshHz);
            }
            if (rule.onSwap(refreshHz))
                ++modeChanges;
            positions.push_back({now - playStart, media});
        }
    }
    // The positions where the clip trails the simulated time by more than `tolerance`.
    std::vector<Position> trailingBy(double tolerance) const {
        std::vector<Position> out;
        for (const Position& p : positions)
            if (p.elapsed - p.clip > tolerance)
                out.push_back(p);
        return out;
    }
    uint64_t lastShown = 0, firstShown = 0;
};

void PrintTo(const LoopSim::Position& p, std::ostream* os) {
    *os << "clip at " << p.clip << " s after " << p.elapsed << " s";
}

}  // namespace

TEST(DisplaySyncRule, ASlowLoopKeepsTheClipClockAndDropsFrames) {
    struct Case {
        double passPeriods;
        uint64_t droppedAtLeast;
    };
    // 60 Hz display, 24 fps clip: a 30 Hz loop shows every frame, a 12 Hz one about half.
    for (const Case c : {Case{2.0, 0}, Case{5.0, 100}}) {
        SCOPED_TRACE(c.passPeriods);
        LoopSim sim;
        sim.start();
        sim.run(10.0, c.passPeriods);
        EXPECT_FALSE(sim.rule.active());
        EXPECT_EQ(sim.modeChanges, 0);
        // After every pass the clip stands within one source frame of the simulated time.
        EXPECT_THAT(sim.trailingBy(1.0 / sim.sourceFps), IsEmpty());
        EXPECT_NEAR(sim.media, 10.0, 1.0 / sim.sourceFps);
        EXPECT_GE(sim.pacer.droppedFrames(), c.droppedAtLeast);
        EXPECT_EQ(sim.firstShown - 1 + sim.shown + sim.pacer.droppedFrames(), sim.published);
    }
}

TEST(DisplaySyncRule, LeavesWhenTheLoopFallsBehindAndComesBackAfterABackOff) {
    LoopSim sim;
    sim.start();
    sim.run(0.4, 1.0);
    EXPECT_FALSE(sim.rule.active());  // not kept for long enough yet
    sim.run(0.2, 1.0);
    EXPECT_TRUE(sim.rule.active());

    // The loop now takes two periods a pass: out after two swaps, the clip at most two
    // periods further behind the simulated time than before.
    const double behindBefore = (sim.now - sim.playStart) - sim.media;
    sim.run(2.0 / 30.0, 2.0);
    EXPECT_FALSE(sim.rule.active());
    EXPECT_EQ(sim.rule.leaves(), 1);
    const double behindAfter = (sim.now - sim.playStart) - sim.media;
    EXPECT_LE(behindAfter - behindBefore, 2.0 / 60.0 + 1e-9);
    EXPECT_THAT(sim.trailingBy(1.0 / sim.sourceFps), IsEmpty());
    sim.run(3.0, 2.0);
    EXPECT_FALSE(sim.rule.active());

    // Keeping up again: back in after the first retry streak, and a second quick fall
    // doubles the next wait.
    EXPECT_DOUBLE_EQ(sim.rule.enterStreakSec(), DisplaySyncRule::kFirstRetrySec);
    sim.run(DisplaySyncRule::kFirstRetrySec - 0.1, 1.0);
    EXPECT_FALSE(sim.rule.active());
    sim.run(0.2, 1.0);
    EXPECT_TRUE(sim.rule.active());
    sim.run(0.1, 3.0);
    EXPECT_FALSE(sim.rule.active());
    EXPECT_DOUBLE_EQ(sim.rule.enterStreakSec(), 2 * DisplaySyncRule::kFirstRetrySec);
    EXPECT_EQ(sim.modeChanges, 4);
}

// A render thread keeps the loop's swaps on time while libmpv's draws take longer than
// a refresh: the draws alone take the mode out, and keep it out while they stay slow.
TEST(DisplaySyncRule, SlowDrawsBesideAPunctualLoopLeaveAndHoldOffTheMode) {
    LoopSim sim;
    sim.start();
    sim.run(0.6, 1.0);
    ASSERT_TRUE(sim.rule.active());
    const double period = 1.0 / sim.refreshHz;
    EXPECT_FALSE(sim.rule.onRender(2.0 * period, sim.refreshHz));  // one slow draw is kept
    EXPECT_FALSE(sim.rule.onRender(0.5 * period, sim.refreshHz));  // and forgotten by a quick one
    EXPECT_FALSE(sim.rule.onRender(2.0 * period, sim.refreshHz));
    EXPECT_TRUE(sim.rule.onRender(2.0 * period, sim.refreshHz));
    EXPECT_FALSE(sim.rule.active());
    EXPECT_EQ(sim.rule.leaves(), 1);
    // Punctual swaps with a slow draw every few passes never make a streak to come back.
    for (int i = 0; i < 40; ++i) {
        sim.run(0.1, 1.0);
        sim.rule.onRender(2.0 * period, sim.refreshHz);
    }
    EXPECT_FALSE(sim.rule.active());
    sim.run(DisplaySyncRule::kFirstRetrySec + 0.1, 1.0);
    EXPECT_TRUE(sim.rule.active());
}

TEST(DisplaySyncRule, InterruptionsBreakTheRunAndForbiddenNeverEnters) {
    LoopSim sim;
    sim.start();
    for (int i = 0; i < 10; ++i) {
        sim.run(0.3, 1.0);
        sim.rule.interrupt();  // a pause every 0.3 s: never a long enough run
        sim.now += 1.0;
    }
    EXPECT_FALSE(sim.rule.active());
    sim.run(1.0, 1.0);
    EXPECT_TRUE(sim.rule.active());
    sim.rule.setAllowed(false);
    EXPECT_FALSE(sim.rule.active());
    sim.run(2.0, 1.0);
    EXPECT_FALSE(sim.rule.active());
}

// The mode makes every refresh a presenter pass and a libmpv draw: it is tried only when
// both fit in a refresh with room to spare, whatever the swaps of a loop that draws only
// new source frames say.
TEST(DisplaySyncRule, EntersOnlyWhenABlendedRefreshIsAffordable) {
    struct Case {
        const char* name;
        bool feed;
        double presenter, render;  // refresh periods
        bool enters;
    };
    const Case cases[] = {
        {"cheap", true, 0.3, 0.2, true},
        {"just inside the budget", true, 0.35, 0.3, true},
        {"just over the budget", true, 0.4, 0.35, false},
        {"presenter alone too slow", true, 1.1, 0.1, false},
        {"libmpv's draw too slow", true, 0.1, 0.9, false},
        {"never measured", false, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopSim sim;
        sim.feedCosts = c.feed;
        sim.presenterPeriods = c.presenter;
        sim.renderPeriods = c.render;
        sim.start();
        sim.run(0.6, 1.0);
        EXPECT_EQ(sim.rule.active(), c.enters);
        sim.run(10.0, 1.0);
        EXPECT_EQ(sim.rule.active(), c.enters);
        // An unaffordable refresh is never tried: no entry, so no leave and no back-off.
        EXPECT_EQ(sim.rule.leaves(), 0);
        EXPECT_EQ(sim.modeChanges, c.enters ? 1 : 0);
        EXPECT_DOUBLE_EQ(sim.rule.enterStreakSec(), DisplaySyncRule::kFirstEnterSec);
        if (!c.enters) {
            EXPECT_NEAR(sim.media, sim.now - sim.playStart, 1e-9);  // the media clock led
        }
    }
}

TEST(DisplaySyncRule, RisingCostsLeaveTheModeAndTheBackOffHolds) {
    LoopSim sim;
    sim.start();
    sim.run(0.6, 1.0);
    ASSERT_TRUE(sim.rule.active());
    const double period = 1.0 / sim.refreshHz;

    // One stall of libmpv's draw weighs at most kCostCapPeriods: it alone does not leave.
    EXPECT_FALSE(sim.rule.onRender(10.0 * period, sim.refreshHz));
    EXPECT_TRUE(sim.rule.active());
    // Dearer, still within a refresh, swaps on time: it stays.
    sim.presenterPeriods = 0.55;
    sim.renderPeriods = 0.3;
    sim.run(2.0, 1.0);
    EXPECT_TRUE(sim.rule.active());
    // Over a refresh while the swaps still keep up: out within a few passes.
    sim.presenterPeriods = 0.9;
    sim.run(0.2, 1.0);
    EXPECT_FALSE(sim.rule.active());
    EXPECT_EQ(sim.rule.leaves(), 1);
    sim.run(5.0, 1.0);
    EXPECT_FALSE(sim.rule.active());

    // Cheap again: back in after the retry streak, which starts once the smoothed cost
    // fits; a second quick leave doubles the next wait.
    sim.presenterPeriods = 0.3;
    sim.renderPeriods = 0.2;
    sim.run(DisplaySyncRule::kFirstRetrySec - 0.1, 1.0);
    EXPECT_FALSE(sim.rule.active());
    sim.run(0.5, 1.0);
    EXPECT_TRUE(sim.rule.active());
    sim.renderPeriods = 0.9;
    sim.run(0.2, 1.0);
    EXPECT_FALSE(sim.rule.active());
    EXPECT_EQ(sim.rule.leaves(), 2);
    EXPECT_DOUBLE_EQ(sim.rule.enterStreakSec(), 2 * DisplaySyncRule::kFirstRetrySec);
    EXPECT_EQ(sim.modeChanges, 4);
}

// Swaps a fifth of a period late, each too little for the slow-swap rule: the mode counts
// refreshes as its clock, so the clip would run at 0.83 of its speed. It leaves soon.
TEST(DisplaySyncRule, ALoopJustShortOfTheRefreshLeavesBeforeTheClipSlowsDown) {
    LoopSim sim;
    sim.start();
    sim.run(0.6, 1.0);
    ASSERT_TRUE(sim.rule.active());
    const double behindBefore = (sim.now - sim.playStart) - sim.media;
    // One late swap alone is kept.
    sim.run(2.0 / 60.0, 2.0);
    sim.run(0.5, 1.0);
    EXPECT_TRUE(sim.rule.active());
    sim.run(1.0, 1.2);
    EXPECT_FALSE(sim.rule.active());
    EXPECT_EQ(sim.rule.leaves(), 1);
    // Left within about twenty passes: at most four periods lost to the slow clock.
    const double behindAfter = (sim.now - sim.playStart) - sim.media;
    EXPECT_LE(behindAfter - behindBefore, 4.0 / 60.0 + 1e-9);
    sim.run(5.0, 1.2);
    EXPECT_EQ(sim.rule.leaves(), 1);
}
