// The main window playing media in this process under a virtual display:
// frames through the presenter into the back buffer, the subtitle beside the
// video drawn over it, the end-of-file rules of each repeat mode, and opens
// that fail or are refused.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/control_button.h"
#include "app/main_window.h"
#include "core/localization.h"
#include "core/settings.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/mpv_backend.h"
#include "playback/seek_preview.h"
#include "subtitles/subtitle_controller.h"
#include "subtitles/subtitle_overlay.h"
#include "tests/app/window_suite.h"
#include "tests/support/clip_maker.h"
#include "tests/support/give_up.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static platform::FrameTargets& targets(MainWindow& w) { return *w.m_frameTargets; }
    static void render(MainWindow& w) { w.renderFrame(); }
    static MpvBackend& backend(MainWindow& w) { return *w.m_backend; }
    static SubtitleOverlay& overlay(MainWindow& w) { return *w.m_subtitleOverlay; }
    static SubtitleController& subtitles(MainWindow& w) { return *w.m_subtitles; }
    static bool open(MainWindow& w, const fs::path& path) {
        return w.openMedia(path.wstring(), false);
    }
    static bool openExact(MainWindow& w, const std::string& bytes) {
        return w.openMedia(platform::decodeFileName(bytes), false);
    }
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static void clearToast(MainWindow& w) { w.m_toastText.clear(); }
    static uint64_t swaps(MainWindow& w) { return w.m_window->swapCount(); }
    static bool fading(MainWindow& w) { return w.m_fadeActive; }
    static SeekPreview& seekPreview(MainWindow& w) { return *w.m_seekPreview; }
    static void button(MainWindow& w, ControlButton b) {
        w.handleControlButton(static_cast<int>(b));
    }
};
using Access = MainWindowTestAccess;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_playback_window");

// A solid-colour H.264 clip of `seconds` at 160x90 with a tone; false when ffmpeg failed.
bool makeClip(const fs::path& target, const std::string& colour, double seconds) {
    fs::create_directories(target.parent_path());
    const std::string d = std::to_string(seconds);
    return test_support::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=" + colour + ":s=160x90:r=25:d=" + d, "-f", "lavfi", "-i",
         "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
         "aac", "-shortest", target.string()});
}

// A 30 s clip with one embedded subtitle stream whose cue reads "EMBEDDED CUE"; as long
// as the cue, so a slow machine cannot reach the end before the track is chosen.
bool makeEmbeddedClip(const fs::path& target) {
    fs::create_directories(target.parent_path());
    const fs::path cues = target.parent_path() / "embedded_source.srt";
    std::ofstream(cues) << "1\n00:00:00,000 --> 00:00:30,000\nEMBEDDED CUE\n";
    const bool ok = test_support::runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=25:d=30",
                                             "-i", cues.string(), "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", "-c:s", "srt", target.string()});
    fs::remove(cues);
    return ok;
}

struct Rgb {
    float r, g, b;
};

Rgb pixel(MainWindow& w, int x, int y) {
    const auto p = Access::targets(w).readBackBuffer(x, y, 1, 1);
    return {p[0], p[1], p[2]};
}

// Handles messages and draws frames, as the frame loop does, until `done` or the limit.
bool runUntil(MainWindow& w, const std::function<bool()>& done, double seconds) {
    return test_support::pumpUntil(done, seconds, [&w] { Access::render(w); });
}

