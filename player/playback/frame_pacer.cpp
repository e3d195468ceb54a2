/*
 * Chooses, for each presented tick, whether to show the latest decoded frame, the previous one, an
 * interpolated picture between them, or to hold. It keeps drop, jitter and shown-rate figures in
 * atomics along the way. pick walks each source frame through a span of output ticks sized by the
 * ratio of output rate to effective source rate, reusing computed motion flow where the quality
 * setting allows. DisplaySyncRule separately decides, from swap intervals and smoothed render and
 * presenter costs, when a mode whose per-refresh cost must fit the period is entered or left,
 * backing off after quick exits.
 */
#include "playback/frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <utility>

FramePacer::FramePacer(std::function<double()> clock) : m_clock(std::move(clock)) {}

PickResult FramePacer::pick(const PickInput& in, const InterpolateFn& interpolate) {
    PickResult result;
    // Inputs are clamped before use. For example, 24 fps at speed 1 with motionRate 60 on a 60 Hz
    // display gives out 60 and ratio 2.5. A motionRate below the effective rate leaves out at the
    // source rate, so the ratio is 1.
    const double speed = std::clamp(in.speed, 0.25, 4.0);
    const double source = in.sourceFps;
    const double effective = std::clamp(source * speed, 0.5, 240.0);
    const double display = std::clamp(in.displayHz, 30.0, 360.0);
    const double out = std::min(std::max(in.motionRate, effective), display);
    const double ratio = out / effective;
    const uint64_t s = in.latestSeq;
    // Gaps in the sequence count as dropped frames, but only after a first sequence was seen and
    // only while playing; 10 then 13 adds 2.
    if (s > m_dropSeq) {
        if (m_dropSeq > 0 && in.playing)
            m_droppedFrames.fetch_add(s - m_dropSeq - 1);
        m_dropSeq = s;
    }

    const bool interpolating = in.playing && in.motionTarget != 0 && ratio >= 1.15 &&
                               in.engineReady && in.outputAvailable && in.previousDistinct;
    // Without interpolation every tick shows the latest frame, and the span, pacing and jitter
    // state start over, so a later interpolation run begins at phase 0.
    if (!interpolating) {
        result.choice = PickChoice::Latest;
        m_spanSeq = s;
        m_spanPhase = 0;
        m_spanLength = 1;
        m_lastPresentTime = 0.0;
        m_jitterMs.store(0.0);
        countShown({s, 0}, m_clock());
        return result;
    }

    const double now = m_clock();
    const double outInterval = 1.0 / out;
    const double vsync = 1.0 / display;

    // When the output rate is below the display rate, ticks too early for the next output frame
    // hold the current picture; out 48 on 144 Hz holds until about 20.8 − 0.4 × 6.9 ≈ 18.1 ms
    // after the last present.
    if (out < display - 1.0 && m_lastPresentTime > 0.0 && in.haveLastFrame &&
        now - m_lastPresentTime < outInterval - 0.4 * vsync) {
        result.choice = PickChoice::Hold;
        return result;
    }

    // A new source frame starts a span of round(ratio) ticks, and each further pick of the same
    // frame advances the phase. With ratio 2.5, lround gives 3, so t runs 0, 1/3, 2/3.
    if (s != m_spanSeq) {
        m_spanSeq = s;
        m_spanLength = std::max(1, static_cast<int>(std::lround(ratio)));
        m_spanPhase = 0;
    } else {
        m_spanPhase += 1;
    }

    result.span = m_spanLength;
    result.interval = outInterval;
    Picture shown{s, 0};
    // Past the span's end, while the next source frame has not come, the latest frame is shown; t
    // near 0 shows the previous frame and t near 1 the latest, without interpolating.
    if (m_spanPhase >= m_spanLength) {
        result.choice = PickChoice::Latest;
        result.t = 1.0;
    } else {
        const double t = static_cast<double>(m_spanPhase) / m_spanLength;
        result.t = t;
        if (t <= 0.02) {
            result.choice = PickChoice::Previous;
            shown = {in.previousSeq, 0};
        } else if (t >= 0.98) {
            result.choice = PickChoice::Latest;
        } else {
            // Flow made for an older source frame is forgotten, so it is never reused for this
            // one.
            if (m_flowSeq != s) {
                m_flowSeq = 0;
                m_flowT0 = 0.0f;
            }
            const float tf = static_cast<float>(t);
            const float t0 = m_flowT0;
            bool reuse = false;
            // Flow reuse: below speed 0.95, only when t is within 0.06 of the t the flow was made
            // at; at quality 2, for the whole source frame; at quality 1, only within the same
            // half of the span; any other quality always recomputes.
            if (speed < 0.95) {
                reuse = m_flowSeq == s && t0 > 0.0f && std::fabs(tf - t0) <= 0.06f;
            } else if (in.motionQuality == 2) {
                reuse = m_flowSeq == s && t0 > 0.0f;
            } else if (in.motionQuality == 1) {
                reuse = m_flowSeq == s && t0 > 0.0f && ((tf <= 0.5f) == (t0 <= 0.5f));
            }
            const InterpolateResult ran =
                interpolate ? interpolate(tf, t0, reuse) : InterpolateResult::Failed;
            // RingChanged returns None without touching the pacing statistics or the shown-frame
            // count.
            if (ran == InterpolateResult::RingChanged) {
                result.choice = PickChoice::None;
                return result;
            }
            if (ran == InterpolateResult::Ok) {
                // Only freshly computed flow records its t, so later reuse checks compare against
                // the t the flow was actually made at.
                if (!reuse) {
                    m_flowSeq = s;
                    m_flowT0 = tf;
                }
                result.choice = PickChoice::Interpolated;
                result.reusedFlow = reuse;
                shown = {s, m_spanPhase};
            } else {
                // The previous frame again: a tick of the cadence.
                result.choice = PickChoice::Previous;
                shown = {in.previousSeq, 0};
            }
        }
    }
    updatePacingStats(outInterval, now, vsync);
    countShown(shown, now);
    return result;
}

