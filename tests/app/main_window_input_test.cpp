// Keys, menu commands, the wheel and screenshots in the real main window
// under a virtual display: messages through the window's handler, a few real
// X events with xdotool, and the Escape that quits, sent to a separate player
// process only (never to this one).

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QMenu>

#include "app/main_window.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "platform/file_dialog.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"
#include "tests/app/window_suite.h"
#include "tests/support/clip_maker.h"
#include "tests/support/give_up.h"
#include "tests/support/hooks/dialog_stand_ins.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"
#include "ui/control_button.h"
#include "ui/modals.h"
#include "ui/option_popup.h"

namespace fs = std::filesystem;
using platform::MessageDispatcher;

class MainWindowTestAccess {
public:
    static void render(MainWindow& w) { w.renderFrame(); }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static void clearToast(MainWindow& w) { w.m_toastText.clear(); }
    static bool fineTuneVisible(MainWindow& w) { return w.m_fineTuneVisible; }
    static bool fullScreen(MainWindow& w) { return w.m_fullScreen; }
    static bool windowExists(MainWindow& w) { return w.m_window && w.m_window->exists(); }
    static platform::Window& window(MainWindow& w) { return *w.m_window; }
    static platform::RectF bar(MainWindow& w) { return w.m_controlBarRect; }
    static MpvBackend* backend(MainWindow& w) { return w.m_backend.get(); }
    static std::string centre(MainWindow& w) {
        const int x = w.m_frameTargets->width() / 2, y = w.m_frameTargets->height() / 2;
        const auto p = w.m_frameTargets->readBackBuffer(x, y, 1, 1);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    static bool centreIsRed(MainWindow& w) {
        const int x = w.m_frameTargets->width() / 2, y = w.m_frameTargets->height() / 2;
        const auto p = w.m_frameTargets->readBackBuffer(x, y, 1, 1);
        return p.size() >= 3 && p[0] > 0.6f && p[1] < 0.1f && p[2] < 0.1f;
    }
    static Presenter* presenter(MainWindow& w) { return w.m_presenter.get(); }
    static void setButtonRect(MainWindow& w, int i, platform::RectF r) { w.m_buttonRects[i] = r; }
    static void setSeekBar(MainWindow& w, platform::RectF r) { w.m_seekBarRect = r; }
    static void setVolumeSlider(MainWindow& w, platform::RectF r) { w.m_volumeSliderRect = r; }
    static void setFineTune(MainWindow& w, platform::RectF panel, int slider, platform::RectF r,
                            platform::RectF perVideo) {
        w.m_fineTunePanelRect = panel;
        w.m_sliderRects[slider] = r;
        w.m_perVideoSwitchRect = perVideo;
    }
    static bool seekDragging(MainWindow& w) { return w.m_seekDragging; }
    static bool controlsVisible(MainWindow& w) { return w.m_controlsVisible; }
    static float controlsTarget(MainWindow& w) { return w.m_controlsTargetOpacity; }
    static bool autoHideArmed(MainWindow& w) { return w.m_window->timerActive(IDT_AUTO_HIDE); }
    static void fireAutoHide(MainWindow& w) { w.handleTimer(IDT_AUTO_HIDE); }
    static bool open(MainWindow& w, const fs::path& path) {
        return w.openMedia(path.wstring(), false);
    }
    static int hoveredButton(MainWindow& w) { return w.m_hoveredButton; }
    static int tooltipButton(MainWindow& w) { return w.tooltipButton(); }
    // The bar hidden and not laid out, as before it first shows.
    static void unlayBar(MainWindow& w) {
        w.setControlsVisible(false, false);
        w.m_buttonRects = {};
    }
    static void button(MainWindow& w, int b) { w.handleControlButton(b); }
    static platform::RectF buttonRect(MainWindow& w, int i) { return w.m_buttonRects[i]; }
    static bool popupOpen(MainWindow& w) { return w.optionPopupOpen(); }
    static platform::RectF popupItem(MainWindow& w, size_t i) {
        return w.m_optionPopup->items().at(i).rect;
    }
    static bool inMenuLoop(MainWindow& w) { return w.m_inMenuLoop; }
    // What the routing holds as the taker of the last left press.
    static PressTaker lastPressTaker(MainWindow& w) { return w.m_lastPressTaker; }
    static intptr_t handleMessage(MainWindow& w, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
        return w.handleMessage(message, wParam, lParam);
    }
    static bool playlistVisible(MainWindow& w) { return w.playlistPanelVisible(); }
    static bool ctrlHeld(MainWindow& w) { return w.m_ctrlHeld; }
    static bool modalVisible(MainWindow& w) { return w.modalVisible(); }
    static platform::RectF playlistRect(MainWindow& w) { return w.m_playlistPanel->panelRect; }
    // The modal's card and a button or link on it (laid out by the last frame).
    static platform::RectF modalCard(MainWindow& w, bool about) {
        return about ? w.m_about->cardRect : w.m_quickGuide->cardRect;
    }
    static platform::RectF modalButton(MainWindow& w, bool about) {
        return about ? w.m_about->websiteRect : w.m_quickGuide->gotItRect;
    }
    // The button that closes it: Got It, or the About card's close box.
    static platform::RectF modalCloseButton(MainWindow& w, bool about) {
        return about ? w.m_about->closeRect : w.m_quickGuide->gotItRect;
    }
};
using Access = MainWindowTestAccess;

// Failures name the layer.
void PrintTo(PressTaker taker, std::ostream* out) {
    *out << (taker == PressTaker::Video   ? "Video"
             : taker == PressTaker::Modal ? "Modal"
                                          : "Interface");
}

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_input_window");

constexpr uint32_t kVkControl = 0x11, kVkReturn = 0x0D, kVkUp = 0x26, kVkRight = 0x27,
                   kVkEscape = 0x1B, kVkSpace = 0x20, kVkOemPlus = 0xBB, kVkOem5 = 0xDC,
                   kVkF1 = 0x70;

intptr_t send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return MessageDispatcher::instance().send(message, wParam, lParam);
}
void key(uint32_t vk) {
    send(platform::WM_KEYDOWN, vk, 1);
    send(platform::WM_KEYUP, vk, 0);
}
// The About card (its menu command) or the Quick Guide (F1).
void openModal(bool about) {
    if (about)
        send(platform::WM_COMMAND, 903);
    else
        key(kVkF1);
}
// Each key message carries the modifiers held when it came, as the window layer sends them.
void ctrlKey(uint32_t vk) {
    send(platform::WM_KEYDOWN, kVkControl, 1 | platform::KEY_CONTROL_HELD);
    send(platform::WM_KEYDOWN, vk, 1 | platform::KEY_CONTROL_HELD);
    send(platform::WM_KEYUP, vk, platform::KEY_CONTROL_HELD);
    send(platform::WM_KEYUP, kVkControl, 0);
}
intptr_t pos(int x, int y) {
    return platform::makeLParam(x, y);
}
uintptr_t wheel(int delta, uintptr_t keys = 0) {
    return (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | keys;
}

// xdotool's arguments that move the real pointer to (x, y) in DIPs of the client area;
// what the tool does there follows.
std::vector<std::string> pointerTo(platform::Window& w, float x, float y,
                                   std::vector<std::string> then = {}) {
    const float scale = w.dpiScale();
    int sx = static_cast<int>(std::lround(x * scale));
    int sy = static_cast<int>(std::lround(y * scale));
    w.clientToScreen(sx, sy);
    std::vector<std::string> args = {"xdotool", "mousemove", "--sync", std::to_string(sx),
                                     std::to_string(sy)};
    args.insert(args.end(), then.begin(), then.end());
    return args;
}

// Runs a tool to its end while this process keeps handling its window's events.
bool runPumping(MainWindow* w, std::vector<std::string> args, std::string* output = nullptr) {
    return test_support::runToolPumping(
        std::move(args),
        [w] {
            if (w)
                Access::render(*w);
        },
        output, g_root / "tool_output.txt");
}

// Keyboard focus on the window's video surface (the child of the frame):
// without a window manager nothing else gives it focus.
bool focusSurface(MainWindow* w, pid_t pid) {
    std::string all, top;
    if (!runPumping(w,
                    {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)},
                    &top) ||
        !runPumping(w, {"xdotool", "search", "--pid", std::to_string(pid)}, &all))
        return false;
    top = top.substr(0, top.find('\n'));
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        const std::string id = all.substr(start, end - start);
        if (!id.empty() && id != top)
            return runPumping(w, {"xdotool", "windowfocus", "--sync", id});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool makeClip(const fs::path& target, const std::string& colour, double seconds) {
    fs::create_directories(target.parent_path());
    const std::string d = std::to_string(seconds);
    return test_support::runFfmpeg({"-f", "lavfi", "-i",
                                    "color=c=" + colour + ":s=320x180:r=25:d=" + d, "-c:v",
                                    "libx264", "-g", "25", "-pix_fmt", "yuv420p", target.string()});
}

bool runUntil(MainWindow& w, const std::function<bool()>& done, double seconds) {
    return test_support::pumpUntil(done, seconds, [&w] { Access::render(w); });
}

// Handles messages and draws frames for exactly `seconds`: time for things to settle.
void settle(MainWindow& w, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        (void)MessageDispatcher::instance().pumpEvents(false);
        Access::render(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

fs::path screenshotFolder() {
    return g_root / "Pictures" / "kirun velvo player Screenshots";
}

class MainWindowInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::hasDisplay())
            return;
        platform::registry::setRootFolder(g_root / "registry");
        const auto suite = test_support::openSuiteWindow("main_window_input_test");
        s_window = suite.window;
        s_created = suite.created;
        s_clip = g_root / "clips" / "Red Clip.mp4";
        s_clipMade = makeClip(s_clip, "red", 30);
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
        Access::clearToast(window());
    }
    MainWindow& window() { return *s_window; }
    const std::wstring& toast() { return Access::toastText(*s_window); }
    bool openClip() {
        if (!s_clipMade || !Access::open(window(), s_clip))
            return false;
        MpvBackend* b = Access::backend(window());
        return b && runUntil(
                        window(), [b] { return b->latestFrame().texture != 0; }, 10.0);
    }

    static inline MainWindow* s_window = nullptr;
    static inline bool s_created = false;
    static inline fs::path s_clip;
    static inline bool s_clipMade = false;
};

