#pragma once
// The playback engine on libmpv: options and observed properties, the event thread, the
// renderer that draws every decoded frame into a four-slot history ring of RGBA16F
// textures, playback commands, frame picking and the media information shown by the
// interface. The renderer runs on a thread of its own with a context shared with the
// window's, or, where the GL driver cannot run contexts on several threads, inside the
// window's frame loop on the window's context (renderOnFrameLoop).
//
// Clock: the media clock (audio, else the system clock) leads. libmpv's display-
// synchronised mode (its frame blending) times frames by the window's swaps; it runs
// only while the frame loop keeps the refresh and affords a presenter pass on each
// (DisplaySyncRule), and then every swap is reported to libmpv when it happened
// (frameSwapped). On the media clock each frame counts as shown once drawn into the ring.
//
// libmpv calls: the event thread owns the options and the video size (it reads them on
// its events and publishes atomics); the renderer makes no libmpv call but mpv_render_*;
// the interface thread makes only asynchronous ones while a render context exists, so it
// never waits for a core that may wait for the renderer.
//
// libmpv refuses to start unless LC_NUMERIC is "C": the application sets it right after
// its GUI object exists, before any thread starts.
//
// With the motion engine, the user-interface thread reads a new pair of ring frames back
// and hands it to the engine's own thread; picking uploads an intermediate frame into a
// texture of its own once the engine has made it, and never waits for it.
//
// Lock order: m_ringMutex, then the presenter mutex, then the motion engine's own mutexes;
// the engine runs with neither of the first two held. m_engineRequestMutex,
// m_mediaInfoMutex, m_renderMutex and m_eventMutex never nest with another lock.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "motion/interpolation_worker.h"
#include "motion/motion_engine.h"
#include "playback/frame_pacer.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
struct mpv_event_end_file;
struct mpv_event_property;
class MpvLogSink;
class Presenter;
namespace platform {
class GlContext;
class GlOffscreenSurface;
}  // namespace platform

// One subtitle track inside the media file as libmpv lists it.
struct EmbeddedSubtitleTrack {
    int id = 0;          // libmpv track id (> 0), the value of "sid"
    std::string lang;    // UTF-8 language tag, "" when absent
    std::wstring title;  // "" when absent
    std::string codec;   // UTF-8 codec name, "" when absent
    bool operator==(const EmbeddedSubtitleTrack&) const = default;
};

// A ring texture handed to the user-interface thread. GL names are reused, so a frame is
// identified by its slot and the slot's write generation too. The render thread neither
// rewrites nor deletes it before the next pickFrame; use it on the window's context.
// An intermediate frame of the motion engine has slot -1 and a generation of its own.
// The picture's sizes: coded and display, each width by height.
struct VideoSize {
    int width = 0, height = 0, displayWidth = 0, displayHeight = 0;
    bool operator==(const VideoSize&) const = default;
};

struct VideoFrame {
    unsigned texture = 0;  // GL_TEXTURE_2D, RGBA16F, row 0 = the picture's top; 0 = none
    int slot = -1;
    uint64_t generation = 0;
    int width = 0, height = 0;
    explicit operator bool() const { return texture != 0; }
    bool operator==(const VideoFrame&) const = default;
};

// How the backend reaches the main window: stands in for the window handle. Every member
// may be called from any backend thread and must only post or wake, never block.
struct BackendHost {
    std::function<void(unsigned message, uintptr_t wParam, intptr_t lParam)> postMessage;
    std::function<void()> invalidate;             // coalesced repaint of the whole window
    std::function<void(bool playing)> keepAwake;  // keep the display on while playing
};

struct BackendOptions {
    double displayHz = 60.0;  // the display's refresh rate; libmpv reports none
    // Render on the interface thread inside the frame loop (renderFromFrameLoop) instead
    // of a render thread: for drivers that cannot use a context on another thread.
    bool renderOnFrameLoop = false;
    std::string audioOutput;  // "" = libmpv's default output; tests use "null"
    std::string logFile;      // "" = this run's libmpv log in the logs folder
    double renderStartTimeoutSec = 10.0;
    std::function<void()> renderStartHook;  // runs first on the render thread (tests)
    // The setup's verdict that the AI engine may be used; false keeps libmpv's blending.
    bool tensorRtCapable = false;
    // UI string id the engine line shows instead of an engine status (0: none): the
    // setup found a GPU this build's engine cannot run on.
    int engineStatusId = 0;
    // Makes the motion engine; empty = one with the default hooks (tests point it at
    // their own model and folders).
    std::function<std::unique_ptr<motion::MotionEngine>()> makeMotionEngine;
};

