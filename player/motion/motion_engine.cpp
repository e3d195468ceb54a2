/*
 * Turns pairs of half-float frames into intermediate frames with a neural network and CPU kernels,
 * and manages the network's plans. init finds the model and creates a worker pool. bind gets a
 * plan for a tensor size from loadOrBuildEngine, either from the cache file or from a new build.
 * bind then turns the plan into a Context with prepareContext outside the lock and installs it
 * under m_mutex. interpolate runs the network once per pair and keeps its flows, and
 * interpolateReusingFlow rescales those flows for other t. A background thread prebuilds plans for
 * preset sizes, and both that thread and buildFor update the progress rows that progressSnapshot
 * reports.
 */
#include "motion/motion_engine.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "motion/model_files.h"
#include "motion/rife_cpu_kernels.h"
#include "platform/compute.h"
#include "platform/crypto.h"
#include "platform/inference.h"

namespace motion {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These are ids of localized texts; statusText passes the current id to localizedText or to the
// text hook.
constexpr int kStatusUninitialized = 353;
constexpr int kStatusStandard = 354;
constexpr int kStatusModelMissing = 355;
constexpr int kStatusHardwareFailed = 356;
constexpr int kStatusRuntimeFailed = 357;
constexpr int kStatusReady = 358;
constexpr int kStatusOptimizing = 359;
constexpr int kStatusOptimizationFailed = 360;
constexpr int kStatusActive = 361;
constexpr int kStatusBoundReady = 362;

struct Preset {
    int width, height, labelId;
};
// Each preset's labelId is the one progressLabelId returns for its aspect ratio.
constexpr Preset kPresets[] = {
    {1920, 1080, 378}, {2560, 1920, 379}, {2560, 1080, 380}, {1080, 1920, 381}};

// Example: 1080 becomes 1088, 540 becomes 576, and 64 stays 64.
int roundUp64(int v) {
    return (v + 63) / 64 * 64;
}

bool isPlanFileName(const std::string& name) {
    return name.starts_with("vm_opt_") && name.ends_with(".bin");
}

rife::HalfImageView view(const FrameView& f) {
    return {f.texels, f.width, f.height};
}
rife::HalfImageTarget target(const FrameTarget& f) {
    return {f.texels, f.width, f.height};
}

}  // namespace

// The content is at least 64x64. It is halved once when wider than 2048 or taller than 1200, then
// halved again while it exceeds maxContentPixels, where 0 means no limit. Example: 3840x2160
// halves to 1920x1080, giving a 1920x1088 tensor. With a limit of 1,000,000 it halves again to
// 960x540, giving a 960x576 tensor.
TensorLayout tensorLayoutFor(int width, int height, long long maxContentPixels) {
    int cw = std::max(width, 64);
    int ch = std::max(height, 64);
    if (cw > 2048 || ch > 1200) {
        cw = std::max((cw + 1) / 2, 64);
        ch = std::max((ch + 1) / 2, 64);
    }
    // The loop stops once both sides are 64, even if the limit is still exceeded.
    while (maxContentPixels > 0 && static_cast<long long>(cw) * ch > maxContentPixels &&
           (cw > 64 || ch > 64)) {
        cw = std::max((cw + 1) / 2, 64);
        ch = std::max((ch + 1) / 2, 64);
    }
    return {cw, ch, roundUp64(cw), roundUp64(ch)};
}

int progressLabelId(int width, int height) {
    if (width <= 0 || height <= 0) {
        return 382;
    }
    // Example: 1920x1080 gives 1.78 (378), 2560x1080 gives 2.37 (380) and 1080x1920 gives 0.56
    // (381). A ratio outside the four bands gets 382.
    const double r = static_cast<double>(width) / static_cast<double>(height);
    if (r >= 1.7 && r <= 1.85) {
        return 378;
    }
    if (r >= 1.3 && r <= 1.4) {
        return 379;
    }
    if (r >= 2.25 && r <= 2.45) {
        return 380;
    }
    if (r >= 0.5 && r <= 0.6) {
        return 381;
    }
    return 382;
}

MotionEngine::MotionEngine() : MotionEngine(MotionEngineHooks{}) {}

MotionEngine::MotionEngine(MotionEngineHooks hooks) : m_hooks(std::move(hooks)) {}

