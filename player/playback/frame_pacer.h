#pragma once
// Frame picking and pacing: which frame of the history ring each vsync shows, the cadence
// of intermediate frames, the presentation jitter and the rate of frames actually shown.
// A plain class: the clock and the interpolation are injected. Not thread-safe; the
// backend guards it with its ring mutex.

#include <atomic>
#include <cstdint>
#include <functional>

enum class PickChoice {
    None,          // nothing to present (the ring changed under an interpolation)
    Hold,          // repeat the frame shown last
    Latest,        // the newest source frame
    Previous,      // the source frame before it
    Interpolated,  // the engine's output at t
};

struct PickInput {
    uint64_t latestSeq = 0;         // publication number of the newest ring frame
    uint64_t previousSeq = 0;       // publication number of the frame before it
    bool previousDistinct = false;  // a previous frame exists and differs from the newest
    bool outputAvailable = false;   // an interpolation target texture exists
    bool haveLastFrame = false;     // a frame was presented since the last reset/seek
    bool playing = false;
    int motionTarget = 0;      // MotionTarget; 0 = Off
    int motionQuality = 0;     // MotionQuality: 0 Extreme, 1 Balanced, 2 Fast
    double speed = 1.0;        // playback speed factor
    double sourceFps = 24.0;   // source frames per second, before the speed
    double displayHz = 60.0;   // display refresh rate as reported
    double motionRate = 0.0;   // motionOutputRate(target, sourceFps, display)
    bool engineReady = false;  // an engine exists and is ready for the ring's size
};

enum class InterpolateResult { Ok, Failed, RingChanged };
// (t, t0, reuseFlow): make the frame at t between previous and latest; when reuseFlow,
// from the flow of the run made at t0.
using InterpolateFn = std::function<InterpolateResult(float t, float t0, bool reuseFlow)>;

struct PickResult {
    PickChoice choice = PickChoice::None;
    double t = 0.0;         // position between previous and latest (interpolation path)
    int span = 1;           // vsyncs the current source frame is spread over
    double interval = 0.0;  // seconds between output ticks on the interpolation path
    bool reusedFlow = false;
    // Compare source: previous for Previous/Interpolated (and failed runs), else latest;
    // a hold keeps the last one.
};

class FramePacer {
public:
    explicit FramePacer(std::function<double()> clock);

    // One vsync's decision. `interpolate` runs only when an intermediate frame is due.
    PickResult pick(const PickInput& in, const InterpolateFn& interpolate);
    // Forgets every pacing value and restarts the shown-rate window now.
    void reset();
    // The ring was re-created: span, flow memory, cadence and jitter start again.
    void ringReset();
    // A seek: no cadence, so no hold until the next tick.
    void seekReset() {
        m_lastPresentTime = 0.0;
        m_dropSeq = 0;
    }

    double jitterMs() const { return m_jitterMs.load(); }
    double measuredFps() const { return m_measuredFps.load(); }
    // Ring frames published while playing but never looked at by a pick (the loop was
    // late), since the last reset.
    uint64_t droppedFrames() const { return m_droppedFrames.load(); }
    int spanLength() const { return m_spanLength; }
    int spanPhase() const { return m_spanPhase; }

private:
    // What a tick put on screen: source frame `seq` (phase 0), or the intermediate frame
    // at span phase `phase` before it.
    struct Picture {
        uint64_t seq = 0;
        int phase = 0;
        bool operator==(const Picture&) const = default;
    };
    void updatePacingStats(double outInterval, double now, double vsync);
    // The shown rate counts a tick only when its picture differs from the one before:
    // a repeated frame (a failed interpolation, a late source frame shown at the end of
    // its span and again as the next span's first) is not a new picture.
    void countShown(Picture picture, double now);
    void measureDisplayedFps(double now);

    std::function<double()> m_clock;
    uint64_t m_dropSeq = 0;
    std::atomic<uint64_t> m_droppedFrames{0};
    Picture m_lastCounted;
    uint64_t m_spanSeq = 0;
    int m_spanPhase = 0;
    int m_spanLength = 1;
    float m_flowT0 = 0.0f;
    uint64_t m_flowSeq = 0;
    double m_lastPresentTime = 0.0;
    std::atomic<double> m_jitterMs{0.0};
    std::atomic<double> m_measuredFps{0.0};
    int m_fpsWindowFrames = 0;
    double m_fpsWindowStart = 0.0;
    double m_fpsEma = 0.0;
};

