// MpvBackend: frame picking and pacing at each vsync, the pairs handed to the motion
// engine's thread, the read-back of ring frames for it and the upload of its frames.

#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/debug_log.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/gl.h"
#include "platform/text.h"
#include "playback/mpv_backend.h"
#include "playback/mpv_backend_detail.h"
#include "playback/presenter.h"

using namespace mpv_backend_detail;

// --- frame picking

bool MpvBackend::pickFrame(double displayHz, VideoFrame& frame, VideoFrame& compareSource) {
    if (!m_hasMedia.load())
        return false;
    const Settings& settings = Settings::instance();
    PickInput in;
    in.playing = m_playing.load();
    in.motionTarget = static_cast<int>(settings.motionTarget);
    in.motionQuality = static_cast<int>(settings.motionQuality);
    in.speed = playbackSpeedFactor(settings.speedIndex);
    in.sourceFps = sourceFps();
    in.displayHz = displayHz;
    // The display rate is held within 30 to 360 Hz before the motion output rate is derived from
    // it.
    in.motionRate =
        motionOutputRate(settings.motionTarget, in.sourceFps, std::clamp(displayHz, 30.0, 360.0));
    if (m_engineInitialised && m_motionEngine) {
        // The ring size is copied under the lock and the lock is released, so isReadyFor and the
        // GL work in ensureAiOutputs run without holding it.
        int ringW = 0, ringH = 0;
        {
            std::lock_guard lock(m_ringMutex);
            ringW = m_ringWidth;
            ringH = m_ringHeight;
        }
        in.engineReady = ringW > 0 && ringH > 0 && m_motionEngine->isReadyFor(ringW, ringH);
        in.outputAvailable = in.engineReady && ensureAiOutputs(ringW, ringH);
    }

    // This records whether any fence was created during this pick; it decides the glFlush calls
    // below.
    bool fenced = false;
    std::unique_lock lock(m_ringMutex);
    m_pickCount.fetch_add(1);
    // A missing or empty latest slot ends the pick before the pacer is asked.
    if (m_latestSlot < 0 || m_latestSlot >= kRingSlots ||
        m_history[static_cast<size_t>(m_latestSlot)].texture == 0)
        return false;
    auto frameOf = [this](int index) {
        const HistorySlot& slot = m_history[static_cast<size_t>(index)];
        return VideoFrame{slot.texture, index, slot.generation, m_ringWidth, m_ringHeight};
    };
    const VideoFrame latest = frameOf(m_latestSlot);
    // With no usable previous slot, the previous frame falls back to the latest one, so
    // previousDistinct is false.
    VideoFrame previous = latest;
    if (m_previousSlot >= 0 && m_previousSlot < kRingSlots &&
        m_history[static_cast<size_t>(m_previousSlot)].texture != 0)
        previous = frameOf(m_previousSlot);
    in.latestSeq = m_history[static_cast<size_t>(m_latestSlot)].seq;
    // The picked sequence is recorded so that waitForNewFrame() can wake only on frames published
    // after this pick.
    m_pickedSeq = in.latestSeq;
    in.previousDistinct = previous.texture != latest.texture;
    in.haveLastFrame = static_cast<bool>(m_lastFrame);
    // The ring may have been re-created since the outputs were sized.
    if (m_ringWidth != m_aiOutputWidth || m_ringHeight != m_aiOutputHeight)
        in.outputAvailable = false;

    VideoFrame output;
    const uint64_t generation = m_ringGeneration.load();
    const uint64_t seq = in.latestSeq;
    struct Job {
        MpvBackend* self;
        std::unique_lock<std::mutex>& lock;
        uint64_t generation, seq;
        const VideoFrame& latest;
        VideoFrame& output;
    } job{this, lock, generation, seq, latest, output};
    // One pointer fits the function object's own storage: no allocation per pick.
    const InterpolateFn interpolate = [&job](float t, float, bool) {
        return job.self->interpolateFrame(job.lock, job.generation, job.seq, job.latest, t,
                                          job.output);
    };
    // These are cleared before each pick, because only a pick that runs interpolateFrame() fills
    // them.
    m_lastReused = false;
    m_lastRunT = 0.0f;
    const PickResult result = m_pacer.pick(in, interpolate);
    m_lastPick = {result.choice, result.t, result.span, m_lastReused, m_lastRunT, previous, latest};
    VideoFrame shown, compare;
    switch (result.choice) {
        case PickChoice::None:
            return false;
        case PickChoice::Hold:
            shown = m_lastFrame;
            // Hold repeats the last shown frame and compares it against the last original where
            // one exists, otherwise against the previous frame.
            compare = m_lastOriginal ? m_lastOriginal : previous;
            break;
        case PickChoice::Previous:
            shown = compare = previous;
            break;
        case PickChoice::Interpolated:
            shown = output;
            compare = previous;
            ++m_framesMade;
            m_flowReuses += m_lastReused;
            break;
        case PickChoice::Latest:
            shown = compare = latest;
            break;
    }
    // The first tick of a new span shows the previous frame: the moment to hand the new
    // pair to the engine, so that its frames can be ready for the ticks that follow.
    const bool newPair = m_pairWorker && result.choice == PickChoice::Previous &&
                         result.span >= 2 && result.t == 0.0 && seq != m_fedSeq &&
                         in.outputAvailable;
    // When a pair is fed, the latest frame is kept pinned in place of the compare frame. The shown
    // frame is already the previous one, so both frames of the pair stay unwritten while they are
    // read back.
    fenceUnpinned(shown.slot, newPair ? latest.slot : compare.slot, fenced);
    setPins(shown.slot, newPair ? latest.slot : compare.slot);
    m_lastFrame = shown;
    m_lastOriginal = compare;
    if (newPair) {
        m_fedSeq = seq;
        // The flush is done before feedPair() releases the ring lock, so the new fences reach the
        // GPU first. Clearing the flag keeps the flush after the unlock from repeating it.
        if (fenced)
            glFlush();
        fenced = false;
        feedPair(lock, generation, seq, previous, latest, result.span, result.interval);
    }
    lock.unlock();
    if (fenced)
        glFlush();
    frame = shown;
    compareSource = compare;
    return true;
}