MotionEngine::~MotionEngine() {
    shutdown();
}

void MotionEngine::setStatus(int id, int arg1, int arg2) {
    std::lock_guard lock(m_statusMutex);
    m_statusId = id;
    m_statusArg1 = arg1;
    m_statusArg2 = arg2;
}

// Also recorded as the bound status, which restoreBoundStatus brings back.
void MotionEngine::setBoundStatus(int id, int arg1, int arg2) {
    std::lock_guard lock(m_statusMutex);
    m_statusId = m_boundStatusId = id;
    m_statusArg1 = m_boundStatusArg1 = arg1;
    m_statusArg2 = m_boundStatusArg2 = arg2;
}

void MotionEngine::restoreBoundStatus() {
    std::lock_guard lock(m_statusMutex);
    // Zero means no context is bound (releaseContext sets it). The current status is then left as
    // it is.
    if (m_boundStatusId != 0) {
        m_statusId = m_boundStatusId;
        m_statusArg1 = m_boundStatusArg1;
        m_statusArg2 = m_boundStatusArg2;
    }
}

int MotionEngine::statusId() const {
    std::lock_guard lock(m_statusMutex);
    return m_statusId;
}

std::wstring MotionEngine::statusText() const {
    std::lock_guard lock(m_statusMutex);
    std::wstring text =
        m_hooks.text ? m_hooks.text(m_statusId) : std::wstring(localizedText(m_statusId));
    // The first %d takes arg1 and the second takes arg2. A text with fewer placeholders uses fewer
    // arguments.
    for (int arg : {m_statusArg1, m_statusArg2}) {
        const auto at = text.find(L"%d");
        if (at == std::wstring::npos) {
            break;
        }
        text.replace(at, 2, std::to_wstring(arg));
    }
    return text;
}

GuardSettings MotionEngine::guard() const {
    if (m_hooks.guardSettings) {
        return m_hooks.guardSettings();
    }
    const Settings& s = Settings::instance();
    return {s.motionGuardEnabled, s.stillPixelThreshold, s.hardsubGuardEnabled};
}

bool MotionEngine::init(bool aiAllowed, const std::wstring& modelOverride) {
    std::lock_guard lock(m_mutex);
    // A second init after success does nothing. shutdown clears m_runtimeReady, so a later init
    // starts over.
    if (m_runtimeReady) {
        return true;
    }
    if (!aiAllowed) {
        setStatus(kStatusStandard);
        return false;
    }
    std::error_code ec;
    const fs::path exeDir = m_hooks.exeDir.empty() ? pathFromWide(exeDirectory()) : m_hooks.exeDir;
    const fs::path workingDir =
        m_hooks.workingDir.empty() ? fs::current_path(ec) : m_hooks.workingDir;
    const fs::path appData =
        m_hooks.appDataDir.empty() ? pathFromWide(appDataDirectory()) : m_hooks.appDataDir;
    const auto where = locateModel(pathFromWide(modelOverride), exeDir, workingDir, appData);
    if (!where) {
        setStatus(kStatusModelMissing);
        return false;
    }
    m_modelPath = where->modelPath;
    m_cacheDir = where->cacheDir;
    // Frames reach the kernels as CPU buffers, so the engine runs where the CPU
    // twin runs; CUDA devices need the GL interop path to take part.
    const auto devices = platform::compute::availableDevices();
    const auto device = std::find_if(devices.begin(), devices.end(), [](const auto& d) {
        return d.kind == platform::compute::DeviceKind::CpuPseudo;
    });
    if (device == devices.end()) {
        setStatus(kStatusHardwareFailed);
        return false;
    }
    m_smMajor = device->smMajor;
    m_smMinor = device->smMinor;
    m_gpuName = utf8ToWide(device->name);
    // Background priority: decoding, rendering and the interface come first.
    m_pool =
        std::make_unique<platform::compute::WorkerPool>(m_hooks.workerThreads, "motion/cpu", true);
    if (!m_pool) {
        setStatus(kStatusRuntimeFailed);
        return false;
    }
    // The device's major and minor version fill the text's two placeholders.
    setStatus(kStatusReady, m_smMajor, m_smMinor);
    m_runtimeReady = true;
    // Prebuilding starts only after m_runtimeReady is set, because the loop stops when it is
    // false.
    if (m_hooks.preoptimize) {
        startPreoptimization();
    }
    return true;
}

