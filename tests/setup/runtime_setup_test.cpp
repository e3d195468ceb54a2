#include "setup/bootstrap_window.h"
#include "setup/bootstrap_worker.h"
#include "setup/http_range_source.h"
#include "setup/runtime_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "core/localization.h"
#include "motion/model_files.h"
#include "platform/inference.h"
#include "setup_test_support.h"
#include "standin_model.h"
#include "tests/support/https_server.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;
using namespace setup;
using platform::compute::DeviceInfo;
using platform::compute::DeviceKind;

namespace {

DeviceInfo gpu(const char* name, int major, int minor) {
    DeviceInfo d;
    d.kind = DeviceKind::Cuda;
    d.name = name;
    d.smMajor = major;
    d.smMinor = minor;
    return d;
}

// The CPU pseudo-device, plain or given a GPU identity as the demos do.
DeviceInfo pseudo(const char* name = "CPU pseudo-device", int major = 0, int minor = 0) {
    // Built through gpu() so the name and sm version are set; only the kind changes.
    DeviceInfo d = gpu(name, major, minor);
    d.kind = DeviceKind::CpuPseudo;
    return d;
}

void writeFile(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    // Parent folders are created first; the file holds `bytes` 'x' characters, so 0 gives an empty
    // file.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// An engine cache file that counts: a plan of the current format.
void writePlanFile(const fs::path& p) {
    const std::string model = standin::makeModel({});
    std::vector<uint8_t> plan;
    std::string error;
    ASSERT_EQ(platform::inference::buildPlan(
                  std::span(reinterpret_cast<const uint8_t*>(model.data()), model.size()), 64, 64,
                  plan, error),
              platform::inference::BuildResult::Ok)
        << error;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(plan.data()),
               static_cast<std::streamsize>(plan.size()));
}

// Three 10-byte files; ptxOnly swaps the sm89 builder resource for the ptx one.
void writeRuntime(const fs::path& folder, bool ptxOnly = false) {
    writeFile(folder / "libnvinfer.so.10", 10);
    writeFile(folder / "libnvonnxparser.so.10", 10);
    writeFile(folder / (ptxOnly ? "libnvinfer_builder_resource_ptx.so.10"
                                : "libnvinfer_builder_resource_sm89.so.10"),
              10);
}

TEST(DetectRtxGpu, TheFirstQualifyingDeviceIsChosen) {
    struct Case {
        const char* name;
        std::vector<DeviceInfo> devices;
        bool found;
        int major, minor;
    };
    const Case cases[] = {
        {"no device", {}, false, 0, 0},
        {"7.5 without RTX", {gpu("Quadro T1000", 7, 5)}, false, 0, 0},
        {"RTX at 7.0", {gpu("TITAN V RTX", 7, 0)}, false, 0, 0},
        {"lower-case rtx", {gpu("GeForce rtx 3060", 8, 6)}, false, 0, 0},
        {"RTX at 7.5", {gpu("NVIDIA GeForce RTX 2060", 7, 5)}, true, 7, 5},
        {"first of two",
         {gpu("Tesla T4", 7, 5), gpu("NVIDIA GeForce RTX 3060", 8, 6),
          gpu("NVIDIA GeForce RTX 4090", 8, 9)},
         true,
         8,
         6},
    };
    // From the cases: a device qualifies only with an upper-case "RTX" in its name and sm 7.5 or
    // above, and the first qualifying device wins, e.g. the RTX 3060 over a later RTX 4090.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootstrapGpuInfo info;
        ASSERT_EQ(detectRtxGpu(c.devices, info), c.found);
        if (c.found) {
            EXPECT_EQ(info.smMajor, c.major);
            EXPECT_EQ(info.smMinor, c.minor);
            // The expected name joins major and minor, e.g. 8 and 6 give "sm86".
            wchar_t expected[64];
            std::swprintf(expected, 64, L"libnvinfer_builder_resource_sm%d%d.so.10", c.major,
                          c.minor);
            EXPECT_EQ(info.builderResourceDll, expected);
            EXPECT_EQ(info.ptxResourceDll, L"libnvinfer_builder_resource_ptx.so.10");
        }
    }
}