// What the last pickFrame decided, for the information panel and tests (UI thread).
struct PickReport {
    PickChoice choice = PickChoice::None;
    double t = 0.0;  // position between previous and latest on the interpolation path
    int span = 1;    // vsyncs the pacer spreads the current source frame over
    bool reusedFlow = false;
    float runT = 0.0f;            // t of the network run whose flows made an interpolated frame
    VideoFrame previous, latest;  // the two ring frames the pick looked at
};

class MpvBackend {
public:
    // Private window messages posted through BackendHost::postMessage.
    static constexpr unsigned kMotionEngineStatusMessage = 0x8000 + 106;  // WM_APP + 106
    // subtitleTracksGeneration() changed: rebuild the track list outside the frame draw.
    static constexpr unsigned kSubtitleTracksMessage = 0x8000 + 111;  // WM_APP + 111

    MpvBackend();
    ~MpvBackend();
    MpvBackend(const MpvBackend&) = delete;
    MpvBackend& operator=(const MpvBackend&) = delete;

    // UI thread. `windowContext` is the window's context (its textures are shared with the
    // render thread's); the offscreen surface for the render thread is made here. True
    // when libmpv and the threads run. Fails cleanly when the render thread does not
    // report its start within the options' time limit.
    [[nodiscard]] bool initialize(platform::GlContext* windowContext, Presenter* presenter,
                                  BackendHost host, BackendOptions options = {});
    // Stops playback and every thread, destroys libmpv, the ring and the motion engine.
    // Call it with the window's context current: the engine's output textures are its.
    // Safe to call again.
    void shutdown();

    // Both notices run on the event thread and carry the openId() of the file they are
    // about; a notice whose id is no longer openId() when it is handled is stale (a newer
    // file was opened meanwhile) and must be dropped. Set both before initialize().
    // Called once at the end of the media; installed by the window.
    std::function<void(uint64_t openId)> onEndOfFile;
    // Called when libmpv gives up on the file being played (it cannot be opened or
    // decoded); hasMedia() is already false. The window shows its open-failure toast and
    // moves on by its end-of-file rules, but must not restart this file.
    std::function<void(uint64_t openId)> onOpenFailed;
    // Bumped by every openFile and stop (UI thread); any thread may read it.
    uint64_t openId() const { return m_openId.load(); }

    // --- playback control (UI thread)
    [[nodiscard]] bool openFile(const std::wstring& path, bool keepCurrentForNew);
    void stop();
    void play();
    void pause();
    void seek(double seconds, bool exact);
    void step(double delta, bool byFrames);
    [[nodiscard]] bool openNextInFolder();
    [[nodiscard]] bool openPreviousInFolder();
    void applyAudioSettings();
    void selectSubtitleTrack(int trackId);