void MotionEngine::shutdown() {
    // Stop is raised before the join so that a running build sees its cancel flag. The pool is
    // released only after that thread has ended.
    m_stopPreoptimization = true;
    if (m_preoptThread.joinable()) {
        m_preoptThread.join();
    }
    std::lock_guard lock(m_mutex);
    m_runtimeReady = false;
    releaseContext();
    m_lastPair = {};
    m_flowPair = {};
    m_pool.reset();
    m_sourceWidth = m_sourceHeight = 0;
    m_layout = {0, 0, 0, 0};
}

void MotionEngine::releaseContext() {
    {
        std::lock_guard lock(m_statusMutex);
        m_boundStatusId = 0;
    }
    m_contextReady = false;
    m_paddedWidth = 0;
    m_paddedHeight = 0;
    m_network.reset();
    m_img0 = {};
    m_img1 = {};
    m_flowMask = {};
    m_flowPair = {};
}

fs::path MotionEngine::cacheFilePath(int W, int H) const {
    return m_cacheDir / engineCacheFileName(m_smMajor, m_smMinor, W, H);
}

bool MotionEngine::cachePresent(const fs::path& path) const {
    return engineCacheFilePresent(path);
}

void MotionEngine::pruneCache(const fs::path& used) {
    std::error_code ec;
    // The plan in use is touched so that it is the newest; it is also skipped below.
    fs::last_write_time(used, fs::file_time_type::clock::now(), ec);
    struct Entry {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Entry> plans;
    for (fs::directory_iterator it(m_cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!isPlanFileName(path.filename().string()) || path == used) {
            continue;
        }
        std::vector<uint8_t> bytes;
        std::error_code removeError;
        if (!readEngineCacheFile(path, bytes) || !platform::inference::inspectPlan(bytes)) {
            // Plans of the older format carried the decrypted model: never keep them.
            fs::remove(path, removeError);
            continue;
        }
        plans.push_back({path, fs::last_write_time(path, removeError)});
    }
    // maxCachedPlans counts the plan in use. Example: with a limit of 3 and five other plans, the
    // two newest are kept and three are removed. A limit of 0 removes every other plan.
    const std::size_t keepOthers = m_hooks.maxCachedPlans > 0 ? m_hooks.maxCachedPlans - 1 : 0;
    if (plans.size() <= keepOthers) {
        return;
    }
    std::sort(plans.begin(), plans.end(),
              [](const Entry& a, const Entry& b) { return a.time > b.time; });
    for (std::size_t i = keepOthers; i < plans.size(); ++i) {
        std::error_code removeError;
        fs::remove(plans[i].path, removeError);
    }
}

bool MotionEngine::currentModelDigest(std::array<uint8_t, 32>& digest) {
    std::lock_guard lock(m_modelMutex);
    std::error_code ec;
    const auto stamp = fs::last_write_time(m_modelPath, ec);
    const auto size = ec ? 0 : fs::file_size(m_modelPath, ec);
    if (ec) {
        return false;
    }
    // The digest needs a full read, and a decryption for .dat. It is recomputed only when the
    // model's time-stamp or size changes.
    if (!m_modelDigestKnown || stamp != m_modelDigestStamp || size != m_modelDigestSize) {
        std::vector<uint8_t> model;
        if (loadModelBytes(m_modelPath, model) != ModelLoadResult::Ok) {
            return false;
        }
        const auto d = platform::inference::modelDigest(model);
        platform::crypto::secureWipe(model);
        if (!d) {
            return false;
        }
        m_modelDigest = *d;
        m_modelDigestStamp = stamp;
        m_modelDigestSize = size;
        m_modelDigestKnown = true;
    }
    digest = m_modelDigest;
    return true;
}

bool MotionEngine::loadOrBuildEngine(int W, int H, std::vector<uint8_t>& plan,
                                     const std::atomic<bool>* cancel) {
    // Builds from the preoptimization thread and from buildFor or bind run one at a time, so only
    // one build writes a given cache file.
    std::lock_guard buildLock(m_buildMutex);
    plan.clear();
    const fs::path path = cacheFilePath(W, H);
    std::error_code ec;
    if (fs::exists(path, ec)) {
        std::vector<uint8_t> bytes;
        const auto info = readEngineCacheFile(path, bytes) ? platform::inference::inspectPlan(bytes)
                                                           : std::nullopt;
        std::array<uint8_t, 32> digest{};
        // A plan counts only for this size and this model; an unreadable model
        // cannot prove it stale, so the plan is kept then.
        if (info && info->width == W && info->height == H &&
            (!currentModelDigest(digest) || digest == info->digest)) {
            // pruneCache also refreshes this plan's time-stamp, so a reused plan stays the newest.
            plan = std::move(bytes);
            pruneCache(path);
            return true;
        }
        // Corrupt, of the older format (which held the model in the clear) or another
        // model's plan: gone now, replaced by the build.
        fs::remove(path, ec);
    }
    m_building = true;
    setStatus(kStatusOptimizing, W, H);
    ++m_buildCount;
    std::vector<uint8_t> model;
    const ModelLoadResult loaded = loadModelBytes(m_modelPath, model);
    if (loaded != ModelLoadResult::Ok) {
        // A missing model gets its own status; every other load failure reads as a failed
        // optimization.
        setStatus(loaded == ModelLoadResult::Missing ? kStatusModelMissing
                                                     : kStatusOptimizationFailed);
        m_building = false;
        return false;
    }
    std::string error;
    const auto result = platform::inference::buildPlan(model, W, H, plan, error, cancel);
    m_building = false;
    platform::crypto::secureWipe(model);
    model.clear();
    if (result != platform::inference::BuildResult::Ok || plan.empty()) {
        if (result == platform::inference::BuildResult::ParseFailed ||
            result == platform::inference::BuildResult::InterfaceMismatch) {
            std::fprintf(stderr, "[Kirun ONNX Parse Error] %s\n", error.c_str());
        }
        plan.clear();
        setStatus(kStatusOptimizationFailed);
        return false;
    }
    // The plan is written under a temporary name and then renamed, so path never holds a
    // half-written plan.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(plan.data()),
                      static_cast<std::streamsize>(plan.size()));
        }
        out.close();
        if (out.good()) {
            fs::rename(tmp, path, ec);
        }
        // After a failed write or rename the function still returns true. The plan in memory
        // serves this call, and the next call builds again.
        if (!out.good() || ec) {
            fs::remove(tmp, ec);
        } else {
            pruneCache(path);
        }
    }
    return true;
}