// When libmpv's display-synchronised mode (its frame blending) may run. That mode times
// every frame by the loop's swaps and makes every refresh a new picture through the
// presenter, so a loop that misses the refresh would slow the clip down and lose source
// frames; outside it the media clock (audio, else the system clock) leads and late frames
// are dropped. The rule, on the swap times of a playing loop and the measured costs:
// - enter only while a refresh with blending is affordable: the presenter's pass (its GPU
//   time on this window) plus one libmpv draw fit within kBlendBudgetShare of a refresh,
//   both measured at least kMinCostSamples times;
// - and once every swap for kFirstEnterSec (first time) kept within kKeptSwapFactor
//   periods, and all of them within kSlowClockFactor on average; after a leave, the next entry
//   waits for a streak twice as long as the one before (kFirstRetrySec up to kMaxRetrySec), back to
//   kFirstRetrySec after a stay of kSettledStaySec;
// - leave after kSlowSwapsToLeave swaps in a row that each took at least kSlowSwapFactor
//   refresh periods, after kSlowSwapsToLeave libmpv draws in a row of that length (a
//   render thread keeps the loop's refresh however long it draws), once the costs no
//   longer fit within kOverBudgetShare of a refresh, or once the swaps, smoothed over
//   kSwapRateWeight each, come more than kSlowClockFactor periods apart: the mode counts
//   refreshes as its clock, so the clip would play that much slower.
// Costs are smoothed (kCostWeight per sample), each sample capped at kCostCapPeriods so
// that one stall does not decide alone. Swaps are timed on the injected clock (monotonic
// seconds). Not thread-safe.
class DisplaySyncRule {
public:
    static constexpr double kSlowSwapFactor = 1.5;
    static constexpr int kSlowSwapsToLeave = 2;
    static constexpr double kKeptSwapFactor = 1.25;
    static constexpr double kFirstEnterSec = 0.5;
    static constexpr double kFirstRetrySec = 2.0;
    static constexpr double kMaxRetrySec = 64.0;
    static constexpr double kSettledStaySec = 30.0;
    // A blended refresh also converts each new source frame once more, and the interface,
    // subtitles and decoder need their share of the refresh too.
    static constexpr double kBlendBudgetShare = 0.7;
    static constexpr double kOverBudgetShare = 1.0;
    static constexpr int kMinCostSamples = 8;
    static constexpr double kCostWeight = 0.2;
    static constexpr double kCostCapPeriods = 2.0;
    static constexpr double kSlowClockFactor = 1.03;
    static constexpr double kSwapRateWeight = 0.02;

    explicit DisplaySyncRule(std::function<double()> clock);

    // False: never enter (no frame blending wanted, or swaps that cannot be reported
    // truthfully); leaves at once.
    void setAllowed(bool allowed);
    bool allowed() const { return m_allowed; }
    // A swap of the playing loop just returned. True when active() changed.
    bool onSwap(double refreshHz);
    // libmpv drew one frame in `seconds`. True when active() changed.
    bool onRender(double seconds, double refreshHz);
    // The presenter's pass (picture and interface) took `seconds` on the GPU. True when
    // active() changed.
    bool onPresenterCost(double seconds, double refreshHz);
    // Pause, seek, stop or a hidden window: the next swap starts a new interval.
    void interrupt();
    bool active() const { return m_active; }
    int leaves() const { return m_leaves; }
    // The streak the next entry waits for (seconds).
    double enterStreakSec() const { return m_enterStreakSec; }
    // The smoothed cost of a refresh with blending (a presenter pass plus a libmpv draw),
    // seconds; -1 until both were measured kMinCostSamples times.
    double refreshCostSec() const;
    double presenterCostSec() const { return m_presenterCost; }
    double renderCostSec() const { return m_renderCost; }
    // A refresh with blending fits within kBlendBudgetShare of one at `refreshHz`.
    bool affordable(double refreshHz) const;

private:
    std::function<double()> m_clock;
    bool m_allowed = true;
    bool m_active = false;
    double m_lastSwap = 0.0;
    double m_streakStart = 0.0;  // first swap of the current run of kept swaps; 0 = none
    int m_streakSwaps = 0;       // swaps since it
    int m_slowInRow = 0;
    int m_slowRendersInRow = 0;
    double m_enteredAt = 0.0;
    int m_leaves = 0;
    double m_enterStreakSec = kFirstEnterSec;
    double m_presenterCost = 0.0;
    double m_renderCost = 0.0;
    int m_presenterSamples = 0;
    int m_renderSamples = 0;
    double m_swapInterval = 0.0;  // smoothed, while in the mode

    void leave(double now);
    // In the mode, costs that no longer fit leave it. True when it left.
    bool leaveWhenOverBudget(double refreshHz);
};
