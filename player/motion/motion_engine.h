#pragma once
// MotionEngine: the AI frame interpolation. Finds and decrypts the model,
// builds and caches a network plan per tensor size, and makes intermediate
// frames from two RGBA16F frames with the kernels' CPU twin and the inference
// layer. Frames arrive as CPU buffers (the GL path reads ring textures back
// into them and uploads the output).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::compute {
class WorkerPool;
}
namespace platform::inference {
class Network;
}

namespace motion {

// One RGBA16F frame (8 bytes a texel, rows packed). identity names the
// texture (ring slot); generation changes whenever its content was rewritten.
struct FrameView {
    const uint16_t* texels = nullptr;
    int width = 0;
    int height = 0;
    uint64_t identity = 0;
    uint64_t generation = 0;
};

struct FrameTarget {
    uint16_t* texels = nullptr;
    int width = 0;
    int height = 0;
    uint64_t identity = 0;
};

struct GuardSettings {
    bool motionGuardEnabled = true;
    float stillPixelThreshold = 0.15f;
    bool hardsubGuardEnabled = true;
};

enum class EngineRowState : int { Queued = 0, Tuning = 1, Ready = 2, Failed = 3 };

struct EngineProgressRow {
    int labelId = 0;  // UI string id 378..382
    int width = 0;    // frame size, not tensor size
    int height = 0;
    EngineRowState state = EngineRowState::Queued;
    int elapsedSeconds = 0;  // snapshots only, for the Tuning row
};

struct EngineProgressSnapshot {
    bool visible = false;
    bool finished = false;
    int rowCount = 0;
    int readyCount = 0;  // rows done, Ready or Failed
    int currentRow = -1;
    int currentElapsedSeconds = 0;
    std::vector<EngineProgressRow> rows;
};

struct TensorLayout {
    int contentWidth, contentHeight, tensorWidth, tensorHeight;
};
// The padded-size rule: at least 64, halved once above 2048 x 1200, W and H
// rounded up to multiples of 64. With a pixel budget (0: none) the content is then
// halved again until its area fits.
TensorLayout tensorLayoutFor(int width, int height, long long maxContentPixels = 0);
// UI string id of a progress row by the frame's aspect ratio.
int progressLabelId(int width, int height);

// What the engine reads from outside; every field has a working default.
struct MotionEngineHooks {
    std::function<GuardSettings()> guardSettings;  // default: Settings::instance()
    std::function<std::wstring(int)> text;         // default: localizedText
    std::filesystem::path exeDir;                  // default: the program's folder
    std::filesystem::path workingDir;              // default: the current folder
    std::filesystem::path appDataDir;              // default: appDataDirectory()
    bool preoptimize = true;         // build the preset sizes in the background after init
    std::size_t maxCachedPlans = 8;  // plan files kept in the cache folder, least recent go
    int workerThreads = 0;           // CPU twin threads; 0 = hardware concurrency
    // The network runs on the CPU, where a full-size tensor cannot keep up with
    // playback; frames larger than this many content pixels run at a halved size.
    long long contentPixelBudget = 640 * 360;
};

class MotionEngine {
public:
    MotionEngine();
    explicit MotionEngine(MotionEngineHooks hooks);
    ~MotionEngine();
    MotionEngine(const MotionEngine&) = delete;
    MotionEngine& operator=(const MotionEngine&) = delete;

    // aiAllowed stands for the setup's capability flag. True when ready for builds.
    [[nodiscard]] bool init(bool aiAllowed, const std::wstring& modelOverride);
    void shutdown();
    // Asks the background pre-optimisation to stop at its next check, without
    // waiting; shutdown joins it.
    void stopPreoptimization() { m_stopPreoptimization = true; }

    // True when the engine in use serves w x h frames now; a build running in the
    // background (another size) does not change the answer.
    [[nodiscard]] bool isReadyFor(int w, int h) const;
    // Engine-request thread: loads or builds and binds, with a progress row.
    // cancel, when given, may stop a build (the player is closing).
    [[nodiscard]] bool buildFor(int w, int h, const std::atomic<bool>* cancel = nullptr);

    // out = the frame at t from prev (0) to next (1). sceneThreshold: the scene
    // difference at or above which the pair is a cut (0.3 from frame picking).
    [[nodiscard]] bool interpolate(const FrameView& prev, const FrameView& next,
                                   const FrameTarget& out, float t, float sceneThreshold);
    // The same at t with the flows the last network run made for t0.
    [[nodiscard]] bool interpolateReusingFlow(const FrameView& prev, const FrameView& next,
                                              const FrameTarget& out, float t, float t0);
    // Forgets the last measured pair and the flows (the ring was re-created), from the
    // next interpolation on; never waits for one in progress.
    void forgetPairsAndFlows();

    EngineProgressSnapshot progressSnapshot();
    // Whether progressSnapshot() would be visible, without copying its rows (the frame
    // loop asks on every pass).
    bool progressVisible();
    std::wstring statusText() const;
    int statusId() const;

    // Tensor-size plan, cache hit or full build; never binds. cancel may stop a build.
    [[nodiscard]] bool loadOrBuildEngine(int W, int H, std::vector<uint8_t>& plan,
                                         const std::atomic<bool>* cancel = nullptr);
    std::filesystem::path cacheFilePath(int W, int H) const;
    const std::filesystem::path& modelPath() const { return m_modelPath; }
    const std::filesystem::path& cacheDir() const { return m_cacheDir; }
    int buildCount() const { return m_buildCount.load(); }