std::optional<MotionEngine::Context> MotionEngine::prepareContext(
    const TensorLayout& layout, const std::vector<uint8_t>& plan) {
    if (plan.empty()) {
        return std::nullopt;
    }
    // Network::load needs the model as well as the plan, so the model is read and decrypted again
    // here and wiped right after.
    std::vector<uint8_t> model;
    if (loadModelBytes(m_modelPath, model) != ModelLoadResult::Ok) {
        return std::nullopt;
    }
    Context c;
    c.network = platform::inference::Network::load(plan, model);
    platform::crypto::secureWipe(model);
    if (!c.network || c.network->width() != layout.tensorWidth ||
        c.network->height() != layout.tensorHeight) {
        return std::nullopt;
    }
    const std::size_t plane = static_cast<std::size_t>(layout.tensorWidth) * layout.tensorHeight;
    // Each input image has three planes and the flow and mask output has five, each of tensorWidth
    // x tensorHeight floats.
    c.img0.assign(plane * 3, 0.0f);
    c.img1.assign(plane * 3, 0.0f);
    c.flowMask.assign(plane * 5, 0.0f);
    // Warm-up run, so the first interpolated frame does not pay for it.
    if (!c.network->run(c.img0.data(), c.img1.data(), 0.5f, c.flowMask.data())) {
        return std::nullopt;
    }
    return c;
}

void MotionEngine::installContext(int w, int h, const TensorLayout& layout, Context&& context,
                                  bool fromEnsure) {
    // Called with m_mutex held. The old network and buffers are released before the new ones are
    // moved in.
    releaseContext();
    m_network = std::move(context.network);
    m_img0 = std::move(context.img0);
    m_img1 = std::move(context.img1);
    m_flowMask = std::move(context.flowMask);
    adoptLayout(w, h, layout);
    // Bound on demand by interpolate gives BoundReady; bound through buildFor gives Active.
    setBoundStatus(fromEnsure ? kStatusBoundReady : kStatusActive, layout.tensorWidth,
                   layout.tensorHeight);
}