TEST_F(MainWindowInput, KeysChangeSettingsAndToast) {
    Settings& s = Settings::instance();
    s.setVolume(1.0f);
    s.volumeBoost = 2;
    key(kVkUp);
    EXPECT_FLOAT_EQ(s.volume, 1.0f);  // clamped
    EXPECT_EQ(toast(), L"Normal (100%) 200%");
    s.volumeBoost = 1;

    s.setMotionTarget(MotionTarget::DisplayMax);
    key('Q');
    EXPECT_EQ(s.motionTarget, MotionTarget::Off);  // wraps
    EXPECT_EQ(toast(), formatLocalized(284, motionTargetLabel(MotionTarget::Off).c_str()));
    key('0');
    EXPECT_EQ(s.motionTarget, MotionTarget::DisplayMax);
    key('9');
    EXPECT_EQ(s.motionTarget, MotionTarget::Target120);
    key(0x60 + 3);  // keypad 3
    EXPECT_EQ(s.motionTarget, MotionTarget::X3);

    s.setSpeedIndex(5);
    key('C');
    EXPECT_EQ(s.speedIndex, 5);  // clamped, no wrap
    s.setSpeedIndex(0);
    key('X');
    EXPECT_EQ(s.speedIndex, 0);
    key('Z');
    EXPECT_EQ(s.speedIndex, 2);
    EXPECT_EQ(toast(), L"Speed: 1.0\u00D7");

    s.setClarityPreset(ClarityPreset::Custom);
    key('W');
    EXPECT_EQ(s.clarityPreset, ClarityPreset::Off);
    key('E');

    s.setShowPlaybackInfo(false);
    key('I');
    EXPECT_TRUE(s.showPlaybackInfo);
    EXPECT_EQ(toast(), L"Playback Info (I): On");
    key('I');
    EXPECT_FALSE(s.showPlaybackInfo);

    const bool guard = s.motionGuardEnabled;
    ctrlKey('M');
    EXPECT_NE(s.motionGuardEnabled, guard);
    EXPECT_EQ(toast(), guard ? L"Motion Guard: Off" : L"Motion Guard: On");
    ctrlKey('M');

    s.repeatMode = RepeatMode::Off;
    ctrlKey('L');  // every other Ctrl combination does nothing
    EXPECT_EQ(s.repeatMode, RepeatMode::Off);
    key('L');
    EXPECT_EQ(s.repeatMode, RepeatMode::One);
    EXPECT_EQ(toast(), L"Repeat: Repeat One");
    key('L');
    key('L');
    EXPECT_EQ(s.repeatMode, RepeatMode::Off);

    s.setVolume(0.85f);
    key('B');
    EXPECT_EQ(s.volumeBoost, 2);
    EXPECT_EQ(toast(), L"Volume Boost: 2\u00D7 Boost (200%) (B) (170%)");
    key('B');
    key('B');
    EXPECT_EQ(s.volumeBoost, 1);

    key('M');
    EXPECT_TRUE(s.isMuted);
    EXPECT_EQ(toast(), L"Mute (M)");
    key('M');
    EXPECT_FALSE(s.isMuted);
    EXPECT_EQ(toast(), L"Unmute (M) (85%)");

    // Keys that need media do nothing without it.
    Access::clearToast(window());
    key(kVkRight);
    key(kVkOemPlus);
    EXPECT_EQ(toast(), L"");
}

// Every Escape here is sent only after checking that something is open, so
// none of them can reach the last step of the cascade (quit).
TEST_F(MainWindowInput, EscapeClosesWhatIsOpenFirst) {
    ASSERT_FALSE(Access::fullScreen(window()));
    key('R');
    ASSERT_TRUE(Access::fineTuneVisible(window()));
    key(kVkEscape);
    EXPECT_FALSE(Access::fineTuneVisible(window()));
    EXPECT_TRUE(Access::windowExists(window()));

    key(kVkReturn);
    ASSERT_TRUE(Access::fullScreen(window()));
    key('R');
    ASSERT_TRUE(Access::fineTuneVisible(window()));
    key(kVkEscape);  // the fine-tune panel first, full screen stays
    EXPECT_FALSE(Access::fineTuneVisible(window()));
    ASSERT_TRUE(Access::fullScreen(window()));
    key(kVkEscape);
    EXPECT_FALSE(Access::fullScreen(window()));
    EXPECT_TRUE(Access::windowExists(window()));
    // The last Escape, with nothing open, quits: only ever sent to a separate
    // player process (EscapeWithNothingOpenQuitsThePlayer).
}