    // --- frames and swaps (UI thread, window context current)
    // Frame-loop rendering: draws libmpv's pending frame into the ring, if any. Call once
    // per loop pass before pickFrame; does nothing with a render thread. True when a
    // frame was drawn.
    bool renderFromFrameLoop();
    // The window's swap just returned (or the pass ended without one while playing:
    // `swapped` false). Reports the swap to libmpv and feeds the display-sync rule.
    void frameSwapped(bool swapped = true);
    // The display's refresh rate changed (or is first known): libmpv and the pacing follow.
    void setDisplayRate(double hz);
    double displayRate() const { return m_displayHz.load(); }
    // libmpv's display-synchronised mode is asked for (DisplaySyncRule).
    bool displaySyncActive() const { return m_displaySyncWanted.load(); }
    int displaySyncLeaves() const { return m_syncRule.leaves(); }
    // The GPU time of one of the window's presenter passes (picture and interface): what a
    // blended refresh would cost beside libmpv's draw (DisplaySyncRule). Interface thread.
    void presenterPassCost(double seconds);
    bool rendersOnFrameLoop() const { return m_options.renderOnFrameLoop; }
    // Frames libmpv dropped plus ring frames no pick looked at, since the file opened.
    uint64_t droppedFrames() const;
    // The frame to present at this vsync and the source for the compare view. False when
    // there is nothing to present; the holders are then unchanged. When an intermediate
    // frame is due, runs the motion engine here, synchronously.
    [[nodiscard]] bool pickFrame(double displayHz, VideoFrame& frame, VideoFrame& compareSource);
    // After a pass that showed nothing new: waits up to `seconds` for a newer frame than
    // the one picked last (published to the ring, or waiting to be drawn in the frame
    // loop), so that it is shown as it comes rather than a refresh later. True when one came.
    bool waitForNewFrame(double seconds);
    // Pacing starts afresh (a new motion rate); the frame on screen stays.
    void resetPacing();
    // The newest ring frame (screenshots), or an empty frame. The slot stays pinned (the
    // renderer does not rewrite it) until releaseLatestFrame().
    VideoFrame latestFrame();
    void releaseLatestFrame();
    PickReport lastPick() const { return m_lastPick; }
    // Ring frames read back for the engine so far; each frame at most once.
    uint64_t slotReadbacks() const { return m_slotReadbacks; }

    // --- read accessors
    bool hasMedia() const { return m_hasMedia.load(); }
    bool isPlaying() const { return m_playing.load(); }
    double duration() const { return m_duration.load(); }
    double timePos() const { return m_timePos.load(); }
    int videoWidth() const { return m_videoWidth.load(); }
    int videoHeight() const { return m_videoHeight.load(); }
    int displayWidth() const { return m_displayWidth.load(); }
    int displayHeight() const { return m_displayHeight.load(); }
    double containerFps() const { return m_containerFps.load(); }
    // estimated-vf-fps when above 1, else container-fps when above 1, else 24.
    double sourceFps() const;
    double measuredFps() const { return m_pacer.measuredFps(); }
    double jitterMs() const { return m_pacer.jitterMs(); }
    // The wait for libmpv's last draw into the ring to finish (render thread's fence).
    double renderFenceWaitMs() const { return m_renderFenceWaitMs.load(); }
    // The motion engine, or null when the AI path was not tried (UI thread). It may
    // exist without being initialised: libmpv's blending runs then.
    motion::MotionEngine* motionEngine() const { return m_motionEngine.get(); }
    bool usingMpvInterpolation() const { return m_usingMpvInterpolation; }
    // What makes the pictures now: "Universal Smooth" while libmpv's blending runs, the
    // engine's status while it keeps up, else the standard engine's text.
    std::wstring motionEngineName() const;
    // The status id the engine line may show (0: none, plain source frames).
    int engineLineStatus() const;
    // The AI engine's frames are on screen: bound for the ring and keeping up.
    bool aiShowing() const;
    // Network runs and frames of the engine's thread so far.
    motion::WorkerCounts engineCounts() const {
        return m_pairWorker ? m_pairWorker->counts() : motion::WorkerCounts{};
    }
    // The engine's build progress; an empty snapshot without an engine.
    motion::EngineProgressSnapshot engineProgress();
    uint64_t ringGeneration() const { return m_ringGeneration.load(); }
    // Frames published into the ring since the start (benchmarks, information panel).
    uint64_t publishedFrames() const;
    int ringWidth() const;
    int ringHeight() const;
    // libmpv's own handle, for properties the interface reads directly (tests too).
    mpv_handle* mpvHandle() const { return m_mpv; }

    std::wstring currentPath() const;
    std::wstring fileName() const;
    std::wstring sizeText() const;
    std::wstring formatLabel() const;
    std::wstring videoLabel() const;
    std::wstring audioLabel() const;
    std::wstring subtitleText() const;
    std::vector<EmbeddedSubtitleTrack> subtitleTracks() const;
    // Changes whenever subtitleTracks() would list other tracks; any thread.
    uint64_t subtitleTracksGeneration() const { return m_subtitleTracksGeneration.load(); }
    std::vector<std::wstring> folderFiles() const;

