// The frame loop's redraws in the real main window under a virtual display: what the
// interface changes reaches the back buffer over a still clip, and the Universal Smooth
// notice follows the blending, not the open. The wheel comes as a real X event.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main_window.h"
#include "core/localization.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "playback/mpv_backend.h"
#include "tests/app/window_suite.h"
#include "tests/support/clip_maker.h"
#include "tests/support/hooks/mpv_backend_access.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;
using platform::MessageDispatcher;

class MainWindowTestAccess {
public:
    static void render(MainWindow& w) { w.renderFrame(); }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static bool toastWithIcon(MainWindow& w) { return w.m_toastWithIcon; }
    static bool windowExists(MainWindow& w) { return w.m_window && w.m_window->exists(); }
    static MpvBackend* backend(MainWindow& w) { return w.m_backend.get(); }
    static bool open(MainWindow& w, const fs::path& path) {
        return w.openMedia(path.wstring(), false);
    }
    static void fireAutoHide(MainWindow& w) { w.handleTimer(IDT_AUTO_HIDE); }
    static bool controlsGone(MainWindow& w) {
        return !w.m_controlsVisible && w.m_controlsOpacity == 0.0f && !w.m_fadeActive;
    }
    // The toast's pill in back-buffer pixels (the pill spans 146 to 112 DIPs above the
    // bottom edge, at least 180 DIPs wide, centred).
    static std::vector<float> toastRegion(MainWindow& w) {
        const float scale = w.m_dpiScale > 0 ? w.m_dpiScale : 1.0f;
        const int width = w.m_frameTargets->width(), height = w.m_frameTargets->height();
        const int pillWidth = static_cast<int>(160 * scale);
        const int top = height - static_cast<int>(144 * scale);
        return w.m_frameTargets->readBackBuffer(width / 2 - pillWidth / 2, top, pillWidth,
                                                static_cast<int>(30 * scale));
    }
};
using Access = MainWindowTestAccess;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_frame_loop_window");

bool runUntil(MainWindow& w, const std::function<bool()>& done, double seconds) {
    return test_support::pumpUntil(done, seconds, [&w] { Access::render(w); });
}

// Runs a tool to its end while this process keeps handling its window's events and drawing
// its frames, as the frame loop does.
bool runPumping(MainWindow& w, std::vector<std::string> args) {
    return test_support::runToolPumping(std::move(args), [&w] { Access::render(w); });
}

int changedValues(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return -1;
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += std::fabs(a[i] - b[i]) > 0.1f;
    return changed;
}

class MainWindowFrameLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::hasDisplay())
            return;
        platform::registry::setRootFolder(g_root / "registry");
        const auto suite = test_support::openSuiteWindow("main_window_frame_loop_test");
        s_window = suite.window;
        s_created = suite.created;
        // A still picture: every new frame is the same blue.
        s_clip = g_root / "clips" / "Still Blue.mp4";
        fs::create_directories(s_clip.parent_path());
        s_clipMade =
            test_support::runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=160x90:r=24:d=30", "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p", s_clip.string()});
    }
    static void TearDownTestSuite() {
        std::error_code error;
        fs::remove_all(g_root, error);
    }
    void SetUp() override {
        if (!test_support::hasDisplay())
            GTEST_SKIP() << test_support::kNeedsDisplay;
        ASSERT_TRUE(s_created);
        ASSERT_TRUE(Access::windowExists(window()));
    }
    MainWindow& window() { return *s_window; }
    // Opens the still clip and lets it play until its frames reach the ring.
    bool playClip() {
        if (!s_clipMade || !Access::open(window(), s_clip))
            return false;
        MpvBackend* b = Access::backend(window());
        if (!b)
            return false;
        b->play();
        return runUntil(
            window(), [b] { return b->isPlaying() && b->latestFrame().texture != 0; }, 10.0);
    }

    static inline MainWindow* s_window = nullptr;
    static inline bool s_created = false;
    static inline fs::path s_clip;
    static inline bool s_clipMade = false;
};

// First in the suite: the notice is said once a run, and no open says it.
TEST_F(MainWindowFrameLoop, TheUniversalSmoothNoticeWaitsForTheBlending) {
    MpvBackend* backend = Access::backend(window());
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->usingMpvInterpolation());  // no AI engine in this suite
    ASSERT_TRUE(playClip());
    const std::wstring notice(localizedText(320));
    // Opened, blending off: the status toast.
    EXPECT_FALSE(backend->displaySyncActive());
    EXPECT_EQ(Access::toastText(window()).rfind(L"Still Blue.mp4  |  ", 0), 0u);

    for (int i = 0; i < 5; ++i)
        Access::render(window());
    EXPECT_NE(Access::toastText(window()), notice);

    // The blending starts: the next frame says so.
    MpvBackendTestAccess::assumeDisplaySync(*backend, true);
    Access::render(window());
    EXPECT_EQ(Access::toastText(window()), notice);
    EXPECT_TRUE(Access::toastWithIcon(window()));
    // Once a run: neither a second start nor a second open says it again.
    MpvBackendTestAccess::assumeDisplaySync(*backend, false);
    ASSERT_TRUE(Access::open(window(), s_clip));
    Access::render(window());
    MpvBackendTestAccess::assumeDisplaySync(*backend, true);
    Access::render(window());
    EXPECT_EQ(Access::toastText(window()).rfind(L"Still Blue.mp4  |  ", 0), 0u);
    MpvBackendTestAccess::assumeDisplaySync(*backend, false);
    backend->pause();
}

// Over a still picture after the controls faded, no new frame differs from the last:
// the wheel's toast still reaches the screen.
TEST_F(MainWindowFrameLoop, TheWheelsToastIsDrawnOverAStillClipAfterTheControlsFaded) {
    ASSERT_TRUE(playClip());
    // The pointer over the middle of the video (the window is centred on the screen).
    ASSERT_TRUE(runPumping(window(), {"xdotool", "mousemove", "--sync", "960", "400"}));
    // The open's toast runs out and the controls fade.
    ASSERT_TRUE(runUntil(
        window(), [&] { return Access::toastText(window()).empty(); }, 5.0));
    Access::fireAutoHide(window());
    ASSERT_TRUE(runUntil(
        window(), [&] { return Access::controlsGone(window()); }, 5.0));
    for (int i = 0; i < 5; ++i)
        Access::render(window());
    const std::vector<float> before = Access::toastRegion(window());
    ASSERT_FALSE(before.empty());

    Settings& settings = Settings::instance();
    settings.setVolume(0.5f);
    ASSERT_TRUE(runPumping(window(), {"xdotool", "click", "4"}));  // wheel up
    // The event may still be on its way when the tool ends.
    ASSERT_TRUE(runUntil(
        window(), [&] { return settings.volume != 0.5f; }, 2.0));
    EXPECT_FLOAT_EQ(settings.volume, 0.55f);
    EXPECT_EQ(Access::toastText(window()), L"Normal (100%) 55%");
    // Drawn by the loop's next pass: the pill's pixels changed.
    int changed = 0;
    EXPECT_TRUE(runUntil(
        window(),
        [&] {
            changed = changedValues(before, Access::toastRegion(window()));
            return changed > 100;
        },
        2.0))
        << changed;
    Access::backend(window())->pause();
}

}  // namespace
