/*
 * Runs interpolation for one frame pair at a time on a dedicated thread. The picking thread fills
 * staging(), asks wantsPair whether feeding a pair is worthwhile, and calls submit. submit swaps
 * the frames into m_job, picks the run index and wakes loop. loop makes the network frame first,
 * then the warps, each through make. make publishes a frame by setting its readyAt under the
 * mutex, and result() hands out only frames whose readyAt is set. While m_busy is set, only the
 * worker touches m_job's frames and outputs.
 */
#include "motion/interpolation_worker.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/compute.h"

namespace motion {

// The engine is captured by reference, so it must outlive the returned calls and any worker that
// holds them.
PairCalls engineCalls(MotionEngine& engine) {
    PairCalls calls;
    calls.run = [&engine](const FrameView& a, const FrameView& b, const FrameTarget& out, float t) {
        return engine.interpolate(a, b, out, t, 0.3f);
    };
    calls.reuse = [&engine](const FrameView& a, const FrameView& b, const FrameTarget& out, float t,
                            float t0) { return engine.interpolateReusingFlow(a, b, out, t, t0); };
    return calls;
}

// Example: n = 4 gives 0.25, 0.5 and 0.75. With n = 60, 1/60 and 59/60 fall outside the band and
// are dropped. n = 1 gives an empty list.
std::vector<float> spanTimes(int n) {
    std::vector<float> ts;
    for (int k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        if (t > 0.02 && t < 0.98)
            ts.push_back(static_cast<float>(t));
    }
    return ts;
}

InterpolationWorker::InterpolationWorker(PairCalls calls, std::function<double()> clock)
    : m_calls(std::move(calls)), m_clock(std::move(clock)) {
    m_thread = std::thread(&InterpolationWorker::loop, this);
}

InterpolationWorker::~InterpolationWorker() {
    stop();
}

// m_quit is set under the lock so loop's wait predicate sees it. loop checks it only between
// frames, so a running engine call finishes before join returns.
void InterpolationWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool InterpolationWorker::wantsPair(double lastDue) {
    std::lock_guard lock(m_mutex);
    if (m_busy || m_quit)
        return false;
    const double now = m_clock();
    // Feed when there is no measurement yet, or when the last run time still fits before the last
    // frame's due time.
    if (m_runSeconds <= 0.0 || now + m_runSeconds <= lastDue)
        return true;
    // Example: run time 0.05 s, now 10.0 and lastDue 10.04 miss the due time by 0.01. If the last
    // feed was at 7.5, the 2.5 s gap exceeds max(2, 0.4), so the pair is fed as a probe.
    if (m_lastFeed < 0.0 || now - m_lastFeed >= std::max(kProbeSeconds, kProbeRuns * m_runSeconds))
        return true;
    m_onPace = false;
    ++m_counts.skipped;
    return false;
}

bool InterpolationWorker::submit(PairRequest request) {
    // due must match ts one for one. pairId 0 is refused because result() never matches it.
    if (request.ts.empty() || request.due.size() != request.ts.size() || request.pairId == 0)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_busy || m_quit)
            return false;
        // After the swap, staging holds the previous pair's frame buffers, and the picking thread
        // overwrites them.
        std::swap(m_job.frames, m_staging);
        m_job.request = std::move(request);
        const size_t n = m_job.request.ts.size();
        m_job.outputs.resize(n);
        m_job.readyAt.assign(n, -1.0);
        m_job.reused.assign(n, false);
        // The run goes to the t nearest the middle: its flows serve both ends best.
        size_t best = 0;
        // A tie keeps the earlier index. ts {0.25, 0.75} runs at index 0, and {0.25, 0.5, 0.75}
        // runs at index 1.
        for (size_t i = 1; i < n; ++i)
            if (std::fabs(m_job.request.ts[i] - 0.5f) < std::fabs(m_job.request.ts[best] - 0.5f))
                best = i;
        m_job.runIndex = best;
        m_busy = true;
        // The probe interval in wantsPair is measured from this time.
        m_lastFeed = m_clock();
        ++m_counts.pairs;
    }
    m_cv.notify_all();
    return true;
}