TEST_F(MainWindowInput, MenuCommands) {
    Settings& s = Settings::instance();
    s.setSpeedIndex(5);
    send(platform::WM_COMMAND, 154);
    EXPECT_EQ(s.speedIndex, 0);  // the menu wraps, the keys do not
    send(platform::WM_COMMAND, 203);
    EXPECT_EQ(s.motionTarget, MotionTarget::X4);
    EXPECT_EQ(toast(), formatLocalized(284, motionTargetLabel(MotionTarget::X4).c_str()));
    send(platform::WM_COMMAND, 304);
    EXPECT_EQ(s.clarityPreset, ClarityPreset::Custom);
    send(platform::WM_COMMAND, 400);
    EXPECT_EQ(s.colorPreset, ColorPreset::Off);
    const bool perMedia = s.perMediaProfileEnabled;
    send(platform::WM_COMMAND, 604);
    EXPECT_NE(s.perMediaProfileEnabled, perMedia);
    EXPECT_EQ(toast(), localizedText(perMedia ? 350 : 349));
    send(platform::WM_COMMAND, 604);
    send(platform::WM_COMMAND, 603);
    EXPECT_TRUE(Access::fineTuneVisible(window()));
    send(platform::WM_COMMAND, 603);
    EXPECT_FALSE(Access::fineTuneVisible(window()));
    send(platform::WM_COMMAND, 153);
    EXPECT_EQ(s.repeatMode, RepeatMode::One);
    send(platform::WM_COMMAND, 153);
    send(platform::WM_COMMAND, 153);

    // The language switch rebuilds the menu in the new language at once.
    platform::Window& w = Access::window(window());
    const std::wstring english = w.menuBarItems().at(0).text;
    send(platform::WM_COMMAND, 803);  // German
    EXPECT_EQ(s.language.load(), UiLanguage::German);
    EXPECT_NE(w.menuBarItems().at(0).text, english);
    EXPECT_NE(toast().find(L"Deutsch"), std::wstring::npos);
    send(platform::WM_COMMAND, 803);  // the same again: rebuilt and toasted again
    EXPECT_NE(toast().find(L"Deutsch"), std::wstring::npos);
    send(platform::WM_COMMAND, 104);  // reset: back to System, which is English here
    EXPECT_EQ(s.language.load(), UiLanguage::System);
    EXPECT_EQ(w.menuBarItems().at(0).text, english);
    EXPECT_EQ(toast(), L"All settings reset to defaults");
    EXPECT_EQ(s.clarityPreset, ClarityPreset::Balanced);
    send(platform::WM_COMMAND, 9999);  // unknown ids do nothing
}

// A key, its menu item and its button do the same: the same change, the same toast,
// and the menu's check mark follows whichever was used.
TEST_F(MainWindowInput, KeysMenuItemsAndButtonsActAlike) {
    Settings& s = Settings::instance();
    platform::Window& w = Access::window(window());
    Presenter* presenter = Access::presenter(window());
    ASSERT_TRUE(presenter);
    struct Row {
        const char* name;
        uint32_t menuId;
        std::function<bool()> state;
        std::vector<std::function<void()>> triggers;
    };
    const Row rows[] = {
        {"motion guard",
         602,
         [&] { return s.motionGuardEnabled; },
         {[] { ctrlKey('M'); }, [] { send(platform::WM_COMMAND, 602); }}},
        {"fine-tune panel",
         603,
         [&] { return Access::fineTuneVisible(window()); },
         {[] { key('R'); }, [] { send(platform::WM_COMMAND, 603); },
          [&] { Access::button(window(), 13); }}},
        {"playback info",
         601,
         [&] { return s.showPlaybackInfo; },
         {[] { key('I'); }, [] { send(platform::WM_COMMAND, 601); },
          [&] { Access::button(window(), 17); }}},
        {"compare",
         600,
         [&] { return presenter->compareMode(); },
         {[] { key(kVkOem5); }, [] { send(platform::WM_COMMAND, 600); },
          [&] { Access::button(window(), 16); }}},
    };
    for (const Row& row : rows) {
        std::wstring toastOn, toastOff;
        for (size_t i = 0; i < row.triggers.size(); ++i) {
            SCOPED_TRACE(std::string(row.name) + " trigger " + std::to_string(i));
            for (int turn = 0; turn < 2; ++turn) {  // on and back off
                const bool before = row.state();
                Access::clearToast(window());
                row.triggers[i]();
                EXPECT_NE(row.state(), before);
                EXPECT_EQ(w.menuChecked(row.menuId), row.state());
                std::wstring& expected = row.state() ? toastOn : toastOff;
                if (i == 0)
                    expected = toast();
                EXPECT_EQ(toast(), expected);
            }
        }
    }
}

// A pick in the clarity popup is the menu's command: the same preset and toast.
TEST_F(MainWindowInput, APopupPickIsTheMenusCommand) {
    Settings& s = Settings::instance();
    s.setClarityPreset(ClarityPreset::Off);
    send(platform::WM_COMMAND, 303);  // Vivid
    ASSERT_EQ(s.clarityPreset, ClarityPreset::Vivid);
    const std::wstring fromMenu = toast();
    s.setClarityPreset(ClarityPreset::Off);
    Access::clearToast(window());
    Access::button(window(), 11);  // Picture Clarity
    Access::render(window());
    const platform::RectF item = Access::popupItem(window(), 3);
    const float scale = Access::window(window()).dpiScale();
    send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON,
         pos(static_cast<int>((item.left + item.right) / 2 * scale),
             static_cast<int>((item.top + item.bottom) / 2 * scale)));
    EXPECT_EQ(s.clarityPreset, ClarityPreset::Vivid);
    EXPECT_EQ(toast(), fromMenu);
}

TEST_F(MainWindowInput, WheelStepsTheVolumeButNotOverTheBar) {
    Settings& s = Settings::instance();
    s.setVolume(0.5f);
    const int cx = Access::window(window()).clientWidth() / 2;
    const int cy = Access::window(window()).clientHeight() / 3;
    send(platform::WM_MOUSEMOVE, 0, pos(cx, cy));
    send(platform::WM_MOUSEWHEEL, wheel(120));
    EXPECT_FLOAT_EQ(s.volume, 0.55f);
    EXPECT_EQ(toast(), L"Normal (100%) 55%");
    send(platform::WM_MOUSEWHEEL, wheel(30));  // one message, one step
    EXPECT_FLOAT_EQ(s.volume, 0.6f);
    send(platform::WM_MOUSEWHEEL, wheel(-120));
    EXPECT_FLOAT_EQ(s.volume, 0.55f);
    // Ctrl+wheel zooms, and does nothing without media.
    Access::clearToast(window());
    send(platform::WM_MOUSEWHEEL, wheel(120, platform::MK_CONTROL));
    EXPECT_FLOAT_EQ(s.volume, 0.55f);
    EXPECT_EQ(toast(), L"");
    // Over the visible control bar the wheel does nothing.
    Access::render(window());
    const platform::RectF bar = Access::bar(window());
    const float scale = Access::window(window()).dpiScale();
    send(platform::WM_MOUSEMOVE, 0,
         pos(static_cast<int>((bar.left + bar.right) / 2 * scale),
             static_cast<int>((bar.top + bar.bottom) / 2 * scale)));
    send(platform::WM_MOUSEWHEEL, wheel(120));
    EXPECT_FLOAT_EQ(s.volume, 0.55f);
    send(platform::WM_MOUSEMOVE, 0, pos(cx, cy));
}