bool MpvBackend::waitForNewFrame(double seconds) {
    // The wait lasts at most 1 s; a request for 5 s waits 1 s. The result is the wake condition,
    // which is true for quit or a new frame and false on timeout.
    const auto limit = std::chrono::duration<double>(std::clamp(seconds, 0.0, 1.0));
    if (m_options.renderOnFrameLoop) {
        std::unique_lock lock(m_renderMutex);
        return m_renderCv.wait_for(lock, limit,
                                   [this] { return m_quit.load() || m_frameAvailable.load(); });
    }
    std::unique_lock lock(m_ringMutex);
    return m_publishedCv.wait_for(lock, limit,
                                  [this] { return m_quit.load() || m_frameSeq > m_pickedSeq; });
}

void MpvBackend::fenceUnpinned(int keepA, int keepB, bool& fenced) {
    // Slots the window stops reading get a fence after its earlier draws, so the render
    // thread does not overwrite them while those draws are still pending. One context
    // orders its own draws.
    if (m_options.renderOnFrameLoop)
        return;
    // Each slot pinned before this tick that is not kept gets a fresh fence, and its older fence
    // is deleted first, so a slot holds one fence at a time.
    for (const int old : m_pinnedSlots) {
        if (old < 0 || old >= kRingSlots || old == keepA || old == keepB)
            continue;
        HistorySlot& slot = m_history[static_cast<size_t>(old)];
        deleteFence(slot.readFence);
        slot.readFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        fenced = true;
    }
}