// Handles messages and draws frames for exactly `seconds`: time for things to settle.
void settle(MainWindow& w, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        Access::render(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class MainWindowPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::hasDisplay())
            return;
        Settings::instance().setLanguage(UiLanguage::English);
        const auto suite = test_support::openSuiteWindow("main_window_playback_test");
        s_window = suite.window;
        s_created = suite.created;
        settle(*s_window, 0.5);  // shown, targets at the window's size
        const fs::path clips = g_root / "clips";
        s_clipsMade = makeClip(clips / "red" / "Movie.mp4", "red", 3) &&
                      makeClip(clips / "walk" / "a1.mp4", "blue", 0.6) &&
                      makeClip(clips / "walk" / "a2.mp4", "green", 0.6);
        s_clipsMade = s_clipsMade && makeEmbeddedClip(clips / "multi" / "Movie.mkv");
        std::ofstream(clips / "multi" / "Movie.srt")
            << "1\n00:00:00,000 --> 00:00:30,000\nFILE CUE\n";
        std::ofstream(clips / "red" / "Movie.srt")
            << "1\r\n00:00:00,000 --> 00:00:30,000\r\nHELLO THERE\r\n";
    }

    static void TearDownTestSuite() {
        std::error_code error;
        fs::remove_all(g_root, error);
    }

    void SetUp() override {
        if (!test_support::hasDisplay())
            GTEST_SKIP() << test_support::kNeedsDisplay;
        ASSERT_TRUE(s_created);
        ASSERT_TRUE(s_clipsMade);
        Settings::instance().repeatMode = RepeatMode::Off;
    }

    static fs::path clip(const char* relative) { return g_root / "clips" / relative; }
    MainWindow& window() { return *s_window; }
    MpvBackend& backend() { return Access::backend(*s_window); }

    static inline MainWindow* s_window = nullptr;
    static inline bool s_created = false;
    static inline bool s_clipsMade = false;
};

TEST_F(MainWindowPlayback, FramesReachTheBackBufferWithTheSubtitleBesideTheVideo) {
    ASSERT_TRUE(Access::open(window(), clip("red/Movie.mp4")));
    EXPECT_TRUE(backend().hasMedia());
    const int w = Access::targets(window()).width();
    const int h = Access::targets(window()).height();
    // Red through the presenter: linear, so the red channel is near 1 and the others near 0.
    ASSERT_TRUE(runUntil(
        window(),
        [&] {
            const Rgb c = pixel(window(), w / 2, h / 3);
            return c.r > 0.6f && c.g < 0.1f && c.b < 0.1f;
        },
        8.0))
        << "published " << backend().publishedFrames();
    EXPECT_TRUE(backend().isPlaying());
    // 16:9 in a view a little taller than that: black bars above and below.
    EXPECT_LT(pixel(window(), w / 2, 1).r, 0.01f);
    EXPECT_LT(pixel(window(), w / 2, h - 2).r, 0.01f);

    // Movie.srt beside the video is chosen and its cue drawn in white over the red picture.
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::overlay(window()).text() == L"HELLO THERE"; }, 3.0));
    EXPECT_FALSE(Access::overlay(window()).hidden());
    const auto band = Access::targets(window()).readBackBuffer(0, h * 3 / 4, w, h / 4);
    int white = 0;
    for (size_t i = 0; i + 3 < band.size(); i += 4)
        if (band[i] > 0.9f && band[i + 1] > 0.9f && band[i + 2] > 0.9f)
            ++white;
    EXPECT_GT(white, 200) << "subtitle text pixels in the lower quarter";

    // Paused with the cue standing still: drawing the same picture again costs no pass
    // and no swap; a change in the overlay is drawn.
    backend().pause();
    ASSERT_TRUE(runUntil(
        window(), [&] { return !backend().isPlaying(); }, 3.0));
    Access::clearToast(window());  // an expiring toast would change the overlay
    ASSERT_TRUE(runUntil(
        window(), [&] { return !Access::fading(window()); }, 3.0));
    // Drawn until the last frame libmpv sends after the pause and the toast's removal
    // are on screen: then a frame draws nothing.
    ASSERT_TRUE(runUntil(
        window(),
        [&] {
            const uint64_t drawn = Access::swaps(window());
            Access::render(window());
            return Access::swaps(window()) == drawn;
        },
        3.0));
    const uint64_t before = Access::swaps(window());
    for (int i = 0; i < 5; ++i)
        Access::render(window());
    EXPECT_EQ(Access::swaps(window()), before);
    window().showToast(L"Paused here", 2.0, false);
    Access::render(window());
    EXPECT_EQ(Access::swaps(window()), before + 1);
    Access::clearToast(window());
}