    // --- event thread
    // Applies one libmpv event to the backend's state (the event thread's step).
    void handleEvent(const mpv_event& event);
    // Reads the codec labels and the embedded subtitle tracks.
    void refreshMediaInfo();

    // The video label from libmpv's values: the format upper-cased, " HDR10" for the PQ
    // transfer or " HLG" for HLG, then the hardware decoder in brackets when one is in use
    // ("no" or "" is none). "" without a format.
    static std::wstring videoLabelFor(const std::string& format, const std::string& gamma,
                                      const std::string& hwdec);
    // PQ or HLG: a high-dynamic-range transfer.
    static bool isHdrTransfer(const std::string& gamma);
    // Size text of the open file: "%llu KB" below 1 MiB, "%.1f MB" below 1 GiB, else "%.2f GB".
    static std::wstring formatSizeText(uint64_t bytes);
    // Seek target of step(): chained within 0.35 s, keyframes for quick long steps.
    struct StepPlan {
        double target;
        bool exact;
    };
    static StepPlan planStep(double delta, double timePos, double duration, double stepTarget,
                             double lastStepTime, double now, bool byFrames);
    // Clamp of seek(): [0, max(duration - 0.02, 0)], or >= 0 without a duration.
    static double clampSeekTarget(double seconds, double duration);
    // The history ring's size for a w x h video: even, clamped to 2..3840 x 2..2160.
    static std::pair<int, int> ringSizeFor(int width, int height);
    struct Scalers {
        const char* scale;  // libmpv's option values, string literals
        const char* dscale;
        // By content: the same literal may have two addresses.
        bool operator==(const Scalers& o) const {
            return std::string_view(scale) == o.scale && std::string_view(dscale) == o.dscale;
        }
    };
    // libmpv's picture scalers for a (turned) w x h video drawn into its ring. A ring of the
    // video's own size is drawn one to one, where no scaler takes part: on software GL they
    // are then bilinear, which lets libmpv draw the frame in one pass instead of three.
    static Scalers scalersFor(bool softwareGl, int width, int height);
    // The supported videos beside `path`, sorted by UTF-16 code units (no natural order).
    // Lists the folder: call it off the interface thread.
    static std::vector<std::wstring> listFolderVideos(const std::wstring& path);
    // libmpv volume for the settings: volume x 100 x boost, within 0..300.
    static double mpvVolume(float volume, int boost);

private:
    friend class MpvBackendTestAccess;  // tests/support/hooks

    struct HistorySlot {
        unsigned texture = 0;       // render context's name, shared with the window
        unsigned fbo = 0;           // render context only
        void* readFence = nullptr;  // GLsync after the window last read it
        uint64_t generation = 0;    // bumped by every write and reallocation
        uint64_t seq = 0;
    };
    // A ring texture of an older size: freed once the UI has picked twice since, or after
    // kRetiredLimitSec (a minimised window picks nothing, and a 4K ring is 265 MB).
    struct RetiredTexture {
        unsigned texture;
        uint64_t pickCount;  // UI picks when retired
        double retiredAt;    // monotonic seconds
    };
    static constexpr double kRetiredLimitSec = 1.0;