bool MotionEngine::bind(int w, int h, const TensorLayout& layout,
                        const std::vector<uint8_t>* builtPlan, bool fromEnsure) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_runtimeReady || !m_pool) {
            return false;
        }
        // The tensor size is the same as the bound network's, so nothing is loaded. buildFor
        // updates only the source and content sizes and keeps the padded ones.
        if (m_network && layout.tensorWidth == m_layout.tensorWidth &&
            layout.tensorHeight == m_layout.tensorHeight) {
            if (fromEnsure) {
                adoptLayout(w, h, layout);
            } else {
                m_sourceWidth = w;
                m_sourceHeight = h;
                m_layout.contentWidth = layout.contentWidth;
                m_layout.contentHeight = layout.contentHeight;
            }
            return true;
        }
    }
    // Reading, decrypting and parsing the model and the warm-up run happen off the
    // engine lock; only the swap below holds it.
    std::vector<uint8_t> plan;
    if (!builtPlan) {
        if (!loadOrBuildEngine(layout.tensorWidth, layout.tensorHeight, plan)) {
            return false;
        }
        builtPlan = &plan;
    }
    auto context = prepareContext(layout, *builtPlan);
    if (!context) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // shutdown may have run while the context was prepared without the lock. If so, the prepared
    // context is dropped.
    if (!m_runtimeReady) {
        return false;
    }
    installContext(w, h, layout, std::move(*context), fromEnsure);
    return true;
}

void MotionEngine::adoptLayout(int w, int h, const TensorLayout& layout) {
    m_sourceWidth = w;
    m_sourceHeight = h;
    m_layout = layout;
    m_paddedWidth = layout.tensorWidth;
    m_paddedHeight = layout.tensorHeight;
    m_contextReady = true;
}

bool MotionEngine::ensureFor(int w, int h) {
    // Runs under m_mutex from interpolateLocked. It never loads anything; it only accepts a source
    // size that maps to the bound tensor size.
    const TensorLayout layout = layoutFor(w, h);
    if (m_network && layout.tensorWidth == m_layout.tensorWidth &&
        layout.tensorHeight == m_layout.tensorHeight) {
        adoptLayout(w, h, layout);
        return true;
    }
    return false;
}

bool MotionEngine::isReadyFor(int w, int h) const {
    // Any source size that maps to the bound padded size counts as ready.
    if (w < 1 || h < 1 || !m_runtimeReady || !m_contextReady) {
        return false;
    }
    const TensorLayout layout = layoutFor(w, h);
    return layout.tensorWidth == m_paddedWidth && layout.tensorHeight == m_paddedHeight;
}

bool MotionEngine::buildFor(int w, int h, const std::atomic<bool>* cancel) {
    if (!m_runtimeReady || w <= 0 || h <= 0) {
        return false;
    }
    if (isReadyFor(w, h)) {
        return true;
    }
    const TensorLayout layout = layoutFor(w, h);
    const bool cached = cachePresent(cacheFilePath(layout.tensorWidth, layout.tensorHeight));
    if (!cached) {
        std::lock_guard lock(m_progressMutex);
        // While the preset display is still running, its rows are kept, and this size may have no
        // row of its own.
        if (!m_progressVisible || m_progressFinished) {
            m_progressRows.clear();
            m_progressRows.push_back({progressLabelId(w, h), w, h, EngineRowState::Tuning, 0});
            m_progressStartTime = Clock::now();
            m_progressVisible = true;
            m_progressFinished = false;
        }
    }
    std::vector<uint8_t> plan;
    const bool built = loadOrBuildEngine(layout.tensorWidth, layout.tensorHeight, plan, cancel);
    if (!cached) {
        std::lock_guard lock(m_progressMutex);
        if (m_progressVisible && !m_progressRows.empty()) {
            for (auto& row : m_progressRows) {
                if (row.width == w && row.height == h) {
                    row.state = built ? EngineRowState::Ready : EngineRowState::Failed;
                }
            }
            m_progressFinished = true;
            m_progressEndTime = Clock::now();
        }
    }
    if (!built) {
        return false;
    }
    // The plan is passed on so that bind does not read the cache again.
    return bind(w, h, layout, &plan, false);
}