TEST_F(MainWindowPlayback, RepeatAllWalksTheFolderOneRestartsOffStops) {
    Settings::instance().repeatMode = RepeatMode::All;
    ASSERT_TRUE(Access::open(window(), clip("walk/a1.mp4")));
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend().fileName() == L"a2.mp4"; }, 8.0));
    EXPECT_EQ(Access::toastText(window()), L"Next: a2.mp4");
    // The last file of the folder wraps to the first.
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend().fileName() == L"a1.mp4"; }, 8.0));

    Settings::instance().repeatMode = RepeatMode::One;
    ASSERT_TRUE(Access::open(window(), clip("walk/a2.mp4")));
    // Wait for a position past the middle, then for the restart near 0 while playing.
    ASSERT_TRUE(runUntil(
        window(), [&] { return backend().timePos() > 0.3; }, 8.0));
    EXPECT_TRUE(runUntil(
        window(), [&] { return backend().timePos() < 0.2 && backend().isPlaying(); }, 8.0));
    EXPECT_EQ(backend().fileName(), L"a2.mp4");

    Settings::instance().repeatMode = RepeatMode::Off;
    EXPECT_TRUE(runUntil(
        window(), [&] { return !backend().isPlaying(); }, 8.0));
    settle(window(), 0.5);
    EXPECT_EQ(backend().fileName(), L"a2.mp4");
    EXPECT_TRUE(backend().hasMedia());
    EXPECT_FALSE(backend().isPlaying());
}

// The information panel's codec line: without an audio track the back end names none,
// and the panel says "Audio: None" in the interface language.
TEST_F(MainWindowPlayback, ASilentFileHasNoAudioLabel) {
    ASSERT_TRUE(Access::open(window(), clip("multi/Movie.mkv")));
    backend().pause();
    // Its tracks (the embedded subtitle) are read together with its audio codec.
    ASSERT_TRUE(runUntil(
        window(), [&] { return !backend().subtitleTracks().empty(); }, 10.0));
    EXPECT_EQ(backend().audioLabel(), L"");
}

// Next through the folder from the control bar: the thumbnails follow to the new file.
TEST_F(MainWindowPlayback, AFolderStepRepointsTheSeekThumbnails) {
    ASSERT_TRUE(Access::open(window(), clip("walk/a1.mp4")));
    backend().pause();
    SeekPreview& preview = Access::seekPreview(window());
    // Green over blue at the thumbnail's centre: a2's picture, not a1's.
    auto showsGreen = [&] {
        const auto p = preview.thumbnail(0.2, false);
        if (!p)
            return false;
        const size_t at = (static_cast<size_t>(p->height / 2) * p->width + p->width / 2) * 4;
        return p->bytes[at + 1] > 80 && p->bytes[at] < 40;
    };
    ASSERT_TRUE(runUntil(
        window(), [&] { return preview.mediaReady() && preview.thumbnail(0.2, false); }, 10.0));
    EXPECT_FALSE(showsGreen());
    Access::button(window(), ControlButton::Next);
    ASSERT_EQ(backend().fileName(), L"a2.mp4");
    EXPECT_EQ(Access::toastText(window()), L"Next: a2.mp4");
    EXPECT_TRUE(runUntil(window(), showsGreen, 10.0));
}