InterpolateResult MpvBackend::interpolateFrame(std::unique_lock<std::mutex>& ringLock,
                                               uint64_t generation, uint64_t seq,
                                               const VideoFrame& latest, float t,
                                               VideoFrame& output) {
    const uint16_t* texels =
        m_pairWorker ? m_pairWorker->result(seq, t, &m_lastReused, &m_lastRunT) : nullptr;
    if (!texels || latest.width != m_aiOutputWidth || latest.height != m_aiOutputHeight)
        return InterpolateResult::Failed;
    const int index = m_aiOutputIndex;
    const int width = latest.width, height = latest.height;
    // The upload touches only the window's own texture: the ring may move meanwhile.
    ringLock.unlock();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, m_aiOutputs[static_cast<size_t>(index)]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_HALF_FLOAT, texels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    // Slot -1 lies outside the ring, so fencing and pinning pass over it. The index then swaps
    // between the two outputs, so the next upload goes to the other texture.
    output = {m_aiOutputs[static_cast<size_t>(index)], -1, ++m_aiOutputWrites, width, height};
    m_aiOutputIndex = 1 - index;
    ringLock.lock();
    // If the ring changed during the upload, RingChanged is returned even though the output has
    // already been filled.
    if (m_ringGeneration.load() != generation)
        return InterpolateResult::RingChanged;
    return InterpolateResult::Ok;
}

void MpvBackend::feedPair(std::unique_lock<std::mutex>& ringLock, uint64_t generation, uint64_t seq,
                          const VideoFrame& previous, const VideoFrame& latest, int span,
                          double interval) {
    std::vector<float> ts = motion::spanTimes(span);
    if (ts.empty())
        return;
    const double now = monotonicSeconds();
    // Each t is k / span: frame k of the span is shown k vsyncs from now.
    std::vector<double> due;
    due.reserve(ts.size());
    for (const float t : ts)
        due.push_back(now + static_cast<double>(std::lround(t * span)) * interval);
    if (!m_pairWorker->wantsPair(due.back()))
        return;
    // Both frames are pinned by the caller: the render thread writes neither meanwhile.
    ringLock.unlock();
    bool ringChanged = false;
    {
        std::lock_guard presenterLock(m_presenter->mutex());
        // The generation is compared under the presenter mutex, so the ring cannot be re-created
        // between this check and the read-backs.
        ringChanged = m_ringGeneration.load() != generation;
    }
    if (!ringChanged && readBackSlot(previous) && readBackSlot(latest)) {
        motion::PairFrames& frames = m_pairWorker->staging();
        const SlotCopy& a = m_slotCopies[static_cast<size_t>(previous.slot)];
        const SlotCopy& b = m_slotCopies[static_cast<size_t>(latest.slot)];
        frames.prev.assign(a.texels.begin(), a.texels.end());
        frames.next.assign(b.texels.begin(), b.texels.end());
        frames.width = latest.width;
        frames.height = latest.height;
        // Slot numbers name the frames for the engine; their generations tell a rewrite.
        frames.prevIdentity = static_cast<uint64_t>(previous.slot) + 1;
        frames.prevGeneration = previous.generation;
        frames.nextIdentity = static_cast<uint64_t>(latest.slot) + 1;
        frames.nextGeneration = latest.generation;
        m_pairWorker->submit({seq, std::move(ts), std::move(due)});
    }
    // The ring lock is taken again on every path after the unlock, as interpolateFrame() also
    // does.
    ringLock.lock();
}

bool MpvBackend::readBackSlot(const VideoFrame& frame) {
    if (frame.slot < 0 || frame.slot >= kRingSlots || !frame.texture)
        return false;
    SlotCopy& copy = m_slotCopies[static_cast<size_t>(frame.slot)];
    // A copy with the same generation and size is reused without touching the GPU.
    if (copy.generation == frame.generation && copy.width == frame.width &&
        copy.height == frame.height)
        return true;
    // The cache is marked invalid before reading, so a failed read does not leave an older copy
    // counted as current. There are four values per pixel; 1920×1080 needs 8,294,400 of them.
    copy.generation = 0;
    copy.texels.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    // Earlier GL errors are drained, so the check after the read reports only this read.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint bound = 0, packAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Packing with an alignment of 1 lets any width be read with no row padding. The old alignment
    // and binding are then restored.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_HALF_FLOAT, copy.texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (glGetError() != GL_NO_ERROR)
        return false;
    copy.generation = frame.generation;
    copy.width = frame.width;
    copy.height = frame.height;
    ++m_slotReadbacks;
    return true;
}

