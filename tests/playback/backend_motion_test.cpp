// MpvBackend with the motion engine on the CPU pseudo-device and a stand-in model, real
// libmpv on a software GL context: a 24 fps clip shown at 60 Hz gets intermediate frames
// at the pacing's t values, each the cross-fade of the two ring frames; the engine's
// status, progress and messages; and frame blending when the engine cannot start.

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "display_sync_wait.h"
#include "gl_test_env.h"
#include "motion/motion_engine.h"
#include "platform/gl.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "standin_model.h"
#include "test_clips.h"
#include "tests/support/give_up.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::waitFor;

// RGBA of every texel, row 0 first as stored.
std::vector<float> readTexture(const VideoFrame& frame) {
    std::vector<float> px(static_cast<size_t>(frame.width * frame.height) * 4);
    readTextureRgba(frame.texture, frame.width, frame.height, px.data());
    return px;
}

class BackendMotion : public ::testing::Test {
protected:
    void SetUp() override {
        context = testGlContext();
        if (!context)
            GTEST_SKIP() << "no GL context";
        ASSERT_TRUE(presenter.init());
        root = fs::path(PLAYER_TEST_CLIPS) / "motion_engine_root";
        fs::remove_all(root);
        fs::create_directories(root / "exe" / "models");
        const std::string model = standin::makeModel({});  // zero flows, mask 1 - t
        std::ofstream(root / "exe" / "models" / "velvo_motion_core.onnx", std::ios::binary)
            << model;
        options.audioOutput = "null";
        options.logFile = std::string(PLAYER_TEST_CLIPS) + "/mpv_motion_test.log";
        options.displayHz = 60.0;
        options.tensorRtCapable = true;
        options.makeMotionEngine = [this] {
            motion::MotionEngineHooks hooks;
            hooks.exeDir = root / "exe";
            hooks.workingDir = root;
            hooks.appDataDir = root / "app";
            hooks.preoptimize = false;
            hooks.workerThreads = 2;
            // The still-pixel guard would keep the clip's small steps from blending.
            hooks.guardSettings = [] { return motion::GuardSettings{false, 0.15f, false}; };
            return std::make_unique<motion::MotionEngine>(hooks);
        };
        Settings& settings = Settings::instance();
        savedTarget = settings.motionTarget;
        savedQuality = settings.motionQuality;
    }
    void TearDown() override {
        backend.shutdown();
        Settings::instance().motionTarget = savedTarget;
        Settings::instance().motionQuality = savedQuality;
        setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);
    }
    bool start() {
        BackendHost host;
        host.postMessage = [this](unsigned message, uintptr_t wParam, intptr_t) {
            std::lock_guard lock(postedMutex);
            if (message == MpvBackend::kMotionEngineStatusMessage)
                posted.push_back(static_cast<int>(wParam));
        };
        host.invalidate = [] {};
        return backend.initialize(context, &presenter, host, options);
    }
    std::vector<int> postedSoFar() {
        std::lock_guard lock(postedMutex);
        return posted;
    }

    platform::GlContext* context = nullptr;
    Presenter presenter;
    MpvBackend backend;
    BackendOptions options;
    fs::path root;
    MotionTarget savedTarget{};
    MotionQuality savedQuality{};
    std::mutex postedMutex;
    std::vector<int> posted;
};