bool MotionEngine::cutCopy(const FrameView& prev, const FrameView& next, const FrameTarget& out,
                           float tc) {
    // The nearer source frame is copied: tc 0.3 copies prev, and 0.5 or more copies next.
    rife::cpuDirectCopy(*m_pool, view(tc < 0.5f ? prev : next), target(out));
    m_lastSceneCut = true;
    return true;
}

bool MotionEngine::interpolate(const FrameView& prev, const FrameView& next, const FrameTarget& out,
                               float t, float sceneThreshold) {
    if (!prev.texels || !next.texels || !out.texels) {
        return false;
    }
    // bind runs before m_mutex is taken because bind locks it itself, and a std::mutex cannot be
    // locked twice by one thread.
    if (prev.width > 0 && prev.height > 0 && !isReadyFor(prev.width, prev.height) &&
        !bind(prev.width, prev.height, layoutFor(prev.width, prev.height), nullptr, true)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (!m_runtimeReady) {
        return false;
    }
    // A forget request from the render thread takes effect here, under the lock.
    forgetPairsIfAsked();
    return interpolateLocked(prev, next, out, t, sceneThreshold);
}

bool MotionEngine::interpolateLocked(const FrameView& prev, const FrameView& next,
                                     const FrameTarget& out, float t, float sceneThreshold) {
    const int W = prev.width, H = prev.height;
    if (W <= 0 || H <= 0 || next.width != W || next.height != H || out.width != W ||
        out.height != H) {
        return false;
    }
    if (!ensureFor(W, H)) {
        return false;
    }
    if (out.identity == prev.identity || out.identity == next.identity ||
        out.texels == prev.texels || out.texels == next.texels) {
        return false;
    }
    // Example: t = 0 runs the network at 0.01 rather than copying prev.
    const float tc = t < 0.01f ? 0.01f : (t > 0.99f ? 0.99f : t);
    // Kept so that a fallback in interpolateReusingFlow uses the same threshold.
    m_lastThreshold = sceneThreshold;
    const auto start = Clock::now();
    // Identical frames on both sides need no network; m_lastInferenceMs is left as it was.
    if (prev.identity == next.identity) {
        rife::cpuDirectCopy(*m_pool, view(next), target(out));
        m_lastSceneDiff = 0.0f;
        m_lastSceneCut = false;
        return true;
    }
    unsigned long long fixed = 0;
    // Fills the network inputs and computes the scene difference in one pass. This runs on every
    // call, even when the cached decision below is reused.
    rife::cpuPreprocessAndSceneDiff(
        *m_pool, view(prev), view(next), m_img0.data(), m_img1.data(), &m_timestep, &fixed, tc,
        m_layout.contentWidth, m_layout.contentHeight, m_layout.tensorWidth, m_layout.tensorHeight);
    // The decision is keyed on the slots' generations: a slot rewritten by the
    // ring is a new pair even when the textures are the same.
    const PairKey key{prev.identity, prev.generation, next.identity, next.generation, true};
    bool cut = false;
    // The same pair keeps its first decision, so calls for other t never flip between cut and
    // blend.
    if (key == m_lastPair) {
        cut = m_lastPairCut;
        m_lastSceneDiff = m_lastPairDiff;
    } else {
        const float d = rife::sceneDiffFromFixed(fixed);
        m_lastSceneDiff = d;
        // Example: with the 0.3 that engineCalls passes, a difference of 0.31 is a cut.
        cut = d >= sceneThreshold;
        m_lastPair = key;
        m_lastPairDiff = d;
        m_lastPairCut = cut;
    }
    bool result = false;
    if (cut) {
        result = cutCopy(prev, next, out, tc);
    } else {
        m_lastSceneCut = false;
        if (m_network->run(m_img0.data(), m_img1.data(), tc, m_flowMask.data())) {
            // Records which pair the flows in m_flowMask belong to. A cut leaves m_flowPair on the
            // earlier pair.
            m_flowPair = key;
            const GuardSettings g = guard();
            // The guard sends threshold 0 when the motion guard is off. The hardsub guard works
            // only together with the motion guard.
            const float threshold = g.motionGuardEnabled ? g.stillPixelThreshold : 0.0f;
            const bool hardsub = g.motionGuardEnabled && g.hardsubGuardEnabled;
            rife::cpuWarpSynthesize(*m_pool, view(prev), view(next), m_flowMask.data(), target(out),
                                    m_layout.contentWidth, m_layout.contentHeight,
                                    m_layout.tensorWidth, m_layout.tensorHeight, threshold,
                                    hardsub);
            result = true;
        }
    }
    if (result) {
        m_lastInferenceMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return result;
}

bool MotionEngine::interpolateReusingFlow(const FrameView& prev, const FrameView& next,
                                          const FrameTarget& out, float t, float t0) {
    if (!prev.texels || !next.texels || !out.texels) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Unlike interpolate, this never binds. Without a bound network and flows it returns false.
    if (!m_runtimeReady || !m_contextReady || !m_network || m_flowMask.empty()) {
        return false;
    }
    forgetPairsIfAsked();
    const int W = prev.width, H = prev.height;
    if (W <= 0 || H <= 0 || next.width != W || next.height != H || out.width != W ||
        out.height != H || layoutFor(W, H).tensorWidth != m_layout.tensorWidth ||
        layoutFor(W, H).tensorHeight != m_layout.tensorHeight) {
        return false;
    }
    if (out.identity == prev.identity || out.identity == next.identity ||
        out.texels == prev.texels || out.texels == next.texels) {
        return false;
    }
    const float tc = t < 0.01f ? 0.01f : (t > 0.99f ? 0.99f : t);
    // Clamping t0 keeps both divisors below at 0.05 or more.
    const float t0c = t0 < 0.05f ? 0.05f : (t0 > 0.95f ? 0.95f : t0);
    const auto start = Clock::now();
    if (prev.identity == next.identity) {
        rife::cpuDirectCopy(*m_pool, view(next), target(out));
        return true;
    }
    const PairKey key{prev.identity, prev.generation, next.identity, next.generation, true};
    if (!(key == m_flowPair)) {
        // The flows belong to another pair (the last run was a cut, or the ring
        // moved on): keep this pair's cut decision, or run the network for it.
        if (key == m_lastPair && m_lastPairCut) {
            return cutCopy(prev, next, out, tc);
        }
        // interpolateLocked is called because m_mutex is already held. Its network run makes this
        // pair the flow pair for later calls.
        return interpolateLocked(prev, next, out, t, m_lastThreshold);
    }
    // The flows were computed for t0 and are scaled to t on each side. Example: flows from t0 =
    // 0.5 used at t = 0.25 give k0 = 0.5 and k1 = 1.5.
    const float k0 = tc / t0c;
    const float k1 = (1.0f - tc) / (1.0f - t0c);
    const GuardSettings g = guard();
    const float threshold = g.motionGuardEnabled ? g.stillPixelThreshold : 0.0f;
    const bool hardsub = g.motionGuardEnabled && g.hardsubGuardEnabled;
    rife::cpuScaledWarpSynthesize(*m_pool, view(prev), view(next), m_flowMask.data(), target(out),
                                  m_layout.contentWidth, m_layout.contentHeight,
                                  m_layout.tensorWidth, m_layout.tensorHeight, k0, k1, tc,
                                  threshold, hardsub);
    m_lastInferenceMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

void MotionEngine::forgetPairsAndFlows() {
    // Asked from the render thread, which must not wait for a run in progress: the next
    // interpolation forgets, under the engine lock.
    m_forgetPairs = true;
}

void MotionEngine::forgetPairsIfAsked() {
    // exchange clears the flag as it reads it, so one request forgets once.
    if (!m_forgetPairs.exchange(false)) {
        return;
    }
    m_lastPair = {};
    m_lastPairDiff = 0.0f;
    m_lastPairCut = false;
    m_flowPair = {};
}

void MotionEngine::startPreoptimization() {
    // Assigning to a joinable std::thread calls std::terminate, so any earlier thread is joined
    // first.
    if (m_preoptThread.joinable()) {
        m_preoptThread.join();
    }
    m_stopPreoptimization = false;
    m_preoptThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "motion/preopt");
        platform::compute::lowerThisThreadPriority();
        preoptimizationLoop();
    });
}