TEST_F(MainWindowInput, ScreenshotsOfThePlayingClip) {
    Settings& s = Settings::instance();
    s.resetToDefaults();
    s.setClarityPreset(ClarityPreset::Off);
    s.setColorPreset(ColorPreset::Off);
    ASSERT_TRUE(openClip());
    MpvBackend* backend = Access::backend(window());
    // Playing and on the screen first, then paused.
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->timePos() > 0.5 && Access::centreIsRed(window()); }, 10.0))
        << Access::centre(window()) << " at " << backend->timePos();
    key(kVkSpace);  // pause
    ASSERT_TRUE(runUntil(
        window(), [&] { return !backend->isPlaying(); }, 5.0));
    // A frame is on the screen before the picture is taken.
    ASSERT_TRUE(runUntil(
        window(), [&] { return Access::centreIsRed(window()); }, 5.0))
        << Access::centre(window()) << " at " << backend->timePos() << " latest "
        << backend->latestFrame().texture << " media " << backend->hasMedia();
    for (int i = 0; i < 10; ++i)
        Access::render(window());

    key('S');
    const std::wstring saved = toast();
    ASSERT_EQ(saved.rfind(L"Screenshot saved: Red Clip_", 0), 0u)
        << std::string(saved.begin(), saved.end());
    const std::wstring name = saved.substr(std::wstring(L"Screenshot saved: ").size());
    const fs::path file = screenshotFolder() / name;
    ASSERT_TRUE(fs::exists(file));
    test_support::DecodedJpeg jpeg;
    ASSERT_TRUE(test_support::decodeJpeg(file, jpeg));
    // The size the video has on the screen: 16:9 in the client area.
    const int clientW = Access::window(window()).clientWidth();
    const int clientH = Access::window(window()).clientHeight();
    EXPECT_EQ(jpeg.width, std::min(clientW, static_cast<int>(std::lround(clientH * 16.0 / 9.0))));
    EXPECT_NE(name.find(std::to_wstring(jpeg.width) + L"x" + std::to_wstring(jpeg.height)),
              std::wstring::npos);
    const size_t centre = (static_cast<size_t>(jpeg.height / 2) * jpeg.width + jpeg.width / 2) * 3;
    if (std::getenv("KEEP_SHOT"))
        fs::copy_file(file, "/tmp/kept_shot.jpg", fs::copy_options::overwrite_existing);
    EXPECT_GT(jpeg.rgb[centre], 200);
    EXPECT_LT(jpeg.rgb[centre + 1], 60);
    EXPECT_LT(jpeg.rgb[centre + 2], 60);

    // The same paused frame again: the next free name, the first file kept.
    const auto firstSize = fs::file_size(file);
    key('S');
    const std::wstring second = toast();
    EXPECT_NE(second.find(L"_(2).jpg"), std::wstring::npos)
        << std::string(second.begin(), second.end());
    EXPECT_EQ(fs::file_size(file), firstSize);

    // With the compare view on, the name says so and the screen is captured.
    key(kVkOem5);
    ASSERT_TRUE(Access::presenter(window())->compareMode());
    EXPECT_TRUE(Access::window(window()).menuChecked(600));  // the menu follows
    key('S');
    EXPECT_NE(toast().find(L"_Compare.jpg"), std::wstring::npos);
    send(platform::WM_COMMAND, 600);
    EXPECT_FALSE(Access::presenter(window())->compareMode());

    key(kVkRight);
    EXPECT_EQ(toast().rfind(L"+5s (00:0", 0), 0u) << std::string(toast().begin(), toast().end());

    // Zoom with the keys; a double click on the zoomed video resets it.
    key(kVkOemPlus);
    EXPECT_EQ(toast(), L"Zoom 115%");
    const int cx = clientW / 2, cy = clientH / 3;
    // As the window layer sends a double click: press, release, then the double click.
    send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, pos(cx, cy));
    send(platform::WM_LBUTTONUP, 0, pos(cx, cy));
    send(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, pos(cx, cy));
    EXPECT_FLOAT_EQ(Access::presenter(window())->zoom(), 1.0f);
    EXPECT_EQ(toast(), L"Zoom 100%");
    EXPECT_FALSE(Access::fullScreen(window()));

    // Horizontal wheel: one notch to the right seeks 6 s forward.
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->timePos() > 4.0; }, 5.0));
    const double before = backend->timePos();
    send(platform::WM_MOUSEHWHEEL, wheel(120));
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->timePos() > before + 4.0; }, 5.0))
        << before << " -> " << backend->timePos();
}