void FramePacer::updatePacingStats(double outInterval, double now, double vsync) {
    if (m_lastPresentTime <= 0.0) {
        m_lastPresentTime = now;
    } else {
        const double expected = m_lastPresentTime + outInterval;
        const double dev = std::fabs(now - expected);
        // Deviations beyond 1.5 intervals, such as stalls, are left out of the jitter average; the
        // first sample seeds it.
        if (dev <= 1.5 * outInterval) {
            const double current = m_jitterMs.load();
            m_jitterMs.store(current <= 0.001 ? dev * 1000.0
                                              : 0.85 * current + 0.15 * dev * 1000.0);
        }
        // A present within 0.65 vsync of schedule snaps to the expected time, or to now when
        // earlier, so small lateness does not pile up in the schedule.
        m_lastPresentTime = dev <= 0.65 * vsync ? std::min(expected, now) : now;
    }
}

void FramePacer::countShown(Picture picture, double now) {
    // Only a change of picture counts as a shown frame, so repeats of the same frame or phase do
    // not raise the measured rate.
    if (picture == m_lastCounted)
        return;
    m_lastCounted = picture;
    measureDisplayedFps(now);
}

void FramePacer::measureDisplayedFps(double now) {
    // The first call only opens the measurement window.
    if (m_fpsWindowStart <= 0.0) {
        m_fpsWindowStart = now;
        m_fpsWindowFrames = 0;
        return;
    }
    m_fpsWindowFrames += 1;
    // The rate is sampled over windows of at least 0.25 s and smoothed; a result within 0.25 of a
    // whole number is reported as that number, e.g. 23.9 as 24.
    if (now - m_fpsWindowStart < 0.25)
        return;
    const double rate = m_fpsWindowFrames / (now - m_fpsWindowStart);
    m_fpsWindowStart = now;
    m_fpsWindowFrames = 0;
    m_fpsEma = m_fpsEma <= 1.0 ? rate : 0.85 * m_fpsEma + 0.15 * rate;
    const double r = std::round(m_fpsEma);
    m_measuredFps.store(r >= 1.0 && std::fabs(m_fpsEma - r) <= 0.25 ? r : m_fpsEma);
}

// Unlike ringReset, this also clears the drop and rate counters and opens a new rate window at the
// current time.
void FramePacer::reset() {
    ringReset();
    m_spanLength = 1;
    m_fpsWindowFrames = 0;
    m_fpsEma = 0.0;
    m_fpsWindowStart = m_clock();
    m_dropSeq = 0;
    m_droppedFrames.store(0);
}

void FramePacer::ringReset() {
    m_spanSeq = 0;
    m_spanPhase = 0;
    m_flowT0 = 0.0f;
    m_flowSeq = 0;
    m_lastPresentTime = 0.0;
    m_jitterMs.store(0.0);
}

DisplaySyncRule::DisplaySyncRule(std::function<double()> clock) : m_clock(std::move(clock)) {}

// Forbidding the mode ends it at once, without the back-off that leave applies.
void DisplaySyncRule::setAllowed(bool allowed) {
    m_allowed = allowed;
    if (!allowed)
        m_active = false;
}

// With no last swap, the next onSwap measures no interval, so a pause can neither count as a slow
// swap nor extend a streak.
void DisplaySyncRule::interrupt() {
    m_lastSwap = 0.0;
    m_streakStart = 0.0;
    m_slowInRow = 0;
}

namespace {

double periodOf(double refreshHz) {
    return 1.0 / std::clamp(refreshHz, 1.0, 1000.0);
}

// Each sample is capped at kCostCapPeriods refresh periods; the first seeds the average, and later
// ones move it by kCostWeight. The sample count stops at kMinCostSamples and only tells when the
// average is ready.
void addCost(double& cost, int& samples, double seconds, double refreshHz) {
    const double sample =
        std::clamp(seconds, 0.0, DisplaySyncRule::kCostCapPeriods * periodOf(refreshHz));
    cost = samples == 0 ? sample : cost + DisplaySyncRule::kCostWeight * (sample - cost);
    samples = std::min(samples + 1, DisplaySyncRule::kMinCostSamples);
}

}  // namespace

