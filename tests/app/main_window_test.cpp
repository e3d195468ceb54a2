// The main window in this process under a virtual display: size and menu
// bar, the idle card read back from the back buffer, a toast, a resize, the
// hand-over from a second process, and an idle loop that ends on close.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main_window.h"
#include "core/localization.h"
#include "core/settings.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "tests/app/window_suite.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static platform::Window& window(MainWindow& w) { return *w.m_window; }
    static platform::FrameTargets& targets(MainWindow& w) { return *w.m_frameTargets; }
    static void render(MainWindow& w) { w.renderFrame(); }
    static void toggleFullScreen(MainWindow& w) { w.toggleFullScreen(); }
    static void startFadeOut(MainWindow& w) {
        w.m_controlsOpacity = 1.0f;  // an earlier open may have hidden the controls
        w.m_controlsTargetOpacity = 0.0f;
        w.m_fadeActive = true;
    }
    static double refreshHz(MainWindow& w) { return w.m_displayRefreshHz; }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static platform::RectF openButton(MainWindow& w) { return w.m_idleOpenButtonRect; }
    static void openAtStart(MainWindow& w, const std::wstring& path, bool firstStart) {
        w.openAtStart(path, firstStart);
    }
    static bool modalVisible(MainWindow& w) { return w.modalVisible(); }
    static void clearToast(MainWindow& w) { w.m_toastText.clear(); }
    static int infoLabelWeight(MainWindow& w) { return w.m_infoLabelFormat->desc().weight; }
    static int infoValueWeight(MainWindow& w) { return w.m_infoValueFormat->desc().weight; }
};
using Access = MainWindowTestAccess;

namespace {

// Points every per-user folder at a fresh temporary folder before anything
// reads it.
const fs::path g_root = test_support::usePrivateUserFolders("kirun_window_test");

using test_support::pumpFor;

struct Rgb {
    float r, g, b;
};

Rgb pixel(MainWindow& w, int x, int y) {
    const auto p = Access::targets(w).readBackBuffer(x, y, 1, 1);
    return {p[0], p[1], p[2]};
}

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::hasDisplay())
            return;
        Settings::instance().setLanguage(UiLanguage::English);
        const auto suite = test_support::openSuiteWindow("main_window_test");
        s_window = suite.window;
        s_created = suite.created;
        pumpFor(0.5);
    }

    static void TearDownTestSuite() {
        std::error_code error;
        fs::remove_all(g_root, error);
    }

    void SetUp() override {
        if (!test_support::hasDisplay())
            GTEST_SKIP() << test_support::kNeedsDisplay;
        ASSERT_TRUE(s_created);
    }

    static inline MainWindow* s_window = nullptr;
    static inline bool s_created = false;
};

TEST_F(MainWindowTest, OpensAt1280x760WithItsMenuBar) {
    platform::Window& window = Access::window(*s_window);
    EXPECT_TRUE(window.menuBarVisible());
    EXPECT_TRUE(window.isExposed());
    EXPECT_GE(window.swapCount(), 1u);
    EXPECT_EQ(window.clientWidth(), 1280);
    // The menu bar takes its height from the 760 of the whole window.
    EXPECT_LT(window.clientHeight(), 760);
    EXPECT_GT(window.clientHeight(), 700);
    EXPECT_EQ(Access::targets(*s_window).width(), window.clientWidth());
    EXPECT_EQ(Access::targets(*s_window).height(), window.clientHeight());
    const auto items = window.menuBarItems();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[1].text, L"Playback & Motion");
    // The information panel's section labels stand out from its values.
    EXPECT_EQ(Access::infoLabelWeight(*s_window), 600);
    EXPECT_EQ(Access::infoValueWeight(*s_window), 500);
}

TEST_F(MainWindowTest, DrawsTheIdleCardIntoTheLinearBackBuffer) {
    Access::render(*s_window);
    const int w = Access::targets(*s_window).width();
    const int h = Access::targets(*s_window).height();
    const int cx = w / 2, cy = h / 2 - 16;
    const platform::RectF button = Access::openButton(*s_window);
    EXPECT_FLOAT_EQ(button.left, w / 2.0f - 24);

    struct Probe {
        const char* where;
        int x, y;
        Rgb expected;
    };
    // Card colours are linear values as drawn; alpha over black.
    const Probe probes[] = {
        {"outside the card", 20, 20, {0, 0, 0}},
        {"card body", cx - 130, cy + 90, {0.085f * 0.88f, 0.088f * 0.88f, 0.105f * 0.88f}},
        {"the icon's white play sign", cx, cy - 62, {1, 1, 1}},
        {"open button",
         cx - 20,
         cy + 78,
         {0.08f + 0.92f * 0.0748f, 0.08f + 0.92f * 0.0774f, 0.08f + 0.92f * 0.0924f}},
    };
    for (const Probe& p : probes) {
        const Rgb got = pixel(*s_window, p.x, p.y);
        EXPECT_NEAR(got.r, p.expected.r, 0.012) << p.where;
        EXPECT_NEAR(got.g, p.expected.g, 0.012) << p.where;
        EXPECT_NEAR(got.b, p.expected.b, 0.012) << p.where;
    }
}