// Presses and releases on the controls: a button fires on release over
// itself only, the bar background does nothing, slider drags are live and
// stored once at the release, the seek bar seeks on release only.
TEST_F(MainWindowInput, PressAndReleaseMatrix) {
    using platform::RectF;
    Settings& s = Settings::instance();
    Access::render(window());
    const RectF bar = Access::bar(window());
    const float scale = Access::window(window()).dpiScale();
    auto at = [scale](float x, float y) {
        return pos(static_cast<int>(std::lround(x * scale)),
                   static_cast<int>(std::lround(y * scale)));
    };
    // A press comes after the pointer got there (which shows the controls with media).
    auto press = [&](float x, float y) {
        send(platform::WM_MOUSEMOVE, 0, at(x, y));
        send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at(x, y));
    };
    auto move = [&](float x, float y) {
        send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, at(x, y));
    };
    auto release = [&](float x, float y) { send(platform::WM_LBUTTONUP, 0, at(x, y)); };

    const RectF info{bar.left + 10, bar.top + 50, bar.left + 40, bar.top + 80};  // PlaybackInfo
    Access::setButtonRect(window(), 17, info);
    s.setShowPlaybackInfo(false);
    press(info.left + 5, info.top + 5);
    release(info.right, info.bottom);  // edges count as inside
    EXPECT_TRUE(s.showPlaybackInfo);
    press(info.left + 5, info.top + 5);
    release(info.right + 20, info.top + 5);  // released elsewhere: forgotten
    EXPECT_TRUE(s.showPlaybackInfo);
    press(bar.right - 5, bar.top + 5);  // bar background
    release(info.left + 5, info.top + 5);
    EXPECT_TRUE(s.showPlaybackInfo);
    s.setShowPlaybackInfo(false);
    Access::setButtonRect(window(), 17, {});

    // The volume slider: 4 DIPs in from each end.
    const RectF volume{bar.right - 120, bar.top + 60, bar.right - 12, bar.top + 66};
    Access::setVolumeSlider(window(), volume);
    press(volume.left + 4 + 25, volume.top + 3);
    EXPECT_NEAR(s.volume, 0.25f, 0.01f);
    move(volume.right + 50, volume.top + 30);  // the drag keeps going outside
    EXPECT_FLOAT_EQ(s.volume, 1.0f);
    release(volume.right + 50, volume.top + 30);
    move(volume.left, volume.top + 3);
    EXPECT_FLOAT_EQ(s.volume, 1.0f);  // no drag after the release
    Access::setVolumeSlider(window(), {});

    // A fine-tune slider (vibrance): live values, one store write at the end.
    key('R');
    ASSERT_TRUE(Access::fineTuneVisible(window()));
    const RectF panel{bar.left, bar.top - 300, bar.left + 300, bar.top - 20};
    const RectF slider{panel.left + 20, panel.top + 100, panel.left + 220, panel.top + 106};
    const RectF perVideo{panel.left + 20, panel.top + 200, panel.left + 60, panel.top + 220};
    Access::setFineTune(window(), panel, 2, slider, perVideo);
    const auto storedVibrance = [] {
        return platform::registry::queryDword(kSettingsKeyPath,
                                              setting_names::kCustomVibranceStrength);
    };
    const auto before = storedVibrance();
    press(slider.left + 100, slider.top + 3);
    EXPECT_NEAR(s.vibranceStrength, 0.5f, 0.01f);
    EXPECT_EQ(s.colorPreset, ColorPreset::Custom);
    move(slider.left + 120, slider.top + 3);
    EXPECT_NEAR(s.vibranceStrength, 0.6f, 0.01f);
    EXPECT_EQ(storedVibrance(), before);  // not written while dragging
    release(slider.left + 120, slider.top + 3);
    EXPECT_EQ(storedVibrance(), std::bit_cast<uint32_t>(s.customVibranceStrength));
    EXPECT_NE(storedVibrance(), before);
    const bool perMedia = s.perMediaProfileEnabled;
    press(perVideo.left + 5, perVideo.top + 5);
    EXPECT_NE(s.perMediaProfileEnabled, perMedia);
    EXPECT_EQ(toast(), localizedText(perMedia ? 350 : 349));
    release(perVideo.left + 5, perVideo.top + 5);
    s.setPerMediaProfileEnabled(perMedia);
    press(panel.right + 100, panel.top - 40);  // outside panel and bar: it closes
    release(panel.right + 100, panel.top - 40);
    EXPECT_FALSE(Access::fineTuneVisible(window()));

    // The seek bar needs media; it seeks on release, to the point of release.
    ASSERT_TRUE(openClip());
    MpvBackend* backend = Access::backend(window());
    backend->pause();
    // A seek sent while the file is still loading is dropped by libmpv: repeat it.
    auto lastSeek = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(runUntil(
        window(),
        [&] {
            if (std::abs(backend->timePos() - 2.0) < 0.3)
                return true;
            if (std::chrono::steady_clock::now() - lastSeek > std::chrono::milliseconds(500)) {
                backend->seek(2.0, true);
                lastSeek = std::chrono::steady_clock::now();
            }
            return false;
        },
        8.0));
    Access::render(window());
    const RectF playBar = Access::bar(window());
    const RectF seekBar{playBar.left + 20, playBar.top + 10, playBar.right - 20, playBar.top + 16};
    Access::setSeekBar(window(), seekBar);
    const float track = seekBar.right - seekBar.left - 22;
    move(seekBar.left + 11 + track * 0.25f, seekBar.top + 3);  // over the bar: controls show
    ASSERT_TRUE(Access::controlsVisible(window()));
    press(seekBar.left + 11 + track * 0.25f, seekBar.top + 3);
    EXPECT_TRUE(Access::seekDragging(window()));
    move(seekBar.left + 11 + track * 0.5f, seekBar.top + 40);
    settle(window(), 0.3);
    EXPECT_NEAR(backend->timePos(), 2.0, 0.3);  // no seek before the release
    release(seekBar.left + 11 + track * 0.5f, seekBar.top + 40);
    EXPECT_FALSE(Access::seekDragging(window()));
    const double target = backend->duration() * 0.5;
    EXPECT_TRUE(runUntil(
        window(), [&] { return std::abs(backend->timePos() - target) < 0.5; }, 5.0))
        << backend->timePos() << " wanted " << target;
    Access::setSeekBar(window(), {});
}

// A press on a control-bar button takes its tooltip away, so the toast it brings is not
// drawn across it; moving within the button keeps the tooltip away, leaving and coming
// back brings it again. The neighbour's own tooltip is not held back.
TEST_F(MainWindowInput, APressedButtonsTooltipWaitsForThePointerToLeave) {
    using platform::RectF;
    Settings& s = Settings::instance();
    const int boost = s.volumeBoost;
    const RepeatMode repeat = s.repeatMode;
    const float scale = Access::window(window()).dpiScale();
    // Within r, dx DIPs right of its middle.
    auto at = [scale](const RectF& r, float dx = 0) {
        return pos(static_cast<int>(std::lround(((r.left + r.right) / 2 + dx) * scale)),
                   static_cast<int>(std::lround((r.top + r.bottom) / 2 * scale)));
    };
    Access::render(window());
    const RectF bar = Access::bar(window());
    send(platform::WM_MOUSEMOVE, 0, at({bar.left, bar.top, bar.right, bar.top + 8}));
    Access::render(window());  // the bar shows, with media too, and is laid out
    ASSERT_TRUE(Access::controlsVisible(window()));
    struct Row {
        const char* name;
        ControlButton button, neighbour;
    };
    const Row rows[] = {
        {"Volume Boost", ControlButton::VolumeBoost, ControlButton::Speed},
        {"Repeat", ControlButton::Repeat, ControlButton::Subtitles},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int button = static_cast<int>(row.button);
        const int neighbour = static_cast<int>(row.neighbour);
        const RectF r = Access::buttonRect(window(), button);
        const RectF next = Access::buttonRect(window(), neighbour);
        ASSERT_GT(r.right, r.left);
        send(platform::WM_MOUSEMOVE, 0, at(r));
        EXPECT_EQ(Access::tooltipButton(window()), button);
        Access::clearToast(window());
        send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at(r));
        EXPECT_EQ(Access::tooltipButton(window()), -1) << "pressed";
        send(platform::WM_LBUTTONUP, 0, at(r));
        EXPECT_NE(toast(), L"");  // the button acted
        EXPECT_EQ(Access::tooltipButton(window()), -1) << "released";
        send(platform::WM_MOUSEMOVE, 0, at(r, 2));
        EXPECT_EQ(Access::hoveredButton(window()), button);
        EXPECT_EQ(Access::tooltipButton(window()), -1) << "moved within";
        send(platform::WM_MOUSEMOVE, 0, at(next));
        EXPECT_EQ(Access::tooltipButton(window()), neighbour);
        send(platform::WM_MOUSEMOVE, 0, at(r));
        EXPECT_EQ(Access::tooltipButton(window()), button) << "back again";
    }
    s.volumeBoost = boost;
    s.repeatMode = repeat;
}

// The pointer that brings the bar up for its first showing rests on a button: that button is
// hovered once the bar is laid out, without another move.
TEST_F(MainWindowInput, TheBarsFirstShowingHoversTheButtonUnderThePointer) {
    using platform::RectF;
    const float scale = Access::window(window()).dpiScale();
    Access::render(window());
    const RectF bar = Access::bar(window());
    send(platform::WM_MOUSEMOVE, 0,
         pos(static_cast<int>(std::lround((bar.left + bar.right) / 2 * scale)),
             static_cast<int>(std::lround((bar.top + 4) * scale))));
    Access::render(window());
    const int button = static_cast<int>(ControlButton::VolumeBoost);
    const RectF r = Access::buttonRect(window(), button);
    ASSERT_GT(r.right, r.left);
    Access::unlayBar(window());
    send(platform::WM_MOUSEMOVE, 0,
         pos(static_cast<int>(std::lround((r.left + r.right) / 2 * scale)),
             static_cast<int>(std::lround((r.top + r.bottom) / 2 * scale))));
    ASSERT_TRUE(Access::controlsVisible(window()));
    EXPECT_EQ(Access::hoveredButton(window()), -1);  // no buttons yet where the pointer went
    Access::render(window());
    EXPECT_EQ(Access::hoveredButton(window()), button);
    EXPECT_EQ(Access::tooltipButton(window()), button);
}

