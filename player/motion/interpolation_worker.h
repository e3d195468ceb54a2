#pragma once
// InterpolationWorker: runs the motion engine on its own thread, one source pair at a
// time, so frame picking never waits for the network. A pair gets one network run (at
// the t nearest the middle) and flow-reusing warps for its other t; each frame becomes
// readable the moment it is written. Pairs the engine cannot finish before their frames
// are due are not fed, apart from an occasional probe that re-measures the engine.
//
// Threads: every call but the worker's own loop comes from one thread (the picking
// thread), which is also the only one that fills the staging frames and reads results.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "motion/motion_engine.h"

namespace motion {

// The two engine calls; the network run also writes the frame at t.
struct PairCalls {
    std::function<bool(const FrameView&, const FrameView&, const FrameTarget&, float t)> run;
    std::function<bool(const FrameView&, const FrameView&, const FrameTarget&, float t, float t0)>
        reuse;
};
// The engine's interpolate (scene threshold 0.3) and interpolateReusingFlow.
PairCalls engineCalls(MotionEngine& engine);

// The two frames of the next pair, filled by the picking thread before submit.
struct PairFrames {
    std::vector<uint16_t> prev, next;  // RGBA16F texels, width x height each
    int width = 0, height = 0;
    uint64_t prevIdentity = 0, prevGeneration = 0;
    uint64_t nextIdentity = 0, nextGeneration = 0;
};

struct PairRequest {
    uint64_t pairId = 0;      // names the pair for result(); not 0
    std::vector<float> ts;    // the t of each intermediate frame, in display order
    std::vector<double> due;  // clock time each is shown
};

struct WorkerCounts {
    uint64_t pairs = 0;        // pairs taken
    uint64_t networkRuns = 0;  // network runs (one per pair taken)
    uint64_t warps = 0;        // frames made from a run's flows
    uint64_t inTime = 0;       // frames written by their due time
    uint64_t late = 0;         // frames written after it
    uint64_t skipped = 0;      // pairs not fed: the engine could not have made them in time
};

class InterpolationWorker {
public:
    // Probes while off pace: at most one pair in max(kProbeSeconds, kProbeRuns x run time).
    static constexpr double kProbeSeconds = 2.0;
    static constexpr double kProbeRuns = 8.0;

    InterpolationWorker(PairCalls calls, std::function<double()> clock);
    ~InterpolationWorker();
    InterpolationWorker(const InterpolationWorker&) = delete;
    InterpolationWorker& operator=(const InterpolationWorker&) = delete;

    PairFrames& staging() { return m_staging; }
    // Whether a pair whose last frame is due at lastDue is worth feeding now: the worker
    // is idle and its measured run time makes that frame (or a probe is due). Counts a
    // refusal for a free worker as a skipped pair.
    bool wantsPair(double lastDue);
    // Takes the staging frames (they are swapped out) and starts the pair. False while
    // a pair is still running; nothing is taken then.
    bool submit(PairRequest request);
    // The frame made for t of the pair, once written, else null. Valid until the next
    // submit. reusedFlow tells whether it came from a warp of the pair's run.
    const uint16_t* result(uint64_t pairId, float t, bool* reusedFlow = nullptr,
                           float* runT = nullptr) const;

    // False once a finished pair made none of its frames in time, or a pair was not
    // fed for that reason; true again when a pair makes one. True before any pair.
    bool onPace() const;
    bool idle() const;
    WorkerCounts counts() const;
    double runSeconds() const;  // last measured network run, 0 before the first
    void stop();

private:
    struct Job {
        PairFrames frames;
        PairRequest request;
        std::vector<std::vector<uint16_t>> outputs;
        std::vector<double> readyAt;  // < 0: not written
        std::vector<bool> reused;
        size_t runIndex = 0;
    };
    void loop();
    bool make(Job& job, size_t index);

    PairCalls m_calls;
    std::function<double()> m_clock;
    PairFrames m_staging;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Job m_job;  // outputs and frames read by the worker only while m_busy
    bool m_busy = false;
    bool m_quit = false;
    bool m_onPace = true;
    double m_runSeconds = 0.0;
    double m_lastFeed = -1.0;
    WorkerCounts m_counts;
    std::thread m_thread;
};

// The t of each intermediate frame of a span of n vsyncs (k / n, between 0.02 and 0.98).
std::vector<float> spanTimes(int n);

}  // namespace motion