    static void onMpvWakeup(void* context);
    static void onMpvRenderUpdate(void* context);
    // Start-up hand-over between initialize() and the render thread, shared so that a
    // thread given up on after the time limit touches nothing of a backend that may be gone.
    struct RenderStart;
    static void renderThreadMain(MpvBackend* self, std::shared_ptr<RenderStart> start);
    void renderLoop();
    bool createRenderContext(platform::GlContext* context);
    // The event, folder and engine-request threads, once the render context stands.
    void startWorkers();
    // initialize's steps: libmpv's core with the player's options and its log; the
    // properties the event thread follows; the render thread and its context.
    bool createCore(bool softwareGl);
    void observeProperties();
    bool startRenderThread();
    void freeRenderContext();
    // Draws libmpv's pending frame into the next ring slot; true when one was published.
    bool renderPass();
    // Makes the ring for a stream whose size just became known, before its first frame.
    void prepareRing();
    // renderPass's steps: the slot to write (taking its read fence), then the wait for the
    // window's reads of it; false skips the frame.
    struct WriteSlot {
        int index = -1;
        unsigned fbo = 0;
        uint64_t generation = 0;
        int width = 0, height = 0;
        void* readFence = nullptr;
    };
    WriteSlot claimWriteSlot();
    bool waitForSlotReaders(WriteSlot& claimed);
    void reportSwapIfRendered();
    // Opening or stopping: no frame of the old file may be shown again.
    void forgetFrames();
    // Event thread: pushes the wanted display rate and sync mode to libmpv.
    void applyOptionRequests();
    void readVideoParams();
    // handleEvent's steps: a file that failed, a file loaded, an observed property.
    void onEndFile(const mpv_event_end_file* end);
    void onFileLoaded();
    void onPropertyChange(const mpv_event_property* prop);
    // The stream's sizes, turned, for every other thread.
    void publishVideoSize();
    // Wakes the render thread for a new frame or size.
    void signalFrameAvailable();
    void wakeEventThread();
    bool ensureHistoryRingAllocated(int width, int height);
    // A slot's texture and framebuffer, cleared; false (nothing kept) on failure.
    bool makeSlot(int width, int height, size_t index, HistorySlot& slot);
    // Makes slot `index` of the current ring if it has none yet; true when it has one.
    bool fillSlot(int index);
    void dropRing(bool deleteNow);
    void freeRetired(bool all);
    void skipFrame();
    bool waitForFrame(std::unique_lock<std::mutex>& lock);
    void eventLoop();
    void engineRequestLoop();
    void folderScanLoop();
    void requestEngineSize(int width, int height);
    void scanFolder(const std::wstring& path);
    void setKeepAwake(bool on);
    void invalidateWindow();
    void renderLogThrottled(int which, const std::string& message);
    bool slotPinned(int index) const;
    void setPins(int a, int b);
    // What a reset of the ring forgets, each scope with the ones before it.
    enum class RingForget {
        Picks,   // the frames picked last and the pacing: the slots keep their pictures
        Frames,  // also which slots are newest: no frame of before is shown again
        Slots,   // also the slots, the pins and the ring's size
    };
    // The one place the ring's state is forgotten; m_ringMutex held.
    void forgetRingLocked(RingForget scope);
    // Gives the bound 2D texture uninitialised RGBA16F storage, linear filtering and
    // clamped edges.
    static void defineFrameTexture(int width, int height);
    void fenceUnpinned(int keepA, int keepB, bool& fenced);
    // The engine's frame at t of the pair ending in `latest`, when made; never waits.
    InterpolateResult interpolateFrame(std::unique_lock<std::mutex>& ringLock, uint64_t generation,
                                       uint64_t seq, const VideoFrame& latest, float t,
                                       VideoFrame& output);
    // Hands the pair to the engine's thread when it can make it in time.
    void feedPair(std::unique_lock<std::mutex>& ringLock, uint64_t generation, uint64_t seq,
                  const VideoFrame& previous, const VideoFrame& latest, int span, double interval);
    bool readBackSlot(const VideoFrame& frame);
    bool ensureAiOutputs(int width, int height);
    void deleteAiOutputs();
    void logInterpolationSummary();

    // --- written by initialize on the interface thread before any other thread starts;
    // read-only for every thread until shutdown has joined them
    platform::GlContext* m_shareContext = nullptr;
    Presenter* m_presenter = nullptr;
    BackendHost m_host;
    BackendOptions m_options;
    std::unique_ptr<platform::GlOffscreenSurface> m_offscreen;  // made and freed on UI
    mpv_handle* m_mpv = nullptr;
    bool m_usingMpvInterpolation = false;
    bool m_engineInitialised = false;
    std::unique_ptr<MpvLogSink> m_logSink;                      // event thread only once started
    std::unique_ptr<motion::MotionEngine> m_motionEngine;       // destroyed after the threads end
    std::unique_ptr<motion::InterpolationWorker> m_pairWorker;  // with an initialised engine