// Without media the controls stay; with media playing they follow the
// pointer and the auto-hide timer runs.
TEST_F(MainWindowInput, ControlsFollowThePointerWhilePlaying) {
    Access::render(window());
    platform::RectF bar = Access::bar(window());
    const float scale = Access::window(window()).dpiScale();
    auto at = [scale](float x, float y) {
        return pos(static_cast<int>(std::lround(x * scale)),
                   static_cast<int>(std::lround(y * scale)));
    };
    float midX = (bar.left + bar.right) / 2;
    MpvBackend* backend = Access::backend(window());
    if (backend && backend->hasMedia()) {
        backend->stop();
        runUntil(
            window(), [&] { return !backend->hasMedia(); }, 3.0);
    }
    send(platform::WM_MOUSEMOVE, 0, at(midX, 100));
    EXPECT_TRUE(Access::controlsVisible(window()));
    EXPECT_FALSE(Access::autoHideArmed(window()));

    ASSERT_TRUE(openClip());
    backend = Access::backend(window());
    backend->play();
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->isPlaying(); }, 5.0));
    bar = Access::bar(window());  // laid out again for the window as it is now
    midX = (bar.left + bar.right) / 2;
    send(platform::WM_MOUSEMOVE, 0, at(midX, 100));  // the middle of the video
    EXPECT_FALSE(Access::controlsVisible(window()));
    EXPECT_TRUE(Access::autoHideArmed(window()));
    send(platform::WM_MOUSEMOVE, 0, at(midX, bar.top - 27));  // within 28 above the bar
    EXPECT_TRUE(Access::controlsVisible(window()));
    EXPECT_FLOAT_EQ(Access::controlsTarget(window()), 1.0f);
    send(platform::WM_MOUSEMOVE, 0, at(midX, bar.top - 40));
    EXPECT_FALSE(Access::controlsVisible(window()));
    EXPECT_FLOAT_EQ(Access::controlsTarget(window()), 0.0f);

    // A menu holds the auto-hide while open; closing it starts the wait again.
    send(platform::WM_ENTERMENULOOP);
    EXPECT_FALSE(Access::autoHideArmed(window()));
    send(platform::WM_EXITMENULOOP);
    EXPECT_TRUE(Access::autoHideArmed(window()));

    // A hovered button is let go when the bar hides, so a key that shows the bar
    // again brings back no tooltip.
    const platform::RectF button{bar.left + 10, bar.top + 50, bar.left + 40, bar.top + 80};
    Access::setButtonRect(window(), 17, button);
    send(platform::WM_MOUSEMOVE, 0, at(button.left + 5, button.top + 5));
    ASSERT_TRUE(Access::controlsVisible(window()));
    EXPECT_EQ(Access::hoveredButton(window()), 17);
    send(platform::WM_MOUSEMOVE, 0, at(midX, 100));
    ASSERT_FALSE(Access::controlsVisible(window()));
    EXPECT_EQ(Access::hoveredButton(window()), -1);
    key('R');
    EXPECT_EQ(Access::hoveredButton(window()), -1);
    key(kVkEscape);  // the fine-tune panel R opened
    ASSERT_TRUE(Access::windowExists(window()));

    // From a button straight into the open playlist card: the button is let go.
    key('P');
    Access::render(window());
    const platform::RectF card = Access::playlistRect(window());
    Access::setButtonRect(window(), 17, button);
    send(platform::WM_MOUSEMOVE, 0, at(button.left + 5, button.top + 5));
    EXPECT_EQ(Access::hoveredButton(window()), 17);
    send(platform::WM_MOUSEMOVE, 0, at((card.left + card.right) / 2, (card.top + card.bottom) / 2));
    EXPECT_EQ(Access::hoveredButton(window()), -1);
    key('P');
    Access::setButtonRect(window(), 17, {});
    backend->pause();
}

// Real X events: keys with Shift and Ctrl from the keyboard, the wheel buttons
// (and the sign of the horizontal one) from the pointer.
TEST_F(MainWindowInput, RealKeyAndMouseEvents) {
    ASSERT_TRUE(focusSurface(&window(), ::getpid()));
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "mousemove", "--sync", "600", "300"}));

    Settings& s = Settings::instance();
    s.setShowPlaybackInfo(false);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "i"}));
    EXPECT_TRUE(s.showPlaybackInfo);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "i"}));

    s.setMotionTarget(MotionTarget::Off);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "shift+q"}));
    EXPECT_EQ(s.motionTarget, MotionTarget::DisplayMax);  // wraps back
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "shift+3"}));
    EXPECT_EQ(s.motionTarget, MotionTarget::DisplayMax);  // Shift+digit picks nothing
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "2"}));
    EXPECT_EQ(s.motionTarget, MotionTarget::X2);

    const bool spout = s.spoutSenderEnabled;
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "ctrl+shift+s"}));
    EXPECT_NE(s.spoutSenderEnabled, spout);
    EXPECT_EQ(platform::registry::queryDword(kSettingsKeyPath, setting_names::kSpoutSenderEnabled),
              s.spoutSenderEnabled ? 1u : 0u);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "ctrl+shift+s"}));
    EXPECT_EQ(s.spoutSenderEnabled, spout);
    // After Ctrl is released a plain key is a player key again.
    s.setShowPlaybackInfo(false);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "key", "i"}));
    EXPECT_TRUE(s.showPlaybackInfo);
    s.setShowPlaybackInfo(false);

    s.setVolume(0.5f);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "click", "4"}));  // wheel up
    EXPECT_FLOAT_EQ(s.volume, 0.55f);

    ASSERT_TRUE(openClip());
    MpvBackend* backend = Access::backend(window());
    backend->pause();
    backend->seek(10.0, true);
    ASSERT_TRUE(runUntil(
        window(), [&] { return std::abs(backend->timePos() - 10.0) < 0.5; }, 5.0));
    // One notch is 6 s; quick repeats become key-frame seeks (a key frame every second),
    // so only the direction and a move of a few seconds are checked.
    const double before = backend->timePos();
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "click", "7"}));  // tilt right: forward
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->timePos() > before + 3.0; }, 5.0))
        << backend->timePos();
    settle(window(), 0.5);  // let chained steps settle
    const double forward = backend->timePos();
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "click", "6"}));  // tilt left: back
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->timePos() < forward - 3.0; }, 5.0))
        << forward << " -> " << backend->timePos();
}

// Ctrl released while another window had focus sends no key-up here.
TEST_F(MainWindowInput, ModifiersComeWithEachKeyAndGoWithTheFocus) {
    Settings& s = Settings::instance();
    send(platform::WM_KEYDOWN, kVkControl, 1 | platform::KEY_CONTROL_HELD);
    ASSERT_TRUE(Access::ctrlHeld(window()));
    send(platform::WM_KILLFOCUS);
    EXPECT_FALSE(Access::ctrlHeld(window()));
    send(platform::WM_KEYDOWN, kVkControl, 1 | platform::KEY_CONTROL_HELD);
    s.setShowPlaybackInfo(false);
    key('I');  // its own message says Ctrl is up
    EXPECT_TRUE(s.showPlaybackInfo);
    s.setShowPlaybackInfo(false);
}