bool MpvBackend::ensureAiOutputs(int width, int height) {
    // Both textures are reused only when both exist and have the requested size. Otherwise both
    // are made again and the write index starts at 0.
    if (m_aiOutputs[0] && m_aiOutputs[1] && width == m_aiOutputWidth && height == m_aiOutputHeight)
        return true;
    deleteAiOutputs();
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(2, m_aiOutputs.data());
    for (const unsigned texture : m_aiOutputs) {
        glBindTexture(GL_TEXTURE_2D, texture);
        defineFrameTexture(width, height);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    // If either texture fails, both are deleted and false is returned, so the pick then treats
    // output as unavailable.
    if (glGetError() != GL_NO_ERROR || !m_aiOutputs[0] || !m_aiOutputs[1]) {
        deleteAiOutputs();
        return false;
    }
    m_aiOutputWidth = width;
    m_aiOutputHeight = height;
    m_aiOutputIndex = 0;
    return true;
}

void MpvBackend::deleteAiOutputs() {
    // On the window's context, where they were made; a frame the window still draws
    // keeps its storage until that draw is done.
    for (unsigned& texture : m_aiOutputs) {
        if (texture)
            glDeleteTextures(1, &texture);
        texture = 0;
    }
    // The zero size means no ring size matches, so pickFrame() reports output as unavailable until
    // ensureAiOutputs() runs again.
    m_aiOutputWidth = m_aiOutputHeight = 0;
    m_aiOutputIndex = 0;
}

void MpvBackend::logInterpolationSummary() {
    if (!m_pairWorker)
        return;
    const motion::WorkerCounts c = m_pairWorker->counts();
    // A period with no pairs and no made frames logs nothing.
    if (c.pairs == 0 && m_framesMade == 0)
        return;
    debugLog("MpvBackend::pickFrame intermediate frames=" + std::to_string(m_framesMade) +
             " reusedFlow=" + std::to_string(m_flowReuses) +
             " readbacks=" + std::to_string(m_slotReadbacks) + " pairs=" + std::to_string(c.pairs) +
             " networkRuns=" + std::to_string(c.networkRuns) + " warps=" + std::to_string(c.warps) +
             " inTime=" + std::to_string(c.inTime) + " late=" + std::to_string(c.late) +
             " skipped=" + std::to_string(c.skipped) +
             " runMs=" + platform::formatDouble(m_pairWorker->runSeconds() * 1000.0, 1) +
             " shownFps=" + platform::formatDouble(m_pacer.measuredFps(), 1) +
             " engine=" + wideToUtf8(motionEngineName()));
    // Only the made-frame and flow-reuse counts are reset; the read-back count keeps growing
    // across summaries.
    m_framesMade = m_flowReuses = 0;
}

void MpvBackend::resetPacing() {
    logInterpolationSummary();
    // The ring keeps its frames: a paused picture stays on screen.
    std::lock_guard lock(m_ringMutex);
    forgetRingLocked(RingForget::Picks);
}

void MpvBackend::forgetFrames() {
    logInterpolationSummary();
    std::lock_guard lock(m_ringMutex);
    forgetRingLocked(RingForget::Frames);
}

VideoFrame MpvBackend::latestFrame() {
    std::lock_guard lock(m_ringMutex);
    if (m_latestSlot < 0 || m_latestSlot >= kRingSlots)
        return {};
    const HistorySlot& slot = m_history[static_cast<size_t>(m_latestSlot)];
    if (slot.texture == 0)
        return {};
    // The returned slot stays pinned for the capture until releaseLatestFrame() is called.
    m_capturePin = m_latestSlot;
    return {slot.texture, m_latestSlot, slot.generation, m_ringWidth, m_ringHeight};
}

void MpvBackend::releaseLatestFrame() {
    std::lock_guard lock(m_ringMutex);
    const int slot = m_capturePin;
    m_capturePin = -1;
    // A slot that the window still pins needs no fence here, because it is fenced when the window
    // unpins it.
    if (slot < 0 || slot >= kRingSlots || m_pinnedSlots[0] == slot || m_pinnedSlots[1] == slot)
        return;
    // The capture's reads come before the slot's next write.
    if (!m_options.renderOnFrameLoop) {
        HistorySlot& held = m_history[static_cast<size_t>(slot)];
        deleteFence(held.readFence);
        held.readFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The flush is done here because no later pick is sure to flush this fence.
        glFlush();
    }
}