    // --- interface thread only, no lock: the threads it starts and joins, the display-sync
    // rule and stepping
    std::thread m_renderThread, m_eventThread, m_engineRequestThread, m_folderThread;
    DisplaySyncRule m_syncRule;
    std::atomic<bool> m_wasPlaying{false};  // the last frameSwapped saw playing
    uint64_t m_rendersSeen = 0;             // renderer draws the sync rule has looked at
    double m_costLoggedAt = 0.0;
    double m_stepTarget = -1.0;
    double m_lastStepTime = 0.0;

    // --- interface thread only, no lock: the AI path. Ring frames are read back into CPU
    // copies once per slot generation; the engine's output is uploaded into one of two
    // textures of the window's context, used alternately so that a held frame is never
    // rewritten. The engine's own thread keeps its state inside m_pairWorker.
    struct SlotCopy {
        uint64_t generation = 0;
        int width = 0, height = 0;
        std::vector<uint16_t> texels;  // RGBA16F, rows packed, row 0 = the picture's top
    };
    std::array<SlotCopy, 4> m_slotCopies;
    std::array<unsigned, 2> m_aiOutputs{};
    int m_aiOutputWidth = 0, m_aiOutputHeight = 0;
    int m_aiOutputIndex = 0;
    uint64_t m_aiOutputWrites = 0;
    uint64_t m_slotReadbacks = 0;
    uint64_t m_framesMade = 0, m_flowReuses = 0;  // since the last summary in the log
    uint64_t m_fedSeq = 0;                        // newest frame whose pair was offered
    bool m_lastReused = false;
    float m_lastRunT = 0.0f;
    PickReport m_lastPick;

    // --- written by the interface thread, read by the event and render threads (atomics)
    std::atomic<bool> m_quit{false};
    std::atomic<uint64_t> m_openId{0};
    std::atomic<double> m_displayHz{60.0};
    std::atomic<bool> m_displaySyncWanted{false};
    std::atomic<uint64_t> m_swaps{0};  // window swaps reported by the UI thread

    // --- renderer only (render thread, or the interface thread with renderOnFrameLoop),
    // no lock
    std::unique_ptr<platform::GlContext> m_renderGl;  // null on the frame loop
    mpv_render_context* m_renderContext = nullptr;
    std::vector<RetiredTexture> m_retired;
    bool m_renderedSinceSwap = false;  // a frame drawn that no swap report covered yet
    uint64_t m_swapsSeen = 0;          // swaps of m_swaps handled
    // --- written by the renderer, read by the interface thread (atomics): libmpv's last
    // draw into the ring, for the sync rule and the information panel
    std::atomic<double> m_renderFenceWaitMs{0.0};
    std::atomic<double> m_lastRenderSec{0.0};
    std::atomic<uint64_t> m_renders{0};

    // --- event thread only, no lock: what it last pushed to libmpv, libmpv's entry of the
    // file started last and the open it answers (the newest open asked for when it
    // started), libmpv's sizes before the stream's rotation and that rotation in degrees
    double m_appliedDisplayHz = 0.0;
    int m_appliedDisplaySync = -1;
    int64_t m_voDrops = 0, m_decoderDrops = 0;
    int64_t m_startedEntryId = -1;
    uint64_t m_startedOpenId = 0;
    VideoSize m_streamSize{1920, 1080, 1920, 1080};
    int m_streamRotate = 0;
    bool m_softwareGl = false;
    Scalers m_appliedScalers{"", ""};
    // --- written by the event thread (the interface thread resets them on open and seek),
    // read by any thread (atomics)
    std::atomic<int64_t> m_mpvDroppedFrames{0};
    std::atomic<double> m_duration{0.0};
    std::atomic<double> m_timePos{0.0};
    std::atomic<int> m_videoWidth{1920}, m_videoHeight{1080};
    std::atomic<int> m_displayWidth{1920}, m_displayHeight{1080};
    std::atomic<double> m_containerFps{24.0};
    std::atomic<double> m_estimatedVfFps{0.0};