// Nothing behind a visible modal reacts: wheel, Ctrl+wheel, horizontal wheel, the
// context menu (right click or menu key), a double click; the pointer is a hand
// over the modal's buttons and links only.
TEST_F(MainWindowInput, AVisibleModalHoldsTheInput) {
    ASSERT_TRUE(openClip());
    MpvBackend* backend = Access::backend(window());
    backend->pause();
    Presenter* presenter = Access::presenter(window());
    ASSERT_TRUE(presenter);
    Settings& s = Settings::instance();
    platform::Window& w = Access::window(window());
    const float scale = w.dpiScale();
    auto at = [scale](float x, float y) {
        return pos(static_cast<int>(std::lround(x * scale)),
                   static_cast<int>(std::lround(y * scale)));
    };
    // The real pointer goes to (x, y) in DIPs of the client area.
    auto pointTo = [&](float x, float y) { return runPumping(&window(), pointerTo(w, x, y)); };
    const float cx = w.clientWidth() / scale / 2, cy = w.clientHeight() / scale / 2;
    for (const bool about : {false, true}) {
        SCOPED_TRACE(about ? "About" : "Quick Guide");
        openModal(about);
        ASSERT_TRUE(Access::modalVisible(window()));
        Access::render(window());
        Access::clearToast(window());
        s.setVolume(0.5f);
        const float zoom = presenter->zoom();
        const double time = backend->timePos();
        send(platform::WM_MOUSEMOVE, 0, at(cx, cy));
        send(platform::WM_MOUSEWHEEL, wheel(120));
        send(platform::WM_MOUSEWHEEL, wheel(120, platform::MK_CONTROL));
        for (int i = 0; i < 3; ++i)
            send(platform::WM_MOUSEHWHEEL, wheel(120));
        int screenX = static_cast<int>(cx * scale), screenY = static_cast<int>(cy * scale);
        w.clientToScreen(screenX, screenY);
        send(platform::WM_CONTEXTMENU, 0, pos(screenX, screenY));  // a right click
        send(platform::WM_CONTEXTMENU, 0, pos(-1, -1));            // the menu key
        EXPECT_FALSE(Access::inMenuLoop(window()));
        send(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, at(2, 2));  // outside the card
        EXPECT_TRUE(Access::modalVisible(window()));
        settle(window(), 0.4);
        EXPECT_FLOAT_EQ(s.volume, 0.5f);
        EXPECT_FLOAT_EQ(presenter->zoom(), zoom);
        EXPECT_NEAR(backend->timePos(), time, 0.5);
        EXPECT_EQ(toast(), L"");

        const platform::RectF button = Access::modalButton(window(), about);
        const platform::RectF card = Access::modalCard(window(), about);
        ASSERT_TRUE(pointTo((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        EXPECT_EQ(w.cursorShape(), platform::CursorShape::Hand);
        ASSERT_TRUE(pointTo(card.left + 6, card.top + 6));
        EXPECT_EQ(w.cursorShape(), platform::CursorShape::Arrow);
        key(kVkEscape);  // the modal takes it and closes
        ASSERT_FALSE(Access::modalVisible(window()));
    }
}

// A real double click whose first press closes a modal ends there: the second press
// does not reach the video behind it. The same double click on the video toggles full
// screen, so it does arrive as one.
TEST_F(MainWindowInput, ADoubleClickThatClosesAModalGoesNoFurther) {
    ASSERT_TRUE(openClip());
    Access::backend(window())->pause();
    platform::Window& w = Access::window(window());
    const float scale = w.dpiScale();
    auto doubleClickAt = [&](float x, float y) {
        return runPumping(&window(),
                          pointerTo(w, x, y, {"click", "--repeat", "2", "--delay", "60", "1"}));
    };
    ASSERT_FALSE(Access::fullScreen(window()));
    for (const bool about : {false, true}) {
        SCOPED_TRACE(about ? "About" : "Quick Guide");
        openModal(about);
        ASSERT_TRUE(Access::modalVisible(window()));
        Access::render(window());  // lays the card out
        const platform::RectF close = Access::modalCloseButton(window(), about);
        ASSERT_TRUE(doubleClickAt((close.left + close.right) / 2, (close.top + close.bottom) / 2));
        settle(window(), 0.3);
        EXPECT_FALSE(Access::modalVisible(window()));
        EXPECT_FALSE(Access::fullScreen(window()));
        if (Access::fullScreen(window()))
            Access::button(window(), 20);  // back, for what follows
    }
    const float cx = w.clientWidth() / scale / 2, cy = w.clientHeight() / scale / 3;
    ASSERT_TRUE(doubleClickAt(cx, cy));
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::fullScreen(window()); }, 2.0));
    Access::button(window(), 20);
    settle(window(), 0.5);
    EXPECT_FALSE(Access::fullScreen(window()));
}

// A real double click whose first press the interface took stays there, even when that
// press closed what it hit: a popup entry, a queue row and Next (which hides the bar) act
// once and the window keeps its size. On the bare video it toggles full screen. Each row
// also sees the window get the pair as a double click after a press of the layer named:
// two single presses would keep the window's size as well.
TEST_F(MainWindowInput, ADoubleClickOnTheInterfaceGoesNoFurther) {
    using platform::RectF;
    const fs::path folder = g_root / "queue";
    const std::vector<std::string> colours = {"blue", "green", "yellow"};
    for (const std::string& colour : colours)
        ASSERT_TRUE(makeClip(folder / (colour + ".mp4"), colour, 30));
    MpvBackend* backend = Access::backend(window());
    ASSERT_TRUE(Access::open(window(), folder));  // the three join the queue, the first plays
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend->fileName() == L"blue.mp4"; }, 10.0));
    Settings& s = Settings::instance();
    platform::Window& w = Access::window(window());
    const float scale = w.dpiScale();
    auto pointTo = [&](float x, float y) { return runPumping(&window(), pointerTo(w, x, y)); };
    auto doubleClickAt = [&](const RectF& r) {
        return runPumping(&window(), pointerTo(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                                               {"click", "--repeat", "2", "--delay", "90", "1"}));
    };
    auto playing = [backend](const wchar_t* name) {
        return [backend, name] { return backend->fileName() == name; };
    };
    // For each double click the window gets, who took the press before it.
    std::vector<PressTaker> doubleClicks;
    MessageDispatcher::instance().setHandler(
        [&](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == platform::WM_LBUTTONDBLCLK)
                doubleClicks.push_back(Access::lastPressTaker(window()));
            return Access::handleMessage(window(), message, wParam, lParam);
        });
    struct HandlerBack {
        MainWindow& w;
        ~HandlerBack() {
            MessageDispatcher::instance().setHandler(
                [&w = w](uint32_t message, uintptr_t wParam, intptr_t lParam) {
                    return Access::handleMessage(w, message, wParam, lParam);
                });
        }
    } handlerBack{window()};
    struct Row {
        const char* name;
        std::function<RectF()> target;  // what is double-clicked, once shown
        std::function<bool()> done;
        bool fullScreen;
        PressTaker firstPress;  // who took the press the double click follows
    };
    const Row rows[] = {
        {"popup item",
         [&] {
             // The pointer in the window first: entering it later would be news of its own.
             const RectF bar = Access::bar(window());
             EXPECT_TRUE(pointTo((bar.left + bar.right) / 2, bar.top + 4));
             s.motionTarget = MotionTarget::Off;
             Access::button(window(), 10);  // Smooth Motion
             Access::render(window());
             return Access::popupItem(window(), 1);  // 2x
         },
         [&] { return s.motionTarget == MotionTarget::X2 && !Access::popupOpen(window()); }, false,
         PressTaker::Interface},
        {"playlist row",
         [&] {
             key('P');
             Access::render(window());
             const RectF p = Access::playlistRect(window());
             const float top = p.top + 51 + 38;  // the second row, clear of its drag handle
             return RectF{p.left + 60, top + 8, p.left + 120, top + 24};
         },
         [&] { return playing(L"green.mp4")() && !Access::playlistVisible(window()); }, false,
         PressTaker::Interface},
        {"control-bar button",
         [&] {
             const RectF bar = Access::bar(window());
             EXPECT_TRUE(pointTo((bar.left + bar.right) / 2, bar.top + 4));  // shows the bar
             Access::render(window());
             return Access::buttonRect(window(), 4);  // Next
         },
         playing(L"yellow.mp4"), false, PressTaker::Interface},
        {"bare video",
         [&] {
             const float x = w.clientWidth() / scale / 2, y = w.clientHeight() / scale / 3;
             return RectF{x, y, x, y};
         },
         [&] { return Access::fullScreen(window()); }, true, PressTaker::Video},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(Access::fullScreen(window()));
        doubleClicks.clear();
        ASSERT_TRUE(doubleClickAt(row.target()));
        EXPECT_TRUE(runUntil(window(), row.done, 5.0));
        settle(window(), 0.5);  // time for a second press to do more than it should
        EXPECT_EQ(doubleClicks, std::vector<PressTaker>{row.firstPress});
        EXPECT_EQ(Access::fullScreen(window()), row.fullScreen);
        if (Access::fullScreen(window())) {
            Access::button(window(), 20);
            settle(window(), 0.5);
        }
    }
    backend->pause();
    PlaylistStore::instance().clearQueue();
}

