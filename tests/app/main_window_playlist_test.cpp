// The main window with the play queue under a virtual display: a dropped folder
// becomes the queue in natural order with sizes and rates from the probe, the
// end of a file plays the next item, and the playlist card saves the queue and
// renames it through keys and typed characters.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/control_button.h"
#include "app/main_window.h"
#include "core/settings.h"
#include "platform/window.h"
#include "playback/mpv_backend.h"
#include "playlist/playlist_panel_view.h"
#include "playlist/playlist_store.h"
#include "tests/app/window_suite.h"
#include "tests/support/clip_maker.h"
#include "tests/support/hooks/playlist_store_access.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static void render(MainWindow& w) { w.renderFrame(); }
    static MpvBackend& backend(MainWindow& w) { return *w.m_backend; }
    static PlaylistPanelView& panel(MainWindow& w) { return *w.m_playlistPanel; }
    static intptr_t send(MainWindow& w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return w.handleMessage(message, wParam, lParam);
    }
    static void button(MainWindow& w, ControlButton b) {
        w.handleControlButton(static_cast<int>(b));
    }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static bool modalVisible(MainWindow& w) { return w.modalVisible(); }
};
using Access = MainWindowTestAccess;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_playlist_window");

bool makeClip(const fs::path& target, const std::string& size, int rate) {
    fs::create_directories(target.parent_path());
    return test_support::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=blue:s=" + size + ":r=" + std::to_string(rate) + ":d=0.8",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", target.string()});
}

bool runUntil(MainWindow& w, const std::function<bool()>& done, double seconds) {
    return test_support::pumpUntil(done, seconds, [&w] { Access::render(w); });
}

std::vector<std::wstring> queueNames() {
    std::vector<std::wstring> names;
    for (const PlaylistItem& item : PlaylistStore::instance().getItems())
        names.push_back(item.title + L" " + item.displayLabel());
    return names;
}

}  // namespace

TEST(MainWindowPlaylist, DroppedFolderQueuePlaysOnAndTheCardSavesAndRenames) {
    if (!test_support::hasDisplay())
        GTEST_SKIP() << test_support::kNeedsDisplay;
    Settings::instance().setLanguage(UiLanguage::English);
    const auto suite = test_support::openSuiteWindow("main_window_playlist_test");
    ASSERT_TRUE(suite.created);
    MainWindow& w = *suite.window;
    const fs::path folder = g_root / "drop";
    ASSERT_TRUE(makeClip(folder / "clip10.mp4", "320x180", 30));
    ASSERT_TRUE(makeClip(folder / "clip2.mp4", "160x90", 25));
    ASSERT_TRUE(makeClip(folder / "sub" / "clip1.mp4", "256x144", 24));
    Settings::instance().repeatMode = RepeatMode::Off;

    platform::DroppedPaths dropped{folder.wstring()};
    Access::send(w, platform::WM_DROPFILES, reinterpret_cast<uintptr_t>(&dropped), 0);
    EXPECT_EQ(Access::toastText(w), L"Added 3 items to playlist");
    EXPECT_EQ(Access::backend(w).fileName(), L"clip2.mp4");
    EXPECT_EQ(PlaylistStore::instance().getCurrentIndex(), 0);
    PlaylistStoreTestAccess::waitForProbeJobs(PlaylistStore::instance());
    // Natural order of the full paths: the folder's own files, then the subfolder's.
    EXPECT_EQ(queueNames(), (std::vector<std::wstring>{L"clip2 90p 25Fps", L"clip10 180p 30Fps",
                                                       L"clip1 144p 24Fps"}));

    // The end of the file plays the queue's next item.
    ASSERT_TRUE(runUntil(
        w, [&] { return Access::backend(w).fileName() == L"clip10.mp4"; }, 10));
    EXPECT_EQ(PlaylistStore::instance().getCurrentIndex(), 1);

    // The playlist button shows the card; Save as, then rename through keys and typing.
    Access::button(w, ControlButton::Playlist);
    PlaylistPanelView& panel = Access::panel(w);
    ASSERT_TRUE(panel.visible);
    Access::render(w);
    panel.openSaveAsOverlay();
    Access::send(w, platform::WM_CHAR, 'A', 0);
    Access::send(w, platform::WM_KEYDOWN, 0x0D, 0);  // Enter
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    const auto saved = PlaylistStore::instance().listSavedPlaylists();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, L"A");
    EXPECT_EQ(saved[0].items.size(), 3u);

    panel.mode = PanelMode::SavedPlaylists;
    panel.reloadSavedPlaylists();
    panel.openRenameOverlay(panel.savedPlaylists[0]);
    // F1 reaches the guide before the field; the guide's Escape leaves the field as it was.
    Access::send(w, platform::WM_KEYDOWN, 0x70, 0);
    EXPECT_TRUE(Access::modalVisible(w));
    Access::send(w, platform::WM_KEYDOWN, 0x1B, 0);
    EXPECT_FALSE(Access::modalVisible(w));
    EXPECT_EQ(panel.mode, PanelMode::Rename);
    Access::send(w, platform::WM_KEYDOWN, 0x23, 0);  // End: keep the old name
    for (char16_t c : std::u16string(u" trip \uC5EC\uD589"))
        Access::send(w, platform::WM_CHAR, c, 0);
    Access::send(w, platform::WM_KEYDOWN, 0x25, 0);  // Left
    Access::send(w, platform::WM_KEYDOWN, 0x08, 0);  // Backspace: the first Hangul syllable
    Access::send(w, platform::WM_KEYDOWN, 0x0D, 0);
    EXPECT_EQ(panel.mode, PanelMode::SavedPlaylists);
    EXPECT_EQ(PlaylistStore::instance().listSavedPlaylists()[0].name, L"A trip \uD589");
    EXPECT_EQ(Access::toastText(w), L"Renamed playlist: A trip \uD589");
    // Escape twice: back to the queue, then the card closes.
    Access::send(w, platform::WM_KEYDOWN, 0x1B, 0);
    EXPECT_EQ(panel.mode, PanelMode::Queue);
    Access::send(w, platform::WM_KEYDOWN, 0x1B, 0);
    EXPECT_FALSE(panel.visible);

    // Closing stops playback and joins the back end's threads before the process ends.
    Access::send(w, platform::WM_CLOSE, 0, 0);
    std::error_code error;
    fs::remove_all(g_root, error);
}