class StartupCheck : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = test_support::makeTemporaryFolder("setup_check");
        // The default device is the pseudo-device with an RTX 4090 identity at sm 8.9, the one for
        // which setup is offered.
        m_env.devices = {pseudo("NVIDIA GeForce RTX 4090", 8, 9)};
        // The program folder sits two levels deep, so "../../models" reaches app/models, which
        // ModelCandidatesInOrder uses.
        m_env.exeDir = m_root / "app" / "bin" / "player";
        m_env.userRuntimeDir = m_root / "user" / "tensorrt";
        m_env.appDataDir = m_root / "appdata";
        fs::create_directories(m_env.exeDir);
        fs::create_directories(m_env.userRuntimeDir);
    }
    void TearDown() override {
        // Owner write is restored first, because one test removes it and the removal below could
        // fail otherwise.
        fs::permissions(m_env.exeDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_root);
    }
    fs::path engineFile() const {
        // The name carries sm89 and 1920x1088, matching the plan's engineFileName.
        return m_env.exeDir / "models" / "cache" / "vm_opt_101601_sm89_1920x1088.bin";
    }

    fs::path m_root;
    StartupEnvironment m_env;
    BootstrapPlan m_plan;
};

TEST_F(StartupCheck, WithoutAGpuNothingIsLookedAt) {
    m_env.devices = {gpu("Quadro T1000", 7, 5)};
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NoGpu);
}

// The setup is offered only where this build's engine would use what it installs: the
// pseudo-device with an RTX identity. A real RTX device starts at once without AI.
TEST_F(StartupCheck, DecisionByDevice) {
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.onnx", 40);
    const DeviceInfo rtx = gpu("NVIDIA GeForce RTX 4090", 8, 9);
    const DeviceInfo rtxPseudo = pseudo("NVIDIA GeForce RTX 4090 (CPU pseudo-device)", 8, 9);
    // Two devices, the first of which fails its query.
    auto oneFailing = [](const DeviceInfo& second) {
        // Two devices are reported; the query for index 0 fails, and index 1 copies the given name
        // and sm version.
        return platform::compute::collectDevices(2, [&](int i, DeviceInfo& info) {
            if (i == 0)
                return false;
            info.name = second.name;
            info.smMajor = second.smMajor;
            info.smMinor = second.smMinor;
            return true;
        });
    };
    struct Case {
        const char* name;
        std::vector<DeviceInfo> devices;
        bool runtimeFiles;
        StartupDecision decision;
        // 0 or 1 is the capable flag expected from runRuntimeSetup.
        int capable;  // -1: a window would open
    } cases[] = {
        {"no device", {}, false, StartupDecision::NoGpu, 0},
        {"pseudo-device", {pseudo()}, false, StartupDecision::CpuEngine, 1},
        {"pseudo-device as RTX, no runtime", {rtxPseudo}, false, StartupDecision::NeedSetup, -1},
        {"pseudo-device as RTX, runtime", {rtxPseudo}, true, StartupDecision::Ready, 1},
        {"real RTX device", {rtx}, false, StartupDecision::EngineMissing, 0},
        {"real RTX with runtime", {rtx}, true, StartupDecision::EngineMissing, 0},
        {"real RTX and pseudo-device", {rtx, pseudo()}, false, StartupDecision::CpuEngine, 1},
        {"failing then RTX", oneFailing(rtx), false, StartupDecision::EngineMissing, 0},
        {"failing then Quadro", oneFailing(gpu("Quadro T1000", 7, 5)), false,
         StartupDecision::NoGpu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_env.devices = c.devices;
        // Each case starts with no engine cache and no runtime libraries in the program folder.
        fs::remove_all(m_env.exeDir / "models" / "cache");
        for (const char* f : {"libnvinfer.so.10", "libnvonnxparser.so.10",
                              "libnvinfer_builder_resource_sm89.so.10"})
            fs::remove(m_env.exeDir / f);
        if (c.runtimeFiles) {
            writeRuntime(m_env.exeDir);
            writePlanFile(engineFile());
        }
        EXPECT_EQ(checkRuntime(m_env, m_plan), c.decision);
        if (c.capable < 0)
            continue;
        // Seeded with the opposite of the expected value, and decision with ModelMissing, which no
        // case expects, so the checks below prove runRuntimeSetup wrote both.
        bool capable = !c.capable;
        StartupDecision decision = StartupDecision::ModelMissing;
        EXPECT_TRUE(runRuntimeSetup(m_env, {}, capable, &decision));
        EXPECT_EQ(capable, c.capable == 1);
        EXPECT_EQ(decision, c.decision);
    }
}

TEST_F(StartupCheck, ModelCandidatesInOrder) {
    // With no model file anywhere, the check stops at ModelMissing.
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::ModelMissing);
    writeFile(m_env.exeDir / ".." / ".." / "models" / "velvo_motion_core.dat", 40);
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    EXPECT_EQ(m_plan.modelPath.filename(), "velvo_motion_core.dat");
    // A zero-length candidate is skipped.
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.dat", 0);  // skipped: empty
    // The .onnx in the program's models folder is taken over the .dat two levels up.
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.onnx", 40);
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    EXPECT_EQ(m_plan.modelPath, m_env.exeDir / "models" / "velvo_motion_core.onnx");
    EXPECT_EQ(m_plan.cacheDir, m_env.exeDir / "models" / "cache");
    EXPECT_EQ(m_plan.engineFileName, L"vm_opt_101601_sm89_1920x1088.bin");
}