// Alt pressed and released alone reaches the menu bar, where the arrows, Return and
// Escape walk the menus and the player's keys wait; Alt with another key stays the
// player's. The playlist card catches an Escape that would wrongly reach the player.
TEST_F(MainWindowInput, AltAloneReachesTheMenuBar) {
    ASSERT_TRUE(openClip());
    MpvBackend* backend = Access::backend(window());
    backend->pause();
    platform::Window& w = Access::window(window());
    ASSERT_TRUE(focusSurface(&window(), ::getpid()));
    Settings& s = Settings::instance();
    s.setVolume(0.5f);
    auto keys = [&](std::vector<std::string> names) {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "150"};
        args.insert(args.end(), names.begin(), names.end());
        return runPumping(&window(), args);
    };
    auto openMenu = [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Titles show '&' doubled, as Qt wants it written.
        return menu ? menu->title().replace("&&", "&").toStdWString() : std::wstring();
    };
    const auto menus = w.menuBarItems();
    ASSERT_GE(menus.size(), 2u);
    key('P');  // the playlist card, which the first Escape of the player closes
    ASSERT_TRUE(Access::playlistVisible(window()));

    ASSERT_TRUE(keys({"alt"}));
    EXPECT_TRUE(w.menuBarHasKeyboard());
    ASSERT_TRUE(keys({"Down"}));
    EXPECT_TRUE(runUntil(
        window(), [&] { return openMenu() == menus[0].text; }, 2.0));
    EXPECT_TRUE(Access::inMenuLoop(window()));
    ASSERT_TRUE(keys({"Escape"}));  // the menu closes; the bar keeps the keyboard
    EXPECT_TRUE(runUntil(
        window(), [&] { return openMenu().empty(); }, 2.0));
    EXPECT_TRUE(w.menuBarHasKeyboard());
    ASSERT_TRUE(keys({"Right", "Return"}));
    EXPECT_TRUE(runUntil(
        window(), [&] { return openMenu() == menus[1].text; }, 2.0));
    ASSERT_TRUE(keys({"Escape", "Left", "Down"}));
    EXPECT_TRUE(runUntil(
        window(), [&] { return openMenu() == menus[0].text; }, 2.0));
    ASSERT_TRUE(keys({"Escape", "Escape"}));  // out of the menu, then off the bar
    EXPECT_TRUE(runUntil(
        window(), [&] { return !w.menuBarHasKeyboard(); }, 2.0));
    EXPECT_TRUE(openMenu().empty());
    EXPECT_FALSE(Access::inMenuLoop(window()));
    // Nothing the player does with those keys happened.
    EXPECT_FLOAT_EQ(s.volume, 0.5f);
    EXPECT_TRUE(Access::playlistVisible(window()));
    ASSERT_TRUE(Access::windowExists(window()));

    // Alt and then Escape: back where it was, nothing changed.
    ASSERT_TRUE(keys({"alt", "Escape"}));
    EXPECT_FALSE(w.menuBarHasKeyboard());
    EXPECT_TRUE(Access::playlistVisible(window()));
    // The player's keys are back.
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_FALSE(Access::playlistVisible(window()));
    ASSERT_TRUE(keys({"Down"}));
    EXPECT_FLOAT_EQ(s.volume, 0.45f);

    // Alt with another key is the player's: Alt+Right steps 1 s, and the bar stays.
    backend->seek(10.0, true);
    ASSERT_TRUE(runUntil(
        window(), [&] { return std::abs(backend->timePos() - 10.0) < 0.1; }, 5.0));
    ASSERT_TRUE(keys({"alt+Right"}));
    EXPECT_TRUE(runUntil(
        window(), [&] { return std::abs(backend->timePos() - 11.0) < 0.1; }, 5.0))
        << backend->timePos();
    EXPECT_FALSE(w.menuBarHasKeyboard());
    EXPECT_TRUE(openMenu().empty());
    // Alt and a click on the video leave the bar too.
    ASSERT_TRUE(keys({"alt"}));
    ASSERT_TRUE(w.menuBarHasKeyboard());
    int sx = w.clientWidth() / 2, sy = w.clientHeight() / 3;
    w.clientToScreen(sx, sy);
    ASSERT_TRUE(runPumping(&window(), {"xdotool", "mousemove", "--sync", std::to_string(sx),
                                       std::to_string(sy), "click", "1"}));
    EXPECT_FALSE(w.menuBarHasKeyboard());
}

// The open dialog starts by the file being shown.
TEST_F(MainWindowInput, TheOpenDialogStartsInTheShownFilesFolder) {
    ASSERT_TRUE(openClip());
    Access::backend(window())->pause();
    std::vector<std::wstring> seen;
    test_support::setDialogStandIns({[&](const platform::OpenDialogRequest& r) {
                                         seen.push_back(r.startFolder);
                                         return std::vector<std::wstring>{};
                                     },
                                     {}});
    ctrlKey('O');
    test_support::setDialogStandIns({});
    EXPECT_EQ(seen, std::vector<std::wstring>{s_clip.parent_path().wstring()});
}

// The one place an Escape with nothing open is sent: a separate player, which quits.
TEST_F(MainWindowInput, EscapeWithNothingOpenQuitsThePlayer) {
    const fs::path home = g_root / "second";
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const std::string env = "HOME=" + home.string() +
                            " XDG_CONFIG_HOME=" + (home / "config").string() +
                            " XDG_DATA_HOME=" + (home / "data").string() +
                            " XDG_RUNTIME_DIR=" + (home / "runtime").string();
    const pid_t player =
        test_support::spawnProcess({"sh", "-c", "exec env " + env + " \"$0\"", PLAYER_APP_BINARY});
    ASSERT_GT(player, 0);
    // Wait for its window and give it focus. A first start shows the Quick
    // Guide, which the first Escape closes; the second quits.
    const bool sent = focusSurface(nullptr, player) &&
                      runPumping(nullptr, {"xdotool", "key", "--delay", "300", "Escape", "Escape"});
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(player, &status, WNOHANG) == player;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
    }
    ASSERT_TRUE(sent);
    ASSERT_TRUE(ended) << "the player did not quit on Escape";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