TEST_F(MainWindowPlayback, FailedAndRefusedOpensTellTheUser) {
    const fs::path broken = g_root / "clips" / "bad" / "broken.mp4";
    fs::create_directories(broken.parent_path());
    std::ofstream(broken) << std::string(4096, 'x');
    const fs::path partial = g_root / "clips" / "bad" / "Film.mp4.PART";
    std::ofstream(partial) << "x";

    // libmpv gives up after the open was accepted: the error comes later, media is cleared.
    ASSERT_TRUE(Access::open(window(), clip("red/Movie.mp4")));
    Access::open(window(), broken);
    EXPECT_TRUE(runUntil(
        window(),
        [&] { return Access::toastText(window()) == L"Unable to open media: broken.mp4"; }, 8.0));
    EXPECT_FALSE(backend().hasMedia());
    EXPECT_TRUE(backend().currentPath().empty());

    // A path that cannot be opened at all, and files that are no regular file
    // (a FIFO would block the first read): refused before playback sees them.
    const fs::path fifo = g_root / "clips" / "bad" / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path refused[] = {g_root / "clips" / "missing.mp4", fifo, "/dev/null"};
    for (const fs::path& path : refused) {
        EXPECT_FALSE(Access::open(window(), path));
        EXPECT_EQ(Access::toastText(window()),
                  L"Unable to open media: " + path.filename().wstring());
        EXPECT_FALSE(backend().hasMedia());
    }
    // A second start handing over a missing path says so too.
    const std::vector<uint8_t> record =
        platform::encodeHandOverPayload((g_root / "clips" / "gone.mp4").wstring());
    platform::CopyDataRecord copy{platform::COPYDATA_OPEN_PATH, record.data(),
                                  static_cast<uint32_t>(record.size())};
    Access::clearToast(window());
    EXPECT_EQ(platform::MessageDispatcher::instance().send(platform::WM_COPYDATA, 0,
                                                           reinterpret_cast<intptr_t>(&copy)),
              1);
    EXPECT_EQ(Access::toastText(window()), L"Unable to open media: gone.mp4");
    // A folder given as one path plays its first video, never the folder itself; its
    // subfolders are not entered, and a folder without videos of its own is refused.
    fs::create_directories(g_root / "clips" / "walk" / "deeper");
    fs::copy_file(clip("walk/a2.mp4"), g_root / "clips" / "walk" / "deeper" / "a0.mp4",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Access::open(window(), g_root / "clips" / "walk"));
    EXPECT_EQ(backend().fileName(), L"a1.mp4");
    fs::create_directories(g_root / "clips" / "nest" / "inner");
    fs::copy_file(clip("walk/a2.mp4"), g_root / "clips" / "nest" / "inner" / "b.mp4",
                  fs::copy_options::overwrite_existing);
    EXPECT_FALSE(Access::open(window(), g_root / "clips" / "nest"));

    // A download in progress is refused and what plays stays.
    ASSERT_TRUE(Access::open(window(), clip("red/Movie.mp4")));
    EXPECT_FALSE(Access::open(window(), partial));
    EXPECT_EQ(Access::toastText(window()),
              L"File is still downloading. Please open it once finished.");
    EXPECT_EQ(backend().fileName(), L"Movie.mp4");
}