TEST_F(MainWindowTest, AToastAppearsAndExpires) {
    s_window->showToast(L"Hello", 0.3, false);
    Access::render(*s_window);
    const int w = Access::targets(*s_window).width();
    const int h = Access::targets(*s_window).height();
    const Rgb shown = pixel(*s_window, w / 2 - 80, h - 129);
    EXPECT_NEAR(shown.r, 0.085f * 0.92f, 0.012);
    // The toast timer fires at 350 ms.
    EXPECT_TRUE(test_support::pumpUntil([] { return Access::toastText(*s_window).empty(); }, 0.5));
    Access::render(*s_window);
    const Rgb gone = pixel(*s_window, w / 2 - 80, h - 129);
    EXPECT_NEAR(gone.r, 0.0f, 0.002);
}

// A first start with a path that does not open: the guide covers the start, so the
// failure is told again once the guide is closed, whether the open fails at once (a
// missing file) or once libmpv has tried it (an empty file).
TEST_F(MainWindowTest, AFirstStartOpenFailureIsToldAfterTheGuide) {
    const fs::path empty = g_root / "kirun_empty_start.mp4";
    std::ofstream(empty).close();
    ASSERT_EQ(fs::file_size(empty), 0u);
    const struct {
        std::wstring path;
        std::wstring failure;
    } cases[] = {
        {L"/nonexistent/kirun_first_start.mp4", L"Unable to open media: kirun_first_start.mp4"},
        {empty.wstring(), L"Unable to open media: kirun_empty_start.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        Access::clearToast(*s_window);
        Access::openAtStart(*s_window, c.path, true);
        ASSERT_TRUE(Access::modalVisible(*s_window));
        EXPECT_TRUE(
            test_support::pumpUntil([&] { return Access::toastText(*s_window) == c.failure; }, 5.0))
            << std::string(Access::toastText(*s_window).begin(),
                           Access::toastText(*s_window).end());
        Access::clearToast(*s_window);  // ran out while the guide was read
        pumpFor(0.3);
        platform::MessageDispatcher::instance().send(platform::WM_KEYDOWN, 0x0D, 1);  // Return
        EXPECT_FALSE(Access::modalVisible(*s_window));
        EXPECT_EQ(Access::toastText(*s_window), c.failure);
        Access::clearToast(*s_window);
        // Later starts show no guide and say it once.
        Access::openAtStart(*s_window, c.path, false);
        EXPECT_FALSE(Access::modalVisible(*s_window));
        EXPECT_TRUE(test_support::pumpUntil(
            [&] { return Access::toastText(*s_window) == c.failure; }, 5.0));
        Access::clearToast(*s_window);
        pumpFor(0.3);
        EXPECT_EQ(Access::toastText(*s_window), L"");
    }
}

TEST_F(MainWindowTest, AResizeRebuildsTheTargetsOnce) {
    platform::Window& window = Access::window(*s_window);
    const uint64_t before = Access::targets(*s_window).generation();
    window.setGeometry(100, 80, 1100, 700);
    EXPECT_TRUE(
        test_support::pumpUntil([&] { return Access::targets(*s_window).width() == 1100; }, 0.5));
    pumpFor(0.3);  // no second rebuild follows
    EXPECT_EQ(Access::targets(*s_window).generation(), before + 1);
    EXPECT_EQ(Access::targets(*s_window).width(), 1100);
    EXPECT_EQ(Access::targets(*s_window).width(), window.clientWidth());
}

TEST_F(MainWindowTest, InvalidatesFromManyThreadsCoalesceIntoOneFrame) {
    // Let what earlier tests left finish drawing first: a fade, a resize, and the
    // controls' auto-hide (1.8 s after the last pointer move), so wait for a quiet
    // stretch longer than that timer.
    uint64_t swaps = Access::window(*s_window).swapCount();
    for (int i = 0; i < 15; ++i) {
        pumpFor(2.0);
        const uint64_t now = Access::window(*s_window).swapCount();
        if (now == swaps)
            break;
        swaps = now;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                platform::MessageDispatcher::instance().invalidate();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(test_support::pumpUntil(
        [&] { return Access::window(*s_window).swapCount() > swaps; }, 0.5));
    pumpFor(0.2);  // and no more frames for the other requests
    EXPECT_EQ(Access::window(*s_window).swapCount(), swaps + 1);
}

TEST_F(MainWindowTest, MenuCommandsChangeSettingsAndTheMenuFollows) {
    platform::Window& window = Access::window(*s_window);
    auto& d = platform::MessageDispatcher::instance();
    d.send(platform::WM_COMMAND, 201);
    EXPECT_EQ(Settings::instance().motionTarget, MotionTarget::X2);
    EXPECT_TRUE(window.menuChecked(201));
    EXPECT_FALSE(window.menuChecked(208));
    EXPECT_EQ(Access::toastText(*s_window), L"Smooth Motion: 2×");

    // A language command rebuilds the whole bar in that language.
    d.send(platform::WM_COMMAND, 815);
    auto items = window.menuBarItems();
    EXPECT_EQ(items[0].text, localizedTextIn(UiLanguage::Japanese, 64));
    EXPECT_TRUE(window.menuChecked(815));
    EXPECT_FALSE(window.menuChecked(800));
    d.send(platform::WM_COMMAND, 801);
    items = window.menuBarItems();
    EXPECT_EQ(items[0].text, L"File");
    EXPECT_TRUE(window.menuChecked(801));

    // A command whose subsystem is not here changes nothing. (Play/Pause
    // without media opens the file dialog, which would wait for a user.)
    d.send(platform::WM_COMMAND, 902);
    EXPECT_TRUE(window.exists());
    d.send(platform::WM_COMMAND, 208);
}

TEST_F(MainWindowTest, FullScreenFillsTheScreenAndComesBack) {
    platform::Window& window = Access::window(*s_window);
    const int width = window.clientWidth(), height = window.clientHeight();
    Access::toggleFullScreen(*s_window);
    EXPECT_TRUE(
        test_support::pumpUntil([] { return Access::targets(*s_window).width() == 1920; }, 0.5));
    EXPECT_FALSE(window.menuBarVisible());
    EXPECT_EQ(Access::targets(*s_window).width(), 1920);
    EXPECT_EQ(Access::targets(*s_window).height(), 1080);
    EXPECT_TRUE(window.menuChecked(606));
    Access::toggleFullScreen(*s_window);
    EXPECT_TRUE(
        test_support::pumpUntil([&] { return Access::targets(*s_window).width() == width; }, 0.5));
    EXPECT_TRUE(window.menuBarVisible());
    EXPECT_EQ(window.clientWidth(), width);
    EXPECT_EQ(window.clientHeight(), height);
    EXPECT_EQ(Access::targets(*s_window).width(), width);
    EXPECT_FALSE(window.menuChecked(606));
}

TEST_F(MainWindowTest, ASecondProcessHandsItsPathOverAndExitsZero) {
    platform::SingleInstance instance;
    ASSERT_EQ(instance.acquire(), platform::SingleInstance::Role::First);
    std::wstring received;
    bool answered = false;
    ASSERT_TRUE(instance.listen([&](uint32_t tag, const uint8_t* data, uint32_t bytes) {
        if (auto path = platform::decodeHandOverPayload(tag, data, bytes))
            received = *path;
        platform::CopyDataRecord record{tag, data, bytes};
        answered = platform::MessageDispatcher::instance().send(
                       platform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&record)) == 1;
        return answered;
    }));

    // A relative path from another working folder arrives made absolute.
    const fs::path folder = g_root / "clips";
    fs::create_directories(folder);
    std::ofstream(folder / "a b.mp4") << "x";
    const pid_t child =
        test_support::spawnProcess({"KirunVelvoPlayer", "a b.mp4"}, folder, PLAYER_APP_BINARY);
    ASSERT_GT(child, 0);

    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(answered);
    EXPECT_EQ(received, (folder / "a b.mp4").wstring());
    instance.release();
}

// Last: the loop ends here for good. A 0.22 s fade renders at the display's
// rate (the pacer holds an early-returning swap), then the idle loop blocks
// until another thread's close ends it with 0.
TEST_F(MainWindowTest, AFadeIsPacedIdleCostsNoFramesAndCloseEndsTheLoopWithZero) {
    pumpFor(0.3);
    const uint64_t swaps = Access::window(*s_window).swapCount();
    const double hz = Access::refreshHz(*s_window);
    Access::startFadeOut(*s_window);
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        platform::MessageDispatcher::instance().post(platform::WM_CLOSE);
    });
    const int exitCode = s_window->runMessageLoop();
    closer.join();
    EXPECT_EQ(exitCode, 0);
    // At least one frame of the fade; never more than the pacing allows over the
    // whole 0.9 s (a busy machine draws fewer, never more), so the 0.7 s idle
    // after the fade drew nothing: an idle loop drawing at the refresh rate would
    // pass this bound more than twice over.
    const double fadeFrames = 0.22 * hz;
    const auto frames = static_cast<double>(Access::window(*s_window).swapCount() - swaps);
    EXPECT_GE(frames, 1.0);
    EXPECT_LE(frames, fadeFrames * 1.5 + 3);
}

}  // namespace