// Returns -1 until both costs have enough samples, which keeps affordable false and
// leaveWhenOverBudget from acting.
double DisplaySyncRule::refreshCostSec() const {
    if (m_presenterSamples < kMinCostSamples || m_renderSamples < kMinCostSamples)
        return -1.0;
    return m_presenterCost + m_renderCost;
}

bool DisplaySyncRule::affordable(double refreshHz) const {
    const double cost = refreshCostSec();
    return cost >= 0.0 && cost <= kBlendBudgetShare * periodOf(refreshHz);
}

bool DisplaySyncRule::leaveWhenOverBudget(double refreshHz) {
    const double cost = refreshCostSec();
    if (!m_active || cost < 0.0 || cost <= kOverBudgetShare * periodOf(refreshHz))
        return false;
    leave(m_clock());
    return true;
}

bool DisplaySyncRule::onPresenterCost(double seconds, double refreshHz) {
    if (!(seconds >= 0.0))
        return false;
    addCost(m_presenterCost, m_presenterSamples, seconds, refreshHz);
    return m_allowed && leaveWhenOverBudget(refreshHz);
}

// Returns true when the mode was entered or left. Every call records its time, even while the mode
// is not allowed, so the first allowed swap already has an interval.
bool DisplaySyncRule::onSwap(double refreshHz) {
    const double now = m_clock();
    const double last = m_lastSwap;
    m_lastSwap = now;
    if (!m_allowed || last <= 0.0 || now <= last)
        return false;
    const double period = periodOf(refreshHz);
    const double interval = now - last;
    // While active, the mode is left after kSlowSwapsToLeave slow swaps in a row, or when the
    // smoothed interval exceeds kSlowClockFactor periods.
    if (m_active) {
        m_slowInRow = interval >= kSlowSwapFactor * period ? m_slowInRow + 1 : 0;
        m_swapInterval +=
            kSwapRateWeight * (std::min(interval, kCostCapPeriods * period) - m_swapInterval);
        if (m_slowInRow < kSlowSwapsToLeave && m_swapInterval <= kSlowClockFactor * period)
            return false;
        leave(now);
        return true;
    }
    // A refresh that would not fit breaks the streak: the mode is never tried on it.
    if (interval > kKeptSwapFactor * period || !affordable(refreshHz)) {
        m_streakStart = 0.0;
        return false;
    }
    // A streak starts at the previous swap, so its first interval already counts toward its
    // length.
    if (m_streakStart <= 0.0) {
        m_streakStart = last;
        m_streakSwaps = 0;
    }
    m_streakSwaps += 1;
    // The streak keeps the refresh on average too, or the mode's clock would run slow.
    if (now - m_streakStart < m_enterStreakSec ||
        now - m_streakStart > kSlowClockFactor * period * m_streakSwaps)
        return false;
    m_active = true;
    m_enteredAt = now;
    m_swapInterval = period;
    m_slowInRow = 0;
    m_slowRendersInRow = 0;
    return true;
}

// Returns true only when this render ended the mode.
bool DisplaySyncRule::onRender(double seconds, double refreshHz) {
    if (!(seconds >= 0.0))
        return false;
    addCost(m_renderCost, m_renderSamples, seconds, refreshHz);
    if (!m_allowed)
        return false;
    const double period = periodOf(refreshHz);
    // A render that fits the refresh resets the slow run, but the mode may still end when the
    // combined cost is over budget.
    if (seconds < kSlowSwapFactor * period) {
        m_slowRendersInRow = 0;
        return leaveWhenOverBudget(refreshHz);
    }
    if (!m_active) {
        m_streakStart = 0.0;  // frames alone cost more than a refresh: a blend each would too
        return false;
    }
    if (++m_slowRendersInRow < kSlowSwapsToLeave)
        return false;
    leave(m_clock());
    return true;
}

void DisplaySyncRule::leave(double now) {
    // Quick exits back off: the streak needed to re-enter doubles from kFirstRetrySec up to
    // kMaxRetrySec (F, 2F, 4F…). A stay of kSettledStaySec, or the first exit, resets it to
    // kFirstRetrySec.
    const bool settled = now - m_enteredAt >= kSettledStaySec;
    m_enterStreakSec =
        settled || m_leaves == 0
            ? kFirstRetrySec
            : std::min(kMaxRetrySec, std::max(kFirstRetrySec, 2.0 * m_enterStreakSec));
    m_active = false;
    m_leaves += 1;
    m_slowInRow = 0;
    m_slowRendersInRow = 0;
    m_streakStart = 0.0;
}