TEST_F(MainWindowPlayback, DroppingAVideoWithASubtitleOpensBothAndAnnouncesTheTrack) {
    const fs::path extra = g_root / "clips" / "extra.srt";
    std::ofstream(extra) << "1\n00:00:00,000 --> 00:00:30,000\nDROPPED CUE\n";
    platform::DroppedPaths paths = {clip("walk/a1.mp4").wstring(), extra.wstring()};
    platform::MessageDispatcher::instance().send(platform::WM_DROPFILES,
                                                 reinterpret_cast<uintptr_t>(&paths), 0);
    EXPECT_EQ(backend().fileName(), L"a1.mp4");
    // The subtitle file loads off the interface thread and is announced when ready.
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::toastText(window()).rfind(L"Subtitles: ", 0) == 0; }, 5.0))
        << std::string(Access::toastText(window()).begin(), Access::toastText(window()).end());
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::overlay(window()).text() == L"DROPPED CUE"; }, 3.0));

    // A dropped folder plays its first video.
    paths = {clip("walk").wstring()};
    Access::clearToast(window());
    platform::MessageDispatcher::instance().send(platform::WM_DROPFILES,
                                                 reinterpret_cast<uintptr_t>(&paths), 0);
    EXPECT_EQ(backend().fileName(), L"a1.mp4");

    // Several files: the first playable one plays; a missing or unsupported one is passed over.
    const fs::path notes = g_root / "clips" / "walk" / "notes.txt";
    std::ofstream(notes) << "not a video";
    paths = {notes.wstring(), clip("walk/gone.mp4").wstring(), clip("walk/a2.mp4").wstring()};
    platform::MessageDispatcher::instance().send(platform::WM_DROPFILES,
                                                 reinterpret_cast<uintptr_t>(&paths), 0);
    EXPECT_EQ(backend().fileName(), L"a2.mp4");
    paths = {notes.wstring(), clip("walk/gone.mp4").wstring()};
    platform::MessageDispatcher::instance().send(platform::WM_DROPFILES,
                                                 reinterpret_cast<uintptr_t>(&paths), 0);
    EXPECT_EQ(Access::toastText(window()), L"No playable video files found");
    EXPECT_EQ(backend().fileName(), L"a2.mp4");
}

// Names that are not UTF-8 (Latin-1, code page 949) play with their subtitles, from a
// path and from their folder, as a command line or a drop gives them.
TEST_F(MainWindowPlayback, NamesThatAreNotUtf8PlayWithTheirSubtitles) {
    const fs::path folder = g_root / "clips" / "names";
    fs::create_directories(folder);
    for (const std::string stem : {"caf\xE9", "\xBE\xC8\xB3\xE7"}) {
        SCOPED_TRACE(stem);
        fs::copy_file(clip("red/Movie.mp4"), folder / (stem + ".mp4"),
                      fs::copy_options::overwrite_existing);
        std::ofstream(folder / (stem + ".srt")) << "1\n00:00:00,000 --> 00:00:30,000\nNAMED\n";
        ASSERT_TRUE(Access::openExact(window(), (folder / (stem + ".mp4")).string()));
        EXPECT_EQ(platform::encodeFileName(backend().currentPath()),
                  (folder / (stem + ".mp4")).string());
        EXPECT_TRUE(runUntil(
            window(), [&] { return backend().timePos() > 0.2; }, 8.0));
        EXPECT_TRUE(runUntil(
            window(), [&] { return Access::overlay(window()).text() == L"NAMED"; }, 5.0));
    }
    // The folder lists both with their bytes; the first in order plays.
    ASSERT_TRUE(Access::openExact(window(), folder.string()));
    EXPECT_EQ(platform::encodeFileName(backend().fileName()), "caf\xE9.mp4");
    EXPECT_TRUE(runUntil(
        window(), [&] { return backend().timePos() > 0.2; }, 8.0));
}

TEST_F(MainWindowPlayback, EmbeddedTrackIsListedAfterTheFileTracksAndShowsItsText) {
    ASSERT_TRUE(Access::open(window(), clip("multi/Movie.mkv")));
    SubtitleController& subtitles = Access::subtitles(window());
    auto embeddedIndex = [&] {
        for (size_t i = 0; i < subtitles.tracks().size(); ++i)
            if (subtitles.tracks()[i].backendTrackId > 0)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(runUntil(
        window(), [&] { return embeddedIndex() >= 0; }, 10.0));
    ASSERT_GE(subtitles.tracks().size(), 2u);
    EXPECT_EQ(subtitles.tracks()[0].backendTrackId, 0) << "the file beside the video comes first";
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::overlay(window()).text() == L"FILE CUE"; }, 5.0));
    subtitles.selectSubtitleTrack(embeddedIndex(), true);
    EXPECT_TRUE(runUntil(
        window(), [&] { return Access::overlay(window()).text() == L"EMBEDDED CUE"; }, 10.0));
}

}  // namespace