bool InterpolationWorker::make(Job& job, size_t index) {
    const PairFrames& f = job.frames;
    const size_t texels = static_cast<size_t>(f.width) * f.height * 4;
    std::vector<uint16_t>& out = job.outputs[index];
    out.resize(texels);
    const FrameView prev{f.prev.data(), f.width, f.height, f.prevIdentity, f.prevGeneration};
    const FrameView next{f.next.data(), f.width, f.height, f.nextIdentity, f.nextGeneration};
    // Identities of their own: the engine refuses an output named like an input.
    const FrameTarget target{out.data(), f.width, f.height,
                             (uint64_t{1} << 62) + static_cast<uint64_t>(index)};
    const float t = job.request.ts[index];
    // The run writes its own t; every other t warps the run's flows.
    const bool reuse = index != job.runIndex;
    bool ok = false;
    // Frames shorter than width x height x 4 never reach the engine, and that frame stays
    // unwritten.
    if (f.prev.size() >= texels && f.next.size() >= texels)
        ok = reuse ? m_calls.reuse(prev, next, target, t, job.request.ts[job.runIndex])
                   : m_calls.run(prev, next, target, t);
    // Held until return, so readyAt and the counts change only under the mutex that result() and
    // counts() take.
    std::lock_guard lock(m_mutex);
    if (!ok)
        return false;
    const double now = m_clock();
    job.readyAt[index] = now;
    job.reused[index] = reuse;
    if (reuse)
        ++m_counts.warps;
    else
        ++m_counts.networkRuns;
    if (now <= job.request.due[index])
        ++m_counts.inTime;
    else
        ++m_counts.late;
    return true;
}

void InterpolationWorker::loop() {
    pthread_setname_np(pthread_self(), "motion/pairs");
    // The network's own threads start from here and inherit the lowered priority.
    platform::compute::lowerThisThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_quit || m_busy; });
        if (m_quit)
            return;
        Job& job = m_job;
        const size_t n = job.request.ts.size();
        // The engine calls run without the lock. m_job stays stable because submit refuses new
        // pairs while m_busy is set.
        lock.unlock();
        const double start = m_clock();
        const bool ran = make(job, job.runIndex);
        const double runSeconds = m_clock() - start;
        // A failed network run leaves no flows to warp from, so the pair ends with no frames.
        if (ran) {
            // The others from the run's flows, in display order.
            for (size_t i = 0; i < n; ++i) {
                if (i == job.runIndex)
                    continue;
                {
                    std::lock_guard check(m_mutex);
                    if (m_quit)
                        break;
                }
                make(job, i);
            }
        }
        lock.lock();
        if (ran)
            m_runSeconds = runSeconds;
        bool anyInTime = false;
        for (size_t i = 0; i < n; ++i)
            anyInTime =
                anyInTime || (job.readyAt[i] >= 0.0 && job.readyAt[i] <= job.request.due[i]);
        // One frame in time is enough for the pair to count as on pace.
        m_onPace = anyInTime;
        m_busy = false;
    }
}

const uint16_t* InterpolationWorker::result(uint64_t pairId, float t, bool* reusedFlow,
                                            float* runT) const {
    std::lock_guard lock(m_mutex);
    if (pairId == 0 || m_job.request.pairId != pairId)
        return nullptr;
    for (size_t i = 0; i < m_job.request.ts.size(); ++i) {
        // t is matched within 1e-4, and unwritten frames are skipped.
        if (std::fabs(m_job.request.ts[i] - t) > 1e-4f || m_job.readyAt[i] < 0.0)
            continue;
        if (reusedFlow)
            *reusedFlow = m_job.reused[i];
        if (runT)
            *runT = m_job.request.ts[m_job.runIndex];
        return m_job.outputs[i].data();
    }
    return nullptr;
}

bool InterpolationWorker::onPace() const {
    std::lock_guard lock(m_mutex);
    return m_onPace;
}

bool InterpolationWorker::idle() const {
    std::lock_guard lock(m_mutex);
    return !m_busy;
}

WorkerCounts InterpolationWorker::counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

double InterpolationWorker::runSeconds() const {
    std::lock_guard lock(m_mutex);
    return m_runSeconds;
}

}  // namespace motion