void MotionEngine::preoptimizationLoop() {
    std::vector<TensorLayout> layouts;
    {
        std::lock_guard lock(m_progressMutex);
        m_progressRows.clear();
        bool anyQueued = false;
        for (const Preset& p : kPresets) {
            const TensorLayout l = layoutFor(p.width, p.height);
            layouts.push_back(l);
            const bool present = cachePresent(cacheFilePath(l.tensorWidth, l.tensorHeight));
            anyQueued = anyQueued || !present;
            m_progressRows.push_back({p.labelId, p.width, p.height,
                                      present ? EngineRowState::Ready : EngineRowState::Queued, 0});
        }
        // When every preset is already cached, the display never shows and the thread ends at
        // once.
        m_progressVisible = anyQueued;
        m_progressFinished = !anyQueued;
        if (!anyQueued) {
            return;
        }
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (m_stopPreoptimization || !m_runtimeReady) {
            break;
        }
        const TensorLayout& l = layouts[i];
        auto setRow = [&](EngineRowState state) {
            std::lock_guard lock(m_progressMutex);
            if (i < m_progressRows.size()) {
                m_progressRows[i].state = state;
            }
            if (state == EngineRowState::Tuning) {
                m_progressStartTime = Clock::now();
            }
        };
        // Checked again because buildFor may have built this size since the rows were made.
        if (cachePresent(cacheFilePath(l.tensorWidth, l.tensorHeight))) {
            setRow(EngineRowState::Ready);
            continue;
        }
        setRow(EngineRowState::Tuning);
        std::vector<uint8_t> plan;
        // The stop flag doubles as the build's cancel flag, so shutdown can cut a long build
        // short.
        const bool ok =
            loadOrBuildEngine(l.tensorWidth, l.tensorHeight, plan, &m_stopPreoptimization);
        // A build that fails because it was stopped goes back to Queued, not Failed.
        if (m_stopPreoptimization && !ok) {
            setRow(EngineRowState::Queued);  // stopped, not failed
            break;
        }
        setRow(ok ? EngineRowState::Ready : EngineRowState::Failed);
        // A preset build must not leave its text over the engine in use.
        restoreBoundStatus();
        // A 200 ms pause between presets, in 20 ms steps so that a stop is noticed within about 20
        // ms.
        for (int slept = 0; slept < 200 && !m_stopPreoptimization; slept += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::lock_guard lock(m_progressMutex);
    m_progressFinished = true;
    m_progressEndTime = Clock::now();
}

bool MotionEngine::progressShownLocked(Clock::time_point now) {
    if (!m_progressVisible || m_progressRows.empty()) {
        return false;
    }
    // The display stays for 2.5 s after finishing. m_progressVisible is then cleared, so later
    // calls return false at once.
    if (m_progressFinished && now - m_progressEndTime >= std::chrono::milliseconds(2500)) {
        m_progressVisible = false;
        return false;
    }
    return true;
}

bool MotionEngine::progressVisible() {
    std::lock_guard lock(m_progressMutex);
    return progressShownLocked(Clock::now());
}

EngineProgressSnapshot MotionEngine::progressSnapshot() {
    std::lock_guard lock(m_progressMutex);
    EngineProgressSnapshot snap;
    const auto now = Clock::now();
    if (!progressShownLocked(now)) {
        return snap;
    }
    snap.visible = true;
    snap.finished = m_progressFinished;
    snap.rowCount = static_cast<int>(m_progressRows.size());
    snap.rows = m_progressRows;
    for (std::size_t j = 0; j < snap.rows.size(); ++j) {
        auto& row = snap.rows[j];
        // Failed rows count as done, so readyCount reaches rowCount once every row has ended.
        if (row.state == EngineRowState::Ready || row.state == EngineRowState::Failed) {
            ++snap.readyCount;
        } else if (row.state == EngineRowState::Tuning) {
            // All Tuning rows share m_progressStartTime. If several rows are Tuning, the last one
            // is reported as current.
            const auto secs =
                std::chrono::duration_cast<std::chrono::seconds>(now - m_progressStartTime).count();
            row.elapsedSeconds = static_cast<int>(std::max<long long>(0, secs));
            snap.currentRow = static_cast<int>(j);
            snap.currentElapsedSeconds = row.elapsedSeconds;
        }
    }
    return snap;
}

}  // namespace motion
