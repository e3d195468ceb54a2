// Frame picking beside an engine on its own thread, on an injected clock: a fake engine
// whose network run takes a fixed share of the source frame interval. Picking never waits
// for it, every source frame still reaches the screen, and an intermediate frame is shown
// only once it was written, by its own tick.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "motion/interpolation_worker.h"
#include "playback/frame_pacer.h"
#include "tests/support/give_up.h"

namespace {

constexpr double kDisplayHz = 128.0;  // binary fractions: ticks land exactly
constexpr double kSourceFps = 32.0;   // a span of 4 ticks
constexpr int kTicksPerFrame = 4;

// Seconds that the test moves on; the fake engine sleeps on it.
class FakeClock {
public:
    double now() {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void set(double t) {
        {
            std::lock_guard lock(m_mutex);
            m_now = t;
        }
        m_cv.notify_all();
    }
    void sleepUntil(double t) {
        std::unique_lock lock(m_mutex);
        m_sleepingUntil = t;
        m_cv.wait(lock, [&] { return m_now >= t || m_abort; });
        m_sleepingUntil = -1.0;
    }
    // A sleeper waits for a time still to come.
    bool sleeperAhead() {
        std::lock_guard lock(m_mutex);
        return m_sleepingUntil > m_now;
    }
    void abort() {
        {
            std::lock_guard lock(m_mutex);
            m_abort = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    double m_now = 0.0;
    double m_sleepingUntil = -1.0;
    bool m_abort = false;
};

struct Outcome {
    int interpolated = 0;
    int fallbacks = 0;            // an intermediate tick that showed the previous frame
    int picksDuringRun = 0;       // picks made while the engine was inside a run
    std::vector<uint64_t> shown;  // source frames on screen, in order, without repeats
    motion::WorkerCounts counts;
    bool onPace = true;
    double shownFps = 0.0;  // the pacer's published rate of pictures shown
};

// Plays `frames` source frames through the pacer and the worker; the network run takes
// `runCost` source frame intervals, warps take no time.
Outcome play(double runCost, int frames) {
    FakeClock clock;
    motion::PairCalls calls;
    // Each frame says which pair and t it is, and the tick it was written at.
    auto stamp = [&clock](const motion::FrameView& next, const motion::FrameTarget& out, float t) {
        out.texels[0] = static_cast<uint16_t>(next.generation);
        out.texels[1] = static_cast<uint16_t>(t * 1000.0f + 0.5f);
        out.texels[2] = static_cast<uint16_t>(clock.now() * kDisplayHz + 0.5);
        return true;
    };
    calls.run = [&](const motion::FrameView&, const motion::FrameView& next,
                    const motion::FrameTarget& out, float t) {
        clock.sleepUntil(clock.now() + runCost / kSourceFps);
        return stamp(next, out, t);
    };
    calls.reuse = [&](const motion::FrameView&, const motion::FrameView& next,
                      const motion::FrameTarget& out, float t,
                      float) { return stamp(next, out, t); };
    motion::InterpolationWorker worker(calls, [&clock] { return clock.now(); });
    FramePacer pacer([&clock] { return clock.now(); });
    pacer.reset();

    PickInput in;
    in.playing = true;
    in.motionTarget = 8;
    in.engineReady = true;
    in.outputAvailable = true;
    in.sourceFps = kSourceFps;
    in.displayHz = kDisplayHz;
    in.motionRate = kDisplayHz;

    Outcome o;
    uint64_t fed = 0;
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(20) * test_support::kGiveUpSlack;
    // Lets the engine's thread reach its next wait: finished, or inside a run that ends
    // later. Only the test waits here; picking never does.
    auto settle = [&] {
        while (!worker.idle() && !clock.sleeperAhead()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "engine thread stuck";
                clock.abort();
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    };
    for (int tick = 0; tick < frames * kTicksPerFrame; ++tick) {
        const double now = tick / kDisplayHz;
        clock.set(now);
        if (!settle())
            return o;
        const uint64_t seq = static_cast<uint64_t>(tick / kTicksPerFrame) + 1;
        in.latestSeq = seq;
        in.previousSeq = seq - 1;
        in.previousDistinct = seq >= 2;
        const bool running = clock.sleeperAhead();
        const uint16_t* made = nullptr;
        const PickResult r = pacer.pick(in, [&](float t, float, bool) {
            made = worker.result(seq, t);
            return made ? InterpolateResult::Ok : InterpolateResult::Failed;
        });
        in.haveLastFrame = true;
        o.picksDuringRun += running;
        auto show = [&o](uint64_t frame) {
            if (o.shown.empty() || o.shown.back() != frame)
                o.shown.push_back(frame);
        };
        if (r.choice == PickChoice::Interpolated) {
            ++o.interpolated;
            EXPECT_EQ(made[0], seq) << "tick " << tick;
            EXPECT_EQ(made[1], static_cast<uint16_t>(r.t * 1000.0 + 0.5)) << "tick " << tick;
            EXPECT_LE(made[2], tick) << "shown before it was made";
        } else if (r.choice == PickChoice::Previous) {
            show(seq - 1);
            o.fallbacks += r.t > 0.0;
        } else if (r.choice == PickChoice::Latest) {
            show(seq);
        }
        if (r.choice == PickChoice::Previous && r.t == 0.0 && r.span >= 2 && seq != fed) {
            fed = seq;
            std::vector<double> due;
            for (int k = 1; k < r.span; ++k)
                due.push_back(now + k * r.interval);
            if (worker.wantsPair(due.back())) {
                motion::PairFrames& f = worker.staging();
                f.width = f.height = 2;
                f.prev.assign(16, 0);
                f.next.assign(16, 0);
                f.prevIdentity = 1;
                f.nextIdentity = 2;
                f.prevGeneration = seq - 1;
                f.nextGeneration = seq;
                EXPECT_TRUE(worker.submit({seq, motion::spanTimes(r.span), due}));
                if (!settle())
                    return o;
            }
        }
    }
    o.counts = worker.counts();
    o.onPace = worker.onPace();
    o.shownFps = pacer.measuredFps();
    clock.abort();
    return o;
}

TEST(EnginePacing, SlowEnginesNeverHoldPickingBackAndShowOnlyFinishedFrames) {
    constexpr int kFrames = 96;  // 3 s
    struct Case {
        double runCost;  // source frame intervals per network run
        int runs, interpolated, fallbacks, picksDuringRun;
        bool onPace;
        double shownFps;  // new pictures a second: a repeated previous frame is none
    } cases[] = {
        // Done half an interval after the pair arrives: t = 0.5 (the run) and t = 0.75
        // make their ticks, t = 0.25 is late and its tick shows the previous frame.
        {0.5, kFrames - 1, 2 * (kFrames - 1), kFrames - 1, kFrames - 1, true, 96.0},
        // Twice the interval: no frame can be in time. Fed at tick 8, then probed 2 s
        // (256 ticks) later; each run spans 7 picks.
        {2.0, 2, 0, 3 * (kFrames - 1), 2 * 7, false, 32.0},
        // Ten times: the probe waits 8 runs (2.5 s, 320 ticks); each run spans 39 picks.
        {10.0, 2, 0, 3 * (kFrames - 1), 2 * 39, false, 32.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runCost);
        const Outcome o = play(c.runCost, kFrames);
        EXPECT_EQ(o.counts.networkRuns, static_cast<uint64_t>(c.runs));
        EXPECT_EQ(o.counts.pairs, static_cast<uint64_t>(c.runs));
        EXPECT_EQ(o.interpolated, c.interpolated);
        EXPECT_EQ(o.fallbacks, c.fallbacks);
        EXPECT_EQ(o.picksDuringRun, c.picksDuringRun);
        EXPECT_EQ(o.onPace, c.onPace);
        EXPECT_DOUBLE_EQ(o.shownFps, c.shownFps);
        // One run per pair: the pair's other frames are warps of its flows.
        EXPECT_EQ(o.counts.warps, o.counts.networkRuns * 2);
        // Every source frame reached the screen, once and in order.
        std::vector<uint64_t> all;
        for (uint64_t f = 1; f < kFrames; ++f)
            all.push_back(f);
        EXPECT_EQ(o.shown, all);
    }
}

}  // namespace