TEST_F(BackendMotion, TwentyFourFpsClipShowsCrossFadesOfTheRingFramesAtPacedTimes) {
    setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);
    const std::string clip = numberedClip(48, 24, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_NE(backend.motionEngine(), nullptr);
    EXPECT_FALSE(backend.usingMpvInterpolation());
    EXPECT_EQ(backend.motionEngineName(), L"VelvoMotion AI Ready (sm_00)");

    ASSERT_TRUE(backend.openFile(fs::path(clip).wstring(), false));
    backend.pause();
    ASSERT_TRUE(waitFor([&] { return backend.motionEngine()->isReadyFor(64, 48); }, 20000ms));
    // Built for the ring's size (64 x 48 in a 64 x 64 tensor): a row while it ran, then
    // the "build starts" and "build done" messages.
    const motion::EngineProgressSnapshot progress = backend.engineProgress();
    ASSERT_TRUE(progress.visible);
    ASSERT_EQ(progress.rowCount, 1);
    EXPECT_EQ(progress.rows[0].width, 64);
    EXPECT_EQ(progress.rows[0].height, 48);
    EXPECT_EQ(progress.rows[0].state, motion::EngineRowState::Ready);
    EXPECT_TRUE(waitFor([&] { return postedSoFar() == std::vector<int>{1, 2}; }, 2000ms));
    EXPECT_EQ(backend.motionEngineName(), L"VelvoMotion AI [64x64 Active]");

    // Spans of round(out / source rate) ticks, so t = k / span between two frames. At 60
    // that is 2.5: 3 at exactly 24 fps, 2 when libmpv estimates a hair above. 72 gives 3.
    // Whatever the quality, a pair runs the network once, at the t nearest the middle;
    // its other frames reuse those flows.
    struct Case {
        MotionTarget target;
        double displayHz;
        MotionQuality quality;
    };
    for (const Case c : {Case{MotionTarget::Target60, 60.0, MotionQuality::Extreme},
                         Case{MotionTarget::Target72, 72.0, MotionQuality::Fast}}) {
        SCOPED_TRACE(c.displayHz);
        Settings::instance().motionTarget = c.target;
        Settings::instance().motionQuality = c.quality;
        int reused = 0;
        backend.seek(0.0, true);
        backend.play();
        std::set<long> tMilli;
        int checked = 0, cuts = 0;
        // Sampled until enough blends and the phases in question were seen: a busy
        // machine takes longer but sees the same frames. Nothing here counts on
        // how many frames a second the machine manages.
        const bool three = c.displayHz == 72.0;
        auto enough = [&] {
            return checked - cuts >= 8 && (tMilli.count(333) || tMilli.count(500)) &&
                   (!three || (tMilli.count(667) && reused > 0));
        };
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!enough() && std::chrono::steady_clock::now() < giveUp) {
            if (!backend.isPlaying()) {  // the clip ended: from the start again
                backend.seek(0.0, true);
                backend.play();
            }
            VideoFrame frame, compare;
            if (!backend.pickFrame(c.displayHz, frame, compare) ||
                backend.lastPick().choice != PickChoice::Interpolated) {
                std::this_thread::sleep_for(16ms);
                continue;
            }
            const PickReport pick = backend.lastPick();
            const long span = pick.span;
            const double k = pick.t * static_cast<double>(span);
            EXPECT_NEAR(k, std::round(k), 1e-9) << pick.t << " span " << span;
            EXPECT_GT(pick.t, 0.02);
            EXPECT_LT(pick.t, 0.98);
            tMilli.insert(std::lround(pick.t * 1000));
            EXPECT_EQ(frame.slot, -1);
            EXPECT_EQ(compare, pick.previous);
            const std::vector<float> out = readTexture(frame);
            const std::vector<float> a = readTexture(pick.previous);
            const std::vector<float> b = readTexture(pick.latest);
            // The stand-in's mask 1 - t gives (1 - t) prev + t next. Reused flows keep
            // the mask 1 - t0 of their run, corrected to t. At a cut (the clip's level
            // wraps) the nearer frame is copied.
            const bool cut = backend.motionEngine()->m_lastSceneCut.load();
            cuts += cut;
            const double t = pick.t;
            double prevWeight = 1.0 - t;
            if (pick.reusedFlow) {
                ++reused;
                EXPECT_NE(pick.runT, static_cast<float>(t));
                const double m = 1.0 - pick.runT;
                prevWeight = (1 - t) * m / ((1 - m) * t + (1 - t) * m + 1e-6);
            }
            int bad = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const double want =
                    cut ? (t < 0.5 ? a[i] : b[i]) : prevWeight * a[i] + (1 - prevWeight) * b[i];
                const double tolerance = std::max(1e-6, std::abs(want) * 0x1p-10);
                bad += std::abs(out[i] - want) > tolerance;
            }
            EXPECT_EQ(bad, 0) << "t " << t << " cut " << cut << " reused " << pick.reusedFlow;
            ++checked;
            std::this_thread::sleep_for(16ms);
        }
        EXPECT_GE(checked - cuts, 8);                         // blends, not only copies at cuts
        EXPECT_TRUE(tMilli.count(333) || tMilli.count(500));  // the first phase of a span
        if (three) {
            EXPECT_TRUE(tMilli.count(667));
            EXPECT_GT(reused, 0);  // t = 2/3 reuses the run of t = 1/3
        }
        backend.pause();
    }
    // Each ring frame is read back once, however many intermediate frames use it.
    EXPECT_GT(backend.slotReadbacks(), 0u);
    EXPECT_LE(backend.slotReadbacks(), backend.publishedFrames());

    backend.shutdown();
    EXPECT_EQ(backend.motionEngine(), nullptr);
    EXPECT_EQ(backend.engineProgress().rowCount, 0);
    backend.shutdown();
}

TEST_F(BackendMotion, AFailedBuildIsTriedAgainWhenTheNextFileOpens) {
    setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);
    const fs::path model = root / "exe" / "models" / "velvo_motion_core.onnx";
    const std::string good = [&] {
        std::ifstream in(model, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    std::ofstream(model, std::ios::binary | std::ios::trunc) << "not a model";
    const std::string clip = numberedClip(48, 24, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(fs::path(clip).wstring(), false));
    backend.pause();
    ASSERT_TRUE(waitFor([&] { return postedSoFar() == std::vector<int>{1, 2}; }, 20000ms));
    EXPECT_FALSE(backend.motionEngine()->isReadyFor(64, 48));
    // The same size again keeps the ring; the engine is asked for all the same.
    std::ofstream(model, std::ios::binary | std::ios::trunc) << good;
    ASSERT_TRUE(backend.openFile(fs::path(clip).wstring(), false));
    backend.pause();
    EXPECT_TRUE(waitFor([&] { return backend.motionEngine()->isReadyFor(64, 48); }, 20000ms));
}

TEST_F(BackendMotion, WithoutAComputeDeviceFrameBlendingRuns) {
    // Allowed, but neither a GPU nor the pseudo-device: the engine stays uninitialised.
    unsetenv("KIRUN_CPU_PSEUDO_DEVICE");
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_NE(backend.motionEngine(), nullptr);
    EXPECT_TRUE(backend.usingMpvInterpolation());
    // The blending starts in the media-clock mode, where it is off: named only once on.
    EXPECT_EQ(backend.motionEngineName(), L"Hardware acceleration initialization failed");
    ASSERT_TRUE(backend.openFile(fs::path(clip).wstring(), false));
    EXPECT_TRUE(driveUntilDisplaySync(backend));
    EXPECT_TRUE(backend.displaySyncActive());
    EXPECT_EQ(backend.motionEngineName(), L"Universal Smooth");
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return backend.pickFrame(60.0, frame, compare); }, 3000ms));
    EXPECT_NE(backend.lastPick().choice, PickChoice::Interpolated);
    EXPECT_FALSE(backend.engineProgress().visible);
    EXPECT_TRUE(postedSoFar().empty());
}

}  // namespace