    // Read without locks by the interface.
    std::atomic<bool> m_building{false};
    std::atomic<bool> m_contextReady{false};
    std::atomic<float> m_lastSceneDiff{0.0f};
    std::atomic<bool> m_lastSceneCut{false};
    std::atomic<double> m_lastInferenceMs{0.0};

private:
    struct PairKey {
        uint64_t prevId = 0, prevGeneration = 0, nextId = 0, nextGeneration = 0;
        bool valid = false;
        bool operator==(const PairKey&) const = default;
    };

    void setStatus(int id, int arg1 = 0, int arg2 = 0);
    // The status of the bound engine, shown again once a background build ends.
    void setBoundStatus(int id, int arg1, int arg2);
    void restoreBoundStatus();
    bool ensureFor(int w, int h);
    // Takes `layout` for w x h frames on the network already made; the context is ready.
    TensorLayout layoutFor(int w, int h) const {
        return tensorLayoutFor(w, h, m_hooks.contentPixelBudget);
    }
    void adoptLayout(int w, int h, const TensorLayout& layout);
    struct Context {
        std::unique_ptr<platform::inference::Network> network;
        std::vector<float> img0, img1, flowMask;
    };
    // A network for a plan with the model it was built from (read again: plans hold no
    // model), warmed up; takes no engine lock.
    std::optional<Context> prepareContext(const TensorLayout& layout,
                                          const std::vector<uint8_t>& plan);
    // Swaps a prepared network in; m_mutex held.
    void installContext(int w, int h, const TensorLayout& layout, Context&& context,
                        bool fromEnsure);
    // Binds the engine for w x h frames: the bound one when its tensor size fits, else
    // builtPlan (or a plan loaded or built now), prepared off the engine lock.
    bool bind(int w, int h, const TensorLayout& layout, const std::vector<uint8_t>* builtPlan,
              bool fromEnsure);
    void forgetPairsIfAsked();  // m_mutex held
    void releaseContext();
    bool cachePresent(const std::filesystem::path& path) const;
    // Marks `used` as the most recent plan and removes the least recent ones beyond the
    // bound, and any file that is no plan of this format. The caller holds m_buildMutex.
    void pruneCache(const std::filesystem::path& used);
    bool currentModelDigest(std::array<uint8_t, 32>& digest);
    bool interpolateLocked(const FrameView& prev, const FrameView& next, const FrameTarget& out,
                           float t, float sceneThreshold);
    bool cutCopy(const FrameView& prev, const FrameView& next, const FrameTarget& out, float tc);
    GuardSettings guard() const;
    // The display is up (hides it 2.5 s after it finished); caller holds m_progressMutex.
    bool progressShownLocked(std::chrono::steady_clock::time_point now);
    void startPreoptimization();
    void preoptimizationLoop();

    MotionEngineHooks m_hooks;

    std::mutex m_mutex;       // engine: init, shutdown, binding, interpolation
    std::mutex m_buildMutex;  // one build at a time
    mutable std::mutex m_statusMutex;
    std::mutex m_modelMutex;  // the model digest memo

    // --- immutable after a successful init
    std::filesystem::path m_modelPath;
    std::filesystem::path m_cacheDir;
    int m_smMajor = 0;
    int m_smMinor = 0;
    std::wstring m_gpuName;

    // --- guarded by m_statusMutex
    int m_statusId = 353;
    int m_statusArg1 = 0;
    int m_statusArg2 = 0;
    int m_boundStatusId = 0;  // 0: no engine bound
    int m_boundStatusArg1 = 0;
    int m_boundStatusArg2 = 0;

    // --- guarded by m_mutex
    std::unique_ptr<platform::compute::WorkerPool> m_pool;
    std::unique_ptr<platform::inference::Network> m_network;
    int m_sourceWidth = 0, m_sourceHeight = 0;
    TensorLayout m_layout{0, 0, 0, 0};
    std::vector<float> m_img0, m_img1, m_flowMask;
    float m_timestep = 0.5f;
    PairKey m_lastPair;
    float m_lastPairDiff = 0.0f;
    bool m_lastPairCut = false;
    PairKey m_flowPair;  // the pair whose network run filled m_flowMask
    float m_lastThreshold = 0.3f;

    // --- guarded by m_modelMutex
    std::array<uint8_t, 32> m_modelDigest{};
    bool m_modelDigestKnown = false;
    std::filesystem::file_time_type m_modelDigestStamp{};
    uint64_t m_modelDigestSize = 0;

    std::atomic<bool> m_runtimeReady{false};
    std::atomic<bool> m_stopPreoptimization{false};
    std::atomic<bool> m_forgetPairs{false};  // forgetPairsAndFlows asked; read under m_mutex
    std::atomic<int> m_paddedWidth{0};
    std::atomic<int> m_paddedHeight{0};
    std::atomic<int> m_buildCount{0};
    std::thread m_preoptThread;

    // --- guarded by m_progressMutex, never held with another engine mutex
    std::mutex m_progressMutex;
    std::vector<EngineProgressRow> m_progressRows;
    std::chrono::steady_clock::time_point m_progressStartTime{};
    std::chrono::steady_clock::time_point m_progressEndTime{};
    bool m_progressVisible = false;
    bool m_progressFinished = false;
};

}  // namespace motion