TEST_F(StartupCheck, RuntimeFolders) {
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.onnx", 40);
    writePlanFile(engineFile());

    // Nothing anywhere: download into the writable program folder.
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    EXPECT_TRUE(m_plan.needDownload);
    EXPECT_FALSE(m_plan.needOptimize);
    EXPECT_EQ(m_plan.installDir, m_env.exeDir);
    EXPECT_EQ(m_plan.missingFiles,
              (std::vector<std::wstring>{L"libnvinfer.so.10", L"libnvonnxparser.so.10",
                                         L"libnvinfer_builder_resource_sm89.so.10"}));

    // Complete only in the per-user folder: taken from there, no window.
    writeRuntime(m_env.userRuntimeDir);
    // A complete set in the per-user folder is used from there, so the state is Ready.
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::Ready);
    EXPECT_EQ(m_plan.installDir, m_env.userRuntimeDir);

    // Complete in the program folder (the ptx resource counts): that one wins.
    writeRuntime(m_env.exeDir, true);
    // Once the program folder also holds a complete set, counting the ptx resource in place of
    // sm89, the program folder is chosen.
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::Ready);
    EXPECT_EQ(m_plan.installDir, m_env.exeDir);
}

TEST_F(StartupCheck, AReadOnlyProgramFolderDownloadsIntoThePerUserFolder) {
    // Root ignores the removed write permission, so the folder would still count as writable.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.onnx", 40);
    fs::permissions(m_env.exeDir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    EXPECT_EQ(m_plan.installDir, m_env.userRuntimeDir);
}

// One rule for the engine cache, shared with the engine: a file that reads as a plan.
TEST_F(StartupCheck, EngineCacheCountsByTheEnginesRule) {
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.onnx", 40);
    writeRuntime(m_env.exeDir);
    for (const bool plan : {false, true}) {
        if (plan) {
            writePlanFile(engineFile());
        } else {
            // 4096 bytes that are not a plan count as no engine, so needOptimize stays set.
            writeFile(engineFile(), 4096);  // large, but no plan
        }
        EXPECT_EQ(checkRuntime(m_env, m_plan),
                  plan ? StartupDecision::Ready : StartupDecision::NeedSetup)
            << plan;
        EXPECT_EQ(m_plan.needOptimize, !plan);
        // The check and motion::engineCacheFilePresent agree in both cases.
        EXPECT_EQ(motion::engineCacheFilePresent(engineFile()), plan);
    }
}

// The worker end to end: the fixture wheel over the loopback server, then the
// first engine from a stand-in model.
class Worker : public StartupCheck {
protected:
    void SetUp() override {
        StartupCheck::SetUp();
        const std::string model = standin::makeModel({});
        fs::create_directories(m_env.exeDir / "models");
        std::ofstream(m_env.exeDir / "models" / "velvo_motion_core.onnx", std::ios::binary)
            .write(model.data(), static_cast<std::streamsize>(model.size()));
        // The server starts on the first test that needs it and stays up for the rest of the
        // suite.
        if (!s_server) {
            s_server = new test_support::HttpsTestServer;
            ASSERT_TRUE(s_server->start(setup_test::archives()));
        }
    }
    // The server's process would hold the test's output open past its end.
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void TearDown() override {
        // Joins a worker a failed test left running before its folders are removed.
        if (m_state.worker.joinable()) {
            m_state.worker.join();
        }
        StartupCheck::TearDown();
    }

    // Runs the worker on its own thread and collects what it posts.
    bool run(bool network = true) {
        m_state.plan = m_plan;
        m_state.hooks.hostName = L"127.0.0.1";
        m_state.hooks.pins = loadMemberPins(setup_test::archives() / "wheel.pins");
        // With network false, any call to open the archive fails the test and gives the worker no
        // source.
        m_state.hooks.openArchive =
            [network](const std::atomic<bool>& cancel) -> std::unique_ptr<RangeSource> {
            if (!network) {
                ADD_FAILURE() << "the network was used";
                return nullptr;
            }
            HttpArchive a;
            a.url = s_server->url("plain/wheel.zip");
            a.caBundlePath = s_server->caFile();
            a.userAgent = kBootstrapUserAgent;
            a.cancel = &cancel;
            return std::make_unique<HttpRangeSource>(a);
        };
        // The ticker sleeps 1 ms per tick, so build-time progress posts come fast.
        m_state.hooks.tickerSleep = [](std::chrono::milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        m_state.hooks.postProgress = [this](int percent, const std::wstring& text) {
            // Posts arrive from the worker thread, hence the lock.
            std::lock_guard lock(m_mutex);
            m_posts.emplace_back(percent, text);
        };
        std::promise<bool> done;
        // The promise is local to run(), which waits on it below, so postDone must fire exactly
        // once before run() returns.
        m_state.hooks.postDone = [&](bool ok) { done.set_value(ok); };
        m_state.worker = std::thread([this] { bootstrapWorker(m_state); });
        const bool ok = done.get_future().get();
        m_state.worker.join();
        return ok;
    }

    static inline test_support::HttpsTestServer* s_server = nullptr;
    BootstrapState m_state;
    std::mutex m_mutex;
    std::vector<std::pair<int, std::wstring>> m_posts;
};

TEST_F(Worker, DownloadsInstallsAndBuildsTheFirstEngine) {
    ASSERT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    // With no runtime and no engine, both the download and the build are planned.
    ASSERT_TRUE(m_plan.needDownload && m_plan.needOptimize);
    ASSERT_TRUE(run()) << std::string(m_state.errorText.begin(), m_state.errorText.end());
    EXPECT_TRUE(m_state.success);
    EXPECT_TRUE(listMissingRuntimeFiles(m_env.exeDir, m_plan.gpu).empty());

    std::ifstream in(engineFile(), std::ios::binary);
    const std::vector<uint8_t> plan((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The built engine reads as a plan for 1920x1088, and no .tmp beside it remains.
    const auto info = platform::inference::inspectPlan(plan);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1920);
    EXPECT_EQ(info->height, 1088);
    EXPECT_FALSE(fs::exists(engineFile().string() + ".tmp"));

    ASSERT_GE(m_posts.size(), 5u);
    // The download starts at 2, ends at 46, and the build step is announced at 48 with text 345.
    EXPECT_EQ(m_posts.front().first, 2);
    const auto at = [&](int percent) {
        return std::find_if(m_posts.begin(), m_posts.end(),
                            [&](const auto& p) { return p.first == percent; });
    };
    ASSERT_NE(at(46), m_posts.end());
    ASSERT_NE(at(48), m_posts.end());
    EXPECT_EQ(at(48)->second, std::wstring(localizedText(345)));
    // The second-to-last post is 99 with "(99%)" appended, and the last is the ready message at
    // 100.
    EXPECT_EQ(m_posts[m_posts.size() - 2].first, 99);
    EXPECT_EQ(m_posts[m_posts.size() - 2].second, std::wstring(localizedText(345)) + L" (99%)");
    EXPECT_EQ(m_posts.back(),
              (std::pair<int, std::wstring>{100, L"Ready! Starting Kirun Velvo Player..."}));
    // Ticker posts, if the build outlasted a tick, start at 51.
    for (const auto& [percent, text] : m_posts) {
        // Posts between 48 and 99 come from the ticker, start at 51, and carry a percentage in
        // brackets.
        if (percent > 48 && percent < 99) {
            EXPECT_GE(percent, 51);
            EXPECT_NE(text.find(L"%)"), std::wstring::npos);
        }
    }
    // The check now finds everything.
    EXPECT_EQ(checkRuntime(m_env, m_plan), StartupDecision::Ready);
}

TEST_F(Worker, OnlyTheEngineMissingNeedsNoNetwork) {
    writeRuntime(m_env.exeDir);
    ASSERT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    // All libraries are present, so only the build is planned and the archive hook must not run.
    ASSERT_FALSE(m_plan.needDownload);
    ASSERT_TRUE(run(false));
    // Without a download, the first post is 5, not 2.
    EXPECT_EQ(m_posts.front().first, 5);
    EXPECT_EQ(m_posts.back().first, 100);
    EXPECT_TRUE(motion::engineCacheFilePresent(engineFile()));
}

TEST_F(Worker, ADamagedModelFailsWithItsText) {
    writeRuntime(m_env.exeDir);
    fs::remove(m_env.exeDir / "models" / "velvo_motion_core.onnx");
    // A 28-byte .dat is chosen as the model and fails its size check; the text names its path.
    writeFile(m_env.exeDir / "models" / "velvo_motion_core.dat", 28);
    ASSERT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    EXPECT_FALSE(run());
    EXPECT_FALSE(m_state.success);
    EXPECT_EQ(m_state.errorText, L"AI model file size is invalid: " + m_plan.modelPath.wstring());
}

TEST_F(Worker, ACancelBeforeTheBuildIsReported) {
    writeRuntime(m_env.exeDir);
    ASSERT_EQ(checkRuntime(m_env, m_plan), StartupDecision::NeedSetup);
    // Cancel set before the worker starts gives the cancel text 332.
    m_state.cancel = true;
    EXPECT_FALSE(run());
    EXPECT_EQ(m_state.errorText, std::wstring(localizedText(332)));
}

}  // namespace
