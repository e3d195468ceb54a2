// The engine end to end on the CPU pseudo-device with stand-in models: the
// padded-size rule, the plan cache, progress rows, and interpolation results.

#include <gtest/gtest.h>

#include "core/settings.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "motion/model_files.h"
#include "motion/motion_engine.h"
#include "motion/rife_kernel_math.h"
#include "platform/crypto.h"
#include "standin_model.h"

namespace {

namespace fs = std::filesystem;
using motion::FrameTarget;
using motion::FrameView;
using motion::MotionEngine;
using motion::MotionEngineHooks;

// Holds one CPU frame as RGBA half floats, four uint16 per pixel in row-major order, along with
// the identity and generation that the engine's views carry. Tests write pixels with set() and
// read results back as float with at().
struct Frame {
    int width, height;
    // identity names the slot a frame sits in. generation starts at 1;
    // CutDecisionFollowsSlotGenerations raises it to 2 to present new content in the same slots.
    uint64_t identity, generation = 1;
    std::vector<uint16_t> texels;
    Frame(int w, int h, uint64_t id)
        : width(w), height(h), identity(id), texels(static_cast<size_t>(w) * h * 4) {}
    // Alpha is always written as 1.0, so CrossFadeIsExact can expect exactly 1.0 in the output's
    // alpha channel.
    void set(int x, int y, float r, float g, float b) {
        uint16_t* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
        t[0] = rife::floatToHalf(r);
        t[1] = rife::floatToHalf(g);
        t[2] = rife::floatToHalf(b);
        t[3] = rife::floatToHalf(1.0f);
    }
    float at(int x, int y, int c) const {
        return rife::halfToFloat(texels[(static_cast<size_t>(y) * width + x) * 4 + c]);
    }
    // view() carries the generation but target() does not. The output is known only by identity,
    // which SameTextureCopiesAndOutputMustDiffer reuses to make the output alias an input.
    FrameView view() const { return {texels.data(), width, height, identity, generation}; }
    FrameTarget target() { return {texels.data(), width, height, identity}; }
};

// The frame is fully determined by the seed, and each pixel draws r, g and b in turn. flatFrame
// passes lo equal to hi so that every colour channel holds v.
Frame patternFrame(int w, int h, uint64_t id, unsigned seed, float lo, float hi) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    Frame f(w, h, id);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            f.set(x, y, d(rng), d(rng), d(rng));
        }
    }
    return f;
}

Frame flatFrame(int w, int h, uint64_t id, float v) {
    return patternFrame(w, h, id, 0, v, v);
}

// One half-float step near v, the precision the output is stored at.
float halfUlp(float v) {
    // Above the subnormal range, a half float has 10 mantissa bits, so |v|·2^-10 bounds one step
    // near v (0.5 gives about 0.00049). 2^-24 is the smallest subnormal step and serves as the
    // floor near zero.
    return std::max(std::ldexp(1.0f, -24), std::abs(v) * 0x1p-10f);
}

// Each test gets its own tree under the temp directory, named by process id and test name, so
// cache files are never shared between tests or concurrent runs. exe holds models and their cache,
// and wd is the working directory.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("motion_engine_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers from an earlier run with the same pid and name, so every cache starts
        // empty and the buildCount assertions hold.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "exe");
        fs::create_directories(m_root / "wd");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes into exe/models. The default name is the plain model that the engine picks up, and
    // the trunc mode lets a test replace the model under the same name.
    void writeModel(const standin::ModelDesc& desc, const char* name = "velvo_motion_core.onnx") {
        const std::string bytes = standin::makeModel(desc);
        fs::create_directories(m_root / "exe" / "models");
        std::ofstream out(m_root / "exe" / "models" / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), bytes.size());
    }

    // All engine directories point into the test tree. guardSettings reads m_guard at each call,
    // so a test sets m_guard before it starts the engine.
    MotionEngineHooks hooks(bool preoptimize = false) {
        MotionEngineHooks h;
        h.exeDir = m_root / "exe";
        h.workingDir = m_root / "wd";
        h.appDataDir = m_root / "app";
        h.preoptimize = preoptimize;
        h.workerThreads = 4;
        h.contentPixelBudget = 0;  // the preset sizes as they are
        h.guardSettings = [this] { return m_guard; };
        return h;
    }

    // init is checked with EXPECT, so a failed start is recorded while the engine is still
    // returned to the test.
    std::unique_ptr<MotionEngine> startEngine(bool preoptimize = false) {
        auto e = std::make_unique<MotionEngine>(hooks(preoptimize));
        EXPECT_TRUE(e->init(true, L""));
        return e;
    }

    fs::path m_root;
    // The default guard values. ConstantFlowIsAPureShift switches the two flags on so that its 3
    // px and 2 px flows pass.
    motion::GuardSettings m_guard{false, 0.15f, false};
};