    // --- playback state: written by the interface thread (commands) and the event thread
    // (libmpv's answers), read by any thread (atomics)
    std::atomic<bool> m_hasMedia{false};
    std::atomic<bool> m_awaitingFileLoaded{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_eofReported{false};

    // --- wake-ups: any thread sets a flag under the waiter's mutex, the waiter clears it.
    // The render thread's (m_frameAvailable also from libmpv's render-update callback):
    std::mutex m_renderMutex;
    std::condition_variable m_renderCv;
    std::atomic<bool> m_frameAvailable{false};
    std::atomic<bool> m_ringWanted{false};  // a new stream size: make its ring ahead
    // The event thread's (m_eventPending from libmpv's wake-up callback):
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    std::atomic<bool> m_eventPending{false};
    std::atomic<bool> m_optionsDirty{false};

    // --- engine requests: the renderer asks for the ring's size, the engine-request thread
    // builds for it; guarded by m_engineRequestMutex
    std::mutex m_engineRequestMutex;
    std::condition_variable m_engineRequestCv;
    int m_requestedWidth = 0, m_requestedHeight = 0;
    bool m_engineRequestPending = false;
    // Set by the interface thread on open, taken by the renderer (atomic, no lock).
    std::atomic<bool> m_engineAskOnFrame{false};

    // --- folder listing for the open file: the interface thread asks, the folder thread
    // lists off it; guarded by m_folderMutex
    std::mutex m_folderMutex;
    std::condition_variable m_folderCv;
    std::wstring m_folderRequest;    // "" = none pending
    uint64_t m_folderRequestId = 0;  // bumped per request

    // --- ring, last shown frames, pins and pacing: the renderer writes the slots, the
    // interface thread picks; guarded by m_ringMutex (the atomics are written under it
    // and read without it, like the pacer's published figures)
    mutable std::mutex m_ringMutex;
    std::condition_variable m_publishedCv;  // a frame was published
    uint64_t m_pickedSeq = 0;               // the newest frame a pick looked at
    std::array<HistorySlot, 4> m_history{};
    int m_previousSlot = -1;
    int m_latestSlot = -1;
    int m_ringWidth = 0, m_ringHeight = 0;
    uint64_t m_frameSeq = 0;
    std::atomic<uint64_t> m_ringGeneration{0};
    std::atomic<uint64_t> m_pickCount{0};
    VideoFrame m_lastFrame;
    VideoFrame m_lastOriginal;
    int m_pinnedSlots[2] = {-1, -1};  // slots the window may still read; never rewritten
    int m_capturePin = -1;            // the slot latestFrame() handed out
    FramePacer m_pacer;

    // --- media information: written by the interface thread (open, stop), the event
    // thread (libmpv's labels, subtitles, tracks) and the folder thread (the listing);
    // guarded by m_mediaInfoMutex
    mutable std::mutex m_mediaInfoMutex;
    std::wstring m_currentPath;
    std::wstring m_fileName;
    std::wstring m_sizeText;
    std::wstring m_formatLabel;
    std::wstring m_videoLabel;  // what libmpv reports; "" until it does
    std::wstring m_audioLabel;
    std::string m_videoFormat, m_videoGamma, m_hwdecCurrent;  // as reported, UTF-8
    std::wstring m_subtitleText;
    std::vector<EmbeddedSubtitleTrack> m_subtitleTracks;
    std::vector<std::wstring> m_folderFiles;
    // Set under m_mediaInfoMutex with m_subtitleTracks; read without it.
    std::atomic<uint64_t> m_subtitleTracksGeneration{0};

    // Caller holds m_mediaInfoMutex. Selecting a track rewrites libmpv's
    // track list too: only a list of other tracks counts as a change.
    void setSubtitleTracksLocked(std::vector<EmbeddedSubtitleTrack> tracks);
};

// A quarter or three-quarter turn swaps width and height of both sizes.
VideoSize turnedVideoSize(int width, int height, int displayWidth, int displayHeight,
                          int rotateDegrees);

// Plain text of libmpv's subtitle text: {...} blocks dropped, \N and \n as line feeds, trimmed.
std::wstring cleanSubText(const char* utf8);
// Path of this run's libmpv log ("kirun_mpv_<stamp>.log" in the logs folder); prunes
// the older ones on the first call.
std::wstring mpvLogFilePath();