// In this table every expected tensor side is the content side rounded up to a multiple of 64 (720
// → 768, 1025 → 1088, 540 → 576), with 64 as the floor (32 → 64). The larger inputs are halved
// with rounding up (2049 → 1025), and only once, since 7680 x 4320 gives 3840 x 2160.
TEST(TensorLayout, PaddedSizeTable) {
    struct Case {
        int w, h, cw, ch, tw, th;
    } cases[] = {
        {1920, 1080, 1920, 1080, 1920, 1088},
        {3840, 2160, 1920, 1080, 1920, 1088},
        {1280, 720, 1280, 720, 1280, 768},
        {2048, 1200, 2048, 1200, 2048, 1216},
        {2049, 1200, 1025, 600, 1088, 640},
        {7680, 4320, 3840, 2160, 3840, 2176},
        {32, 32, 64, 64, 64, 64},
        {2560, 1920, 1280, 960, 1280, 960},
        {1080, 1920, 540, 960, 576, 960},
    };
    for (const auto& c : cases) {
        const auto l = motion::tensorLayoutFor(c.w, c.h);
        EXPECT_EQ(l.contentWidth, c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(l.contentHeight, c.ch) << c.w << "x" << c.h;
        EXPECT_EQ(l.tensorWidth, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(l.tensorHeight, c.th) << c.w << "x" << c.h;
    }
    // The CPU budget halves the content until it fits.
    struct Budget {
        int w, h;
        long long budget;
        int cw, ch, tw, th;
    } budgets[] = {
        {1920, 1080, 640 * 360, 480, 270, 512, 320},
        {1280, 720, 640 * 360, 640, 360, 640, 384},
        {640, 360, 640 * 360, 640, 360, 640, 384},
        {3840, 2160, 640 * 360, 480, 270, 512, 320},
        {1080, 1920, 640 * 360, 270, 480, 320, 512},
        {100, 100, 1, 64, 64, 64, 64},
    };
    // Worked row: 1920 x 1080 against a budget of 230400 halves to 960 x 540 (518400 pixels, still
    // over), then to 480 x 270 (129600), padded to 512 x 320. 640 x 360 equals the budget and
    // stays. With a budget of 1, the content stops at the 64 floor.
    for (const auto& c : budgets) {
        const auto l = motion::tensorLayoutFor(c.w, c.h, c.budget);
        EXPECT_EQ(l.contentWidth, c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(l.contentHeight, c.ch) << c.w << "x" << c.h;
        EXPECT_EQ(l.tensorWidth, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(l.tensorHeight, c.th) << c.w << "x" << c.h;
    }
    // The label follows the aspect ratio. 1440 x 1080 is 4:3, like the 144 x 108 build in
    // FailedBuildShowsFailedRow, whose row expects this same id.
    EXPECT_EQ(motion::progressLabelId(1080, 1920), 381);
    EXPECT_EQ(motion::progressLabelId(1440, 1080), 379);
    EXPECT_EQ(motion::progressLabelId(1000, 1000), 382);
    EXPECT_EQ(motion::progressLabelId(1920, 1080), 378);
    EXPECT_EQ(motion::progressLabelId(2560, 1080), 380);
}

// Each way init can fail leaves its own status id: refused by the caller's flag, no model file
// yet, and no device to run on.
TEST_F(Engine, InitStatuses) {
    MotionEngine refused(hooks());
    EXPECT_FALSE(refused.init(false, L""));
    EXPECT_EQ(refused.statusId(), 354);
    MotionEngine noModel(hooks());
    EXPECT_FALSE(noModel.init(true, L""));
    EXPECT_EQ(noModel.statusId(), 355);
    EXPECT_EQ(noModel.statusText(), L"AI Engine module missing");

    writeModel({});
    // Without the pseudo-device asked for there is nowhere to run: frame blending.
    unsetenv("KIRUN_CPU_PSEUDO_DEVICE");
    MotionEngine noDevice(hooks());
    EXPECT_FALSE(noDevice.init(true, L""));
    EXPECT_EQ(noDevice.statusId(), 356);
    setenv("KIRUN_CPU_PSEUDO_DEVICE", "1", 1);

    auto e = startEngine();
    EXPECT_EQ(e->statusText(), L"VelvoMotion AI Ready (sm_00)");
    EXPECT_TRUE(e->init(true, L""));  // second call: at once
    EXPECT_FALSE(e->isReadyFor(64, 64));
    ASSERT_TRUE(e->buildFor(64, 64));
    EXPECT_TRUE(e->isReadyFor(64, 64));
    EXPECT_TRUE(e->isReadyFor(40, 30));  // same 64 x 64 tensor
    // 128 x 64 needs a different tensor from the bound 64 x 64 one, so it is not ready.
    EXPECT_FALSE(e->isReadyFor(128, 64));
    EXPECT_EQ(e->statusText(), L"VelvoMotion AI [64x64 Active]");
}

// Two threads request the same size at once, and a build count of 1 shows that the second request
// waits for the first build instead of starting its own. The inner scope destroys that engine
// before a fresh one reads the same cache.
TEST_F(Engine, CacheHitMissAndOneBuildForTwoRequests) {
    writeModel({});
    {
        auto e = startEngine();
        std::thread other([&] { EXPECT_TRUE(e->buildFor(192, 128)); });
        EXPECT_TRUE(e->buildFor(192, 128));
        other.join();
        EXPECT_EQ(e->buildCount(), 1);
        EXPECT_TRUE(fs::exists(e->cacheDir() / "vm_opt_101601_sm00_192x128.bin"));
        // The cache directory sits under the model directory, compared in canonical form because
        // the engine returns a resolved path.
        EXPECT_EQ(e->cacheDir(), fs::weakly_canonical(m_root / "exe" / "models" / "cache"));
    }
    auto again = startEngine();
    ASSERT_TRUE(again->buildFor(192, 128));
    EXPECT_EQ(again->buildCount(), 0);  // read from the cache
}

// The generated model's 2048-byte doc string keeps real plans over 1 KiB. A 1024-byte file is
// therefore taken as absent, while 4096 bytes of 'z' are large enough but are not a plan.
TEST_F(Engine, SmallCorruptOrForeignCacheFilesAreRebuilt) {
    writeModel({});
    auto e = startEngine();
    const fs::path cache = e->cacheFilePath(64, 64);
    auto writeBytes = [&](size_t n) {
        std::ofstream out(cache, std::ios::binary | std::ios::trunc);
        out << std::string(n, 'z');
    };
    std::vector<uint8_t> plan;
    writeBytes(1024);  // too small to count
    ASSERT_TRUE(e->loadOrBuildEngine(64, 64, plan));
    EXPECT_EQ(e->buildCount(), 1);
    writeBytes(4096);  // corrupt: deleted and rebuilt, not kept forever
    ASSERT_TRUE(e->loadOrBuildEngine(64, 64, plan));
    EXPECT_EQ(e->buildCount(), 2);
    ASSERT_TRUE(e->loadOrBuildEngine(64, 64, plan));
    EXPECT_EQ(e->buildCount(), 2);  // the rebuilt file is good

    // The same file name for another model: the digest tells them apart.
    standin::ModelDesc other;
    other.flow0X = 1.0f;
    writeModel(other);
    // Moves the model's modification time an hour ahead, so the rewritten file does not carry the
    // same timestamp as the one the plan was built from.
    fs::last_write_time(e->modelPath(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_TRUE(e->loadOrBuildEngine(64, 64, plan));
    EXPECT_EQ(e->buildCount(), 3);
}

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// std::search returns begin for an empty needle, so an empty needle counts as found in any
// non-empty haystack.
bool contains(const std::vector<uint8_t>& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The planted file uses the 128 x 128 name and holds "KVMP", 52 bytes of 0x01, then the whole
// serialized model. Building another size must delete it, and the new plan must not embed the
// model.
TEST_F(Engine, PlanFilesHoldNoModelBytesAndOldOnesGo) {
    writeModel({});
    const std::string model = standin::makeModel({});
    auto e = startEngine();
    // A plan of the older format for another size, with the model in it.
    fs::create_directories(e->cacheDir());
    const fs::path old = e->cacheFilePath(128, 128);
    {
        std::ofstream out(old, std::ios::binary);
        out << "KVMP" << std::string(52, '\1') << model;
    }
    ASSERT_TRUE(e->buildFor(64, 64));
    const auto plan = fileBytes(e->cacheFilePath(64, 64));
    EXPECT_FALSE(plan.empty());
    // The first 24 bytes of the serialized model serve as a signature to search for.
    EXPECT_FALSE(contains(plan, model.substr(0, 24)));
    EXPECT_FALSE(fs::exists(old));
}

// Trace with a limit of 2: 64 x 64 is built, 128 x 64 is built, 64 x 64 hits and becomes the most
// recent, and 192 x 64 is built and evicts 128 x 64. That makes 3 builds and 2 files.
TEST_F(Engine, CacheKeepsTheMostRecentlyUsedPlans) {
    writeModel({});
    auto h = hooks();
    h.maxCachedPlans = 2;
    MotionEngine e(h);
    ASSERT_TRUE(e.init(true, L""));
    std::vector<uint8_t> plan;
    ASSERT_TRUE(e.loadOrBuildEngine(64, 64, plan));
    ASSERT_TRUE(e.loadOrBuildEngine(128, 64, plan));
    ASSERT_TRUE(e.loadOrBuildEngine(64, 64, plan));  // a hit: now the most recent
    ASSERT_TRUE(e.loadOrBuildEngine(192, 64, plan));
    EXPECT_EQ(e.buildCount(), 3);
    EXPECT_TRUE(fs::exists(e.cacheFilePath(64, 64)));
    EXPECT_FALSE(fs::exists(e.cacheFilePath(128, 64)));
    EXPECT_TRUE(fs::exists(e.cacheFilePath(192, 64)));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(e.cacheDir())) {
        // Only .bin files are counted, so any other file in the cache directory does not affect
        // the total.
        files += entry.path().extension() == ".bin";
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(Engine, ReadinessIgnoresABackgroundBuild) {
    writeModel({});
    auto e = startEngine();
    ASSERT_TRUE(e->buildFor(64, 64));
    // Another size building (the pre-optimisation, or the next file's size).
    e->m_building = true;
    EXPECT_TRUE(e->isReadyFor(64, 64));
    EXPECT_FALSE(e->isReadyFor(128, 64));
    e->m_building = false;
    // A real build of another size meanwhile leaves the bound engine in use.
    std::thread other([&] {
        std::vector<uint8_t> plan;
        EXPECT_TRUE(e->loadOrBuildEngine(192, 64, plan));
    });
    EXPECT_TRUE(e->isReadyFor(64, 64));
    other.join();
    EXPECT_TRUE(e->isReadyFor(64, 64));
}

// Four output planes break the flow-and-mask interface, so the build fails. 144 x 108 pads to 192
// x 128 (144 → 192, 108 → 128), which is why the missing cache file is checked under that size.
TEST_F(Engine, FailedBuildShowsFailedRow) {
    standin::ModelDesc broken;
    broken.outputPlanes = 4;
    writeModel(broken);
    auto e = startEngine();
    EXPECT_FALSE(e->buildFor(144, 108));  // 4:3
    EXPECT_EQ(e->statusText(), L"Neural Engine optimization failed");
    const auto snap = e->progressSnapshot();
    ASSERT_TRUE(snap.visible);
    ASSERT_EQ(snap.rowCount, 1);
    EXPECT_EQ(snap.rows[0].labelId, 379);
    EXPECT_EQ(snap.rows[0].state, motion::EngineRowState::Failed);
    EXPECT_TRUE(snap.finished);
    EXPECT_TRUE(e->progressVisible());  // the same answer without copying the rows
    EXPECT_FALSE(fs::exists(e->cacheFilePath(192, 128)));
    EXPECT_FALSE(e->isReadyFor(144, 108));
}

// The sealed file is laid out as the 12-byte nonce, then the ciphertext, then the GCM tag, all
// under the key from Settings. With no .onnx present, the engine takes the .dat file, and the
// built plan must not contain the decrypted model's leading bytes.
TEST_F(Engine, EncryptedModelRunsThroughTheEngine) {
    const std::string bytes = standin::makeModel({});
    const std::array<uint8_t, 32> key = Settings::instance().modelKey;
    const std::array<uint8_t, 12> nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto sealed = platform::crypto::aes256GcmEncrypt(
        key, nonce, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(sealed);
    fs::create_directories(m_root / "exe" / "models");
    std::ofstream out(m_root / "exe" / "models" / "velvo_motion_core.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    out.write(reinterpret_cast<const char*>(sealed->ciphertext.data()), sealed->ciphertext.size());
    out.write(reinterpret_cast<const char*>(sealed->tag.data()), sealed->tag.size());
    out.close();
    auto e = startEngine();
    EXPECT_EQ(e->modelPath().extension(), ".dat");
    EXPECT_TRUE(e->buildFor(64, 64));
    EXPECT_TRUE(e->isReadyFor(64, 64));
    EXPECT_FALSE(contains(fileBytes(e->cacheFilePath(64, 64)), bytes.substr(0, 24)));
}

// With zero flows and mask 1 - t, the result must equal (1 - t)·a + t·b within one half-float
// step. 100 x 60 pads to 128 x 64, so the padding must not leak into the visible pixels. The
// threshold of 10 keeps every pair below a cut while the difference is still measured.
TEST_F(Engine, CrossFadeIsExact) {
    writeModel({});  // zero flows, mask 1 - t
    auto e = startEngine();
    const int W = 100, H = 60;  // padded to 128 x 64
    const Frame a = patternFrame(W, H, 1, 1, 0.0f, 1.0f);
    const Frame b = patternFrame(W, H, 2, 2, 0.0f, 1.0f);
    Frame out(W, H, 3);
    for (float t : {0.25f, 0.5f, 0.8f}) {
        ASSERT_TRUE(e->interpolate(a.view(), b.view(), out.target(), t, 10.0f));
        EXPECT_FALSE(e->m_lastSceneCut);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float expect = (1 - t) * a.at(x, y, c) + t * b.at(x, y, c);
                    ASSERT_NEAR(out.at(x, y, c), expect, halfUlp(expect)) << x << "," << y;
                }
                ASSERT_EQ(out.at(x, y, 3), 1.0f);
            }
        }
    }
    EXPECT_GT(e->m_lastSceneDiff.load(), 0.0f);
}

// Both flows are (3, -2) and b equals a, so both warps read the same pixel. The output at (x, y)
// is a at (x + 3, y - 2) clamped to the border: x = 78 reads sx = min(81, 79) = 79.
TEST_F(Engine, ConstantFlowIsAPureShift) {
    standin::ModelDesc shift;
    shift.flow0X = shift.flow1X = 3.0f;
    shift.flow0Y = shift.flow1Y = -2.0f;
    writeModel(shift);
    m_guard = {true, 0.15f, true};  // long flows pass the guards
    auto e = startEngine();
    const int W = 80, H = 64;
    Frame a = patternFrame(W, H, 1, 5, 0.0f, 2.0f);
    Frame b = a;
    b.identity = 2;
    Frame out(W, H, 3);
    ASSERT_TRUE(e->interpolate(a.view(), b.view(), out.target(), 0.4f, 0.3f));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int sx = std::min(x + 3, W - 1), sy = std::max(y - 2, 0);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(out.at(x, y, c), a.at(sx, sy, c), halfUlp(a.at(sx, sy, c)))
                    << x << "," << y;
            }
        }
    }
}

// Black against white gives a difference of about 0.925, above the 0.3 threshold, so it is a cut.
// t = 0.49 copies black, t = 0.5 copies white, so the tie goes to the second frame, and t = -3 is
// clamped towards black.
TEST_F(Engine, SceneCutCopiesTheNearerFrame) {
    writeModel({});
    auto e = startEngine();
    const Frame black = flatFrame(64, 64, 1, 0.0f), white = flatFrame(64, 64, 2, 1.0f);
    Frame out(64, 64, 3);
    ASSERT_TRUE(e->interpolate(black.view(), white.view(), out.target(), 0.49f, 0.3f));
    EXPECT_TRUE(e->m_lastSceneCut);
    EXPECT_NEAR(e->m_lastSceneDiff.load(), 0.925f, 1e-3f);
    EXPECT_EQ(out.at(10, 10, 0), 0.0f);
    ASSERT_TRUE(e->interpolate(black.view(), white.view(), out.target(), 0.5f, 0.3f));
    EXPECT_EQ(out.at(10, 10, 0), 1.0f);
    // Clamps: t beyond [0.01, 0.99] still picks the nearer frame.
    ASSERT_TRUE(e->interpolate(black.view(), white.view(), out.target(), -3.0f, 0.3f));
    EXPECT_EQ(out.at(0, 0, 1), 0.0f);
}

// The same view as both inputs makes the output a bit-exact copy with zero difference. The alias
// target has identity 1, the same as a, and is refused. An output of 32 x 64 is smaller than the
// 64 x 64 inputs and is also refused.
TEST_F(Engine, SameTextureCopiesAndOutputMustDiffer) {
    writeModel({});
    auto e = startEngine();
    const Frame a = patternFrame(64, 64, 1, 9, 0.0f, 1.0f);
    Frame out(64, 64, 3);
    ASSERT_TRUE(e->interpolate(a.view(), a.view(), out.target(), 0.3f, 0.3f));
    EXPECT_EQ(out.texels, a.texels);
    EXPECT_EQ(e->m_lastSceneDiff.load(), 0.0f);
    Frame alias(64, 64, 1);  // the output is one of the inputs
    EXPECT_FALSE(
        e->interpolate(a.view(), flatFrame(64, 64, 2, 0.f).view(), alias.target(), 0.3f, 0.3f));
    Frame small(32, 64, 4);
    EXPECT_FALSE(e->interpolate(a.view(), a.view(), small.target(), 0.3f, 0.3f));
}

// The second pair keeps both identities but has generation 2 and equal content. It is measured
// afresh (difference 0, no cut) rather than reusing the earlier cut decision.
TEST_F(Engine, CutDecisionFollowsSlotGenerations) {
    writeModel({});
    auto e = startEngine();
    Frame prev = flatFrame(64, 64, 1, 0.0f), next = flatFrame(64, 64, 2, 1.0f);
    Frame out(64, 64, 3);
    ASSERT_TRUE(e->interpolate(prev.view(), next.view(), out.target(), 0.3f, 0.3f));
    EXPECT_TRUE(e->m_lastSceneCut);
    // The ring rewrote both slots with a calm pair: a new measurement, no cut.
    prev = flatFrame(64, 64, 1, 0.5f);
    next = flatFrame(64, 64, 2, 0.5f);
    prev.generation = next.generation = 2;
    ASSERT_TRUE(e->interpolate(prev.view(), next.view(), out.target(), 0.3f, 0.3f));
    EXPECT_FALSE(e->m_lastSceneCut);
    EXPECT_EQ(e->m_lastSceneDiff.load(), 0.0f);
}

// Both flows are 4 px in x, and the red channel ramps as x/64. At t0 = 0.25 the mask is 1 - t0 =
// 0.75.
TEST_F(Engine, FlowReuseNeverCrossesACut) {
    standin::ModelDesc shift;
    shift.flow0X = shift.flow1X = 4.0f;
    writeModel(shift);
    auto e = startEngine();
    Frame calm0(64, 64, 1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            calm0.set(x, y, x / 64.0f, 0.5f, 0.5f);
        }
    }
    Frame calm1 = calm0;
    calm1.identity = 2;
    Frame out(64, 64, 3);
    ASSERT_TRUE(e->interpolate(calm0.view(), calm1.view(), out.target(), 0.25f, 0.3f));
    ASSERT_FALSE(e->m_lastSceneCut);
    // The flows of that run serve the same pair at t 0.5: flow 0 doubled, flow 1
    // times 2/3, and the mask 0.75 of t0 becomes the weight 0.75 again.
    ASSERT_TRUE(e->interpolateReusingFlow(calm0.view(), calm1.view(), out.target(), 0.5f, 0.25f));
    // At (10, 10), flow 0 becomes 8 and flow 1 becomes 4·(2/3), so the samples are x = 18 and
    // about 12.67. (0.75·18 + 0.25·12.67)/64 ≈ 0.2604.
    const float expect = (0.75f * (10 + 8) + 0.25f * (10 + 4 * (0.5f / 0.75f))) / 64.0f;
    EXPECT_NEAR(out.at(10, 10, 0), expect, 1e-3f);

    // A cut pair: reuse must copy the nearer frame, not warp with the old flows.
    Frame black = flatFrame(64, 64, 4, 0.0f), white = patternFrame(64, 64, 5, 4, 0.9f, 1.0f);
    ASSERT_TRUE(e->interpolate(black.view(), white.view(), out.target(), 0.25f, 0.3f));
    ASSERT_TRUE(e->m_lastSceneCut);
    ASSERT_TRUE(e->interpolateReusingFlow(black.view(), white.view(), out.target(), 0.75f, 0.25f));
    for (int x : {0, 30, 63}) {
        EXPECT_EQ(out.at(x, 7, 0), white.at(x, 7, 0)) << x;
    }
}

// The first engine is shut down at once, and no row may be left Tuning or Failed. The second
// engine is polled for up to 600 × 50 ms = 30 s until all four preset rows are ready. A third
// engine then finds every plan cached, shows no rows and builds nothing.
TEST_F(Engine, PreoptimisationBuildsPresetsAndCanStop) {
    writeModel({});
    {
        auto e = startEngine(true);
        e->shutdown();  // stops between or inside builds
        const auto snap = e->progressSnapshot();
        for (const auto& row : snap.rows) {
            EXPECT_NE(row.state, motion::EngineRowState::Tuning);
            EXPECT_NE(row.state, motion::EngineRowState::Failed);
        }
    }
    auto e = startEngine(true);
    bool sawRows = false;
    for (int i = 0; i < 600; ++i) {
        const auto snap = e->progressSnapshot();
        sawRows = sawRows || snap.rowCount == 4;
        if (snap.visible && snap.finished) {
            EXPECT_EQ(snap.readyCount, 4);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(sawRows);
    // The padded tensor sizes of the four presets, whose plans must all be on disk.
    for (auto [w, h] : {std::pair{1920, 1088}, {1280, 960}, {1280, 576}, {576, 960}}) {
        EXPECT_TRUE(fs::exists(e->cacheFilePath(w, h))) << w << "x" << h;
    }
    e->shutdown();
    // Everything cached: no rows at all the next time.
    auto cached = startEngine(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cached->progressSnapshot().visible);
    EXPECT_EQ(cached->buildCount(), 0);
}

// Models that once crashed the importer: the checker refuses them first, the
// build fails and the engine reports it (playback falls back to blending).
TEST(EngineBadModels, RefusedBeforeTheImporterPlainOrSealed) {
    // Each bad model comes as plain and sealed, and is copied under the engine's model name with
    // its own extension. init still succeeds because a model file exists, and the failure must
    // surface at build time.
    for (const char* name : {"short_initializer.onnx", "short_initializer.dat",
                             "dangling_input.onnx", "dangling_input.dat"}) {
        SCOPED_TRACE(name);
        // Each case gets its own root, removed before and after, so no plan or status carries over
        // between names.
        const fs::path root = fs::temp_directory_path() /
                              ("motion_bad_model_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(root);
        fs::create_directories(root / "exe" / "models");
        const fs::path source = fs::path(PLAYER_FIXTURES) / "motion" / name;
        fs::copy_file(
            source, root / "exe" / "models" / ("velvo_motion_core" + source.extension().string()));
        MotionEngineHooks h;
        h.exeDir = root / "exe";
        h.workingDir = root / "wd";
        h.appDataDir = root / "app";
        h.preoptimize = false;  // no background build may set the status meanwhile
        h.workerThreads = 2;
        h.guardSettings = [] { return motion::GuardSettings{false, 0.15f, false}; };
        MotionEngine engine(h);
        ASSERT_TRUE(engine.init(true, L""));
        EXPECT_FALSE(engine.buildFor(64, 64));
        EXPECT_EQ(engine.statusText(), L"Neural Engine optimization failed");
        EXPECT_FALSE(engine.isReadyFor(64, 64));
        fs::remove_all(root);
    }
}

}  // namespace
