/*
 * Tests SubtitleController against a fake host and backend whose lambdas read and write fixture
 * fields. A test steers the controller by setting fields such as the play time or embedded tracks,
 * then reads back the toasts, overlay text, selection and settings. Track scans and file loads
 * finish in the background: `backgroundLoadReady` bumps a counter under a mutex, and `settle`
 * waits on it and calls `applyFinishedLoads` until `loading()` is false. Each case gets its own
 * folder and registry root under the program's private root, so stored settings never carry over.
 * The last test builds its own controller to check loads that finish on a later frame.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "player/core/settings.h"
#include "player/platform/registry.h"
#include "player/subtitles/subtitle_controller.h"
#include "tests/subtitles/private_folders.h"

namespace fs = std::filesystem;

namespace {

// Two SRT cues, "Hello" from 1 to 3 s and "Later" from 5 to 6 s; the lookup tests pick times
// inside or between these windows.
constexpr const char kCue[] =
    "00:00:01,000 --> 00:00:03,000\nHello\n\n00:00:05,000 --> 00:00:06,000\nLater\n";

// One record per `showToast` call, so tests can check both the message and how long it shows.
struct Toast {
    std::wstring text;
    double seconds;
};

class SubtitleControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // `s_counter` rises across cases, giving each its own folder (case0, case1, ...), so files
        // written by one test never appear in another's scan.
        m_folder = PrivateFolders::m_root / ("case" + std::to_string(s_counter++));
        fs::create_directories(m_folder);
        platform::registry::setRootFolder(m_folder / "registry");  // settings start fresh
        // Settings are read from this case's registry root and its own profiles file.
        m_settings = std::make_unique<Settings>(m_folder / "profiles.tsv");
        SubtitleControllerHost host;
        host.hasOverlay = [this] { return m_overlayExists; };
        host.setOverlayText = [this](std::optional<std::wstring> text) {
            m_overlay = std::move(text);
        };
        host.showToast = [this](std::wstring_view text, double seconds) {
            m_toasts.push_back({std::wstring(text), seconds});
        };
        host.seekDragging = [this] { return m_dragging; };
        host.seekDragFraction = [this] { return m_dragFraction; };
        host.setDialogOpen = [this](bool open) { m_dialogOpen = open; };
        // The request is kept for inspection, and the dialog answers with whatever
        // `m_dialogAnswer` holds at the moment it is called.
        host.pickFiles = [this](const SubtitleFileDialogRequest& request) {
            m_dialogRequest = request;
            return m_dialogAnswer;
        };
        // This may run on a loader thread, so the counter is guarded by the mutex and `settle` is
        // woken through the condition variable.
        host.backgroundLoadReady = [this] {
            std::lock_guard lock(m_loadMutex);
            ++m_loadsReady;
            m_loadWake.notify_all();
        };
        m_controller = std::make_unique<SubtitleController>(*m_settings, std::move(host));
    }

    // Tests that skip this call run the controller with no backend. Here the duration is fixed at
    // 100 s, the current media is Movie.mkv in the case folder, and play and pause flip the flag
    // that `isPlaying` reports.
    void installBackend() {
        SubtitleBackendView backend;
        backend.hasMedia = [] { return true; };
        backend.isPlaying = [this] { return m_playing; };
        backend.timePos = [this] { return m_timePos; };
        backend.duration = [] { return 100.0; };
        backend.embeddedTracks = [this] { return m_embedded; };
        backend.embeddedText = [this] { return m_embeddedText; };
        backend.formatLabel = [] { return std::wstring(L"MKV"); };
        backend.currentPath = [this] { return wide(m_folder / "Movie.mkv"); };
        backend.selectTrack = [this](int32_t id) { m_selectedBackendTrack = id; };
        backend.play = [this] { m_playing = true; };
        backend.pause = [this] { m_playing = false; };
        m_controller->setBackend(std::move(backend));
    }

    // Binary mode writes the bytes exactly as given; the returned path lets callers pass the same
    // file on.
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Widens byte by byte, one wide character per byte of the narrow path.
    static std::wstring wide(const fs::path& path) {
        const std::string s = path.string();
        return std::wstring(s.begin(), s.end());
    }
    // Applies loads as the frame loop does, until none is left.
    void settle() {
        // One 60 s deadline covers the whole loop. A missed wait fails the test and returns from
        // `settle` only.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_controller->loading()) {
            {
                std::unique_lock lock(m_loadMutex);
                // The predicate also covers readiness signalled before the wait began, since the
                // counter stays raised until it is taken here.
                ASSERT_TRUE(m_loadWake.wait_until(lock, giveUp, [&] { return m_loadsReady > 0; }));
                // The counter is taken and the lock released before applying, so a loader
                // signalling meanwhile is not blocked. The loop repeats while loads remain.
                m_loadsReady = 0;
            }
            m_controller->applyFinishedLoads();
        }
    }
    void openMovie() {
        // Movie.mkv is rewritten and a full rebuild is started each time, so a changed stored
        // choice or embedded list takes effect.
        m_controller->rebuildSubtitleTracks(wide(write("Movie.mkv", "video")));
        settle();
    }
    void add(const std::vector<std::wstring>& paths, bool announce) {
        m_controller->addExternalSubtitleFiles(paths, announce);
        settle();
    }
    void openDialog() {
        m_controller->openSubtitleFileDialog();
        settle();
    }
    const SubtitleTrack& selected() const {
        // Call only with a selection: an index of -1 cast to size_t makes `at()` throw.
        return m_controller->tracks().at(static_cast<size_t>(m_controller->selectedIndex()));
    }
    // Returns an empty string rather than failing when no toast has been shown.
    std::wstring lastToast() const { return m_toasts.empty() ? L"" : m_toasts.back().text; }

    static inline int s_counter = 0;
    fs::path m_folder;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SubtitleController> m_controller;
    bool m_overlayExists = true;
    std::optional<std::wstring> m_overlay;
    std::vector<Toast> m_toasts;
    bool m_dragging = false;
    double m_dragFraction = 0.0;
    bool m_dialogOpen = false;
    SubtitleFileDialogRequest m_dialogRequest;
    std::vector<std::wstring> m_dialogAnswer;
    bool m_playing = true;
    double m_timePos = 0.0;
    std::vector<EmbeddedSubtitleInfo> m_embedded;
    std::wstring m_embeddedText;
    // Stays -1 until the controller asks the backend to select a track.
    int32_t m_selectedBackendTrack = -1;
    std::mutex m_loadMutex;
    std::condition_variable m_loadWake;
    int m_loadsReady = 0;
};

TEST_F(SubtitleControllerTest, AutomaticChoice) {
    write("Movie.ko.srt", kCue);
    write("Movie.en.srt", kCue);
    installBackend();
    m_embedded = {{2, "eng", L""}, {3, "kor", L""}};

    // The two files give ext:0 (en) and ext:1 (ko), followed by the two embedded tracks. When the
    // external Korean file wins, the backend is told track 0.
    openMovie();  // no stored choice: the Korean file before the Korean embedded track
    ASSERT_EQ(m_controller->tracks().size(), 4u);
    EXPECT_EQ(selected().id, "ext:1:ko:srt");
    EXPECT_EQ(m_controller->tracks()[3].label, L"한국어 (Embedded MKV)");
    EXPECT_EQ(m_selectedBackendTrack, 0);

    m_settings->subtitleChoice = "emb:mpv:2:en";
    // A stored full identifier picks that exact track, and the backend is switched to embedded id
    // 2.
    openMovie();
    EXPECT_EQ(selected().id, "emb:mpv:2:en");
    EXPECT_EQ(m_selectedBackendTrack, 2);

    m_settings->subtitleChoice = "en";  // a language: the first track with that code
    openMovie();
    EXPECT_EQ(selected().id, "ext:0:en:srt");

    m_settings->subtitleChoice = "ext:9:fr:srt";  // no such track: back to the rules
    openMovie();
    EXPECT_EQ(selected().id, "ext:1:ko:srt");
}

TEST_F(SubtitleControllerTest, FallbackOrderWithoutKorean) {
    installBackend();
    write("Movie.srt", kCue);
    m_embedded = {{4, "", L"English subs"}};
    openMovie();
    // The title "English subs" counts even though the language field is empty.
    EXPECT_EQ(selected().kind, SubtitleTrack::kKindEmbedded);  // English-looking beats unknown
    m_embedded.clear();
    openMovie();
    // With the embedded track gone, the untagged file remains, with language "und".
    EXPECT_EQ(selected().id, "ext:0:und:srt");
}

TEST_F(SubtitleControllerTest, StoredOffThenToggle) {
    write("Movie.en.srt", kCue);
    write("Movie.ko.srt", kCue);
    m_settings->subtitleChoice = "off";
    // No backend is installed here; the stored "off" leaves nothing selected and turns subtitles
    // off.
    openMovie();
    EXPECT_EQ(m_controller->selectedIndex(), -1);
    EXPECT_FALSE(m_settings->subtitleEnabled);
    EXPECT_FALSE(m_controller->hasActiveSubtitleTrack());

    // Turning on with nothing selected picks by the automatic rules, here the Korean file. It
    // stores that track's identifier as the choice and announces its label.
    m_controller->toggleSubtitles();  // V
    EXPECT_TRUE(m_settings->subtitleEnabled);
    EXPECT_EQ(selected().id, "ext:1:ko:srt");
    EXPECT_EQ(m_settings->subtitleChoice, "ext:1:ko:srt");
    EXPECT_EQ(lastToast(), L"Subtitles: 한국어 (외부 SRT)");

    m_controller->toggleSubtitles();  // off again, index kept
    EXPECT_FALSE(m_settings->subtitleEnabled);
    EXPECT_EQ(m_controller->selectedIndex(), 1);
    EXPECT_EQ(m_settings->subtitleChoice, "off");
    EXPECT_EQ(lastToast(), L"Subtitles: Off");
}

TEST_F(SubtitleControllerTest, NoTracks) {
    // Neither files nor embedded tracks exist. Toggling and cycling only toast (1.8 s and 1.5 s)
    // and leave both settings as they were.
    openMovie();
    m_settings->subtitleChoice = "x";
    m_controller->toggleSubtitles();
    EXPECT_EQ(lastToast(), L"No subtitles available");
    EXPECT_DOUBLE_EQ(m_toasts.back().seconds, 1.8);
    m_controller->cycleSubtitleTrack();
    EXPECT_DOUBLE_EQ(m_toasts.back().seconds, 1.5);
    EXPECT_EQ(m_settings->subtitleChoice, "x");
    EXPECT_TRUE(m_settings->subtitleEnabled);
}

TEST_F(SubtitleControllerTest, CycleWalksOffFirstToLastOff) {
    write("Movie.a.srt", kCue);
    write("Movie.b.srt", kCue);
    write("Movie.c.srt", kCue);
    openMovie();
    // The files sort as a, b, c at indices 0..2, so index 2 is the last.
    m_controller->selectSubtitleTrack(2, true);
    m_controller->cycleSubtitleTrack();
    EXPECT_EQ(m_controller->selectedIndex(), -1);
    EXPECT_FALSE(m_settings->subtitleEnabled);
    EXPECT_EQ(lastToast(), L"Subtitles: Off");
    m_controller->cycleSubtitleTrack();
    EXPECT_EQ(m_controller->selectedIndex(), 0);

    m_controller->selectSubtitleTrack(1, false);
    m_settings->setSubtitleEnabled(false);  // off with an index kept
    m_controller->cycleSubtitleTrack();
    // Cycling from off goes to the first track, not to the one after the kept index 1, and turns
    // subtitles back on.
    EXPECT_EQ(m_controller->selectedIndex(), 0);
    EXPECT_TRUE(m_settings->subtitleEnabled);
}

TEST_F(SubtitleControllerTest, SyncOffset) {
    write("Movie.srt", kCue);
    installBackend();
    openMovie();
    // Each +0.1 s step toasts the running total with a sign and a direction.
    const wchar_t* expected[] = {L"Subtitle Sync: +0.1s (later)", L"Subtitle Sync: +0.2s (later)",
                                 L"Subtitle Sync: +0.3s (later)"};
    for (const wchar_t* text : expected) {
        m_controller->shiftSubtitleDelay(0.1);
        EXPECT_EQ(lastToast(), text);
    }
    EXPECT_DOUBLE_EQ(m_settings->subtitleDelay, 0.3);
    m_controller->resetSubtitleDelay();
    EXPECT_EQ(lastToast(), L"Subtitle sync reset (0.0s)");
    m_controller->shiftSubtitleDelay(0.1);
    m_controller->shiftSubtitleDelay(-0.1);
    // A zero offset is shown with no sign or direction.
    EXPECT_EQ(lastToast(), L"Subtitle Sync: 0.0s");
    m_controller->shiftSubtitleDelay(-0.1);
    EXPECT_EQ(lastToast(), L"Subtitle Sync: -0.1s (earlier)");

    m_settings->setSubtitleDelay(60.0);
    m_controller->shiftSubtitleDelay(0.1);
    // The toast still reads +60.0s after another +0.1 s, so the offset stays at 60 s.
    EXPECT_EQ(lastToast(), L"Subtitle Sync: +60.0s (later)");

    // A positive offset shows cues later: the cue at 1..3 s shows at 3.5 s with +1 s.
    m_settings->setSubtitleDelay(1.0);
    // Worked example: 3.5 s minus the 1 s delay is 2.5 s, inside Hello's 1–3 s. With no delay, 3.5
    // s falls between the two cues and the overlay is cleared.
    m_timePos = 3.5;
    m_controller->refreshSubtitleNow();
    EXPECT_EQ(m_overlay, L"Hello");
    m_settings->setSubtitleDelay(0.0);
    m_controller->refreshSubtitleNow();
    EXPECT_FALSE(m_overlay.has_value());
}

TEST_F(SubtitleControllerTest, AddingFiles) {
    installBackend();
    openMovie();
    const std::wstring srt = wide(write("extra.srt", kCue));
    // An announced add selects the new track and toasts its label for 1.8 s.
    add({srt}, true);
    ASSERT_EQ(m_controller->tracks().size(), 1u);
    EXPECT_EQ(m_controller->selectedIndex(), 0);
    EXPECT_EQ(lastToast(), L"Subtitles: 외부 자막 (외부 SRT)");
    EXPECT_DOUBLE_EQ(m_toasts.back().seconds, 1.8);

    m_controller->selectSubtitleTrack(-1, false);
    // The same path does not make a second track; the existing one is selected again instead.
    add({srt}, true);  // the same file again
    EXPECT_EQ(m_controller->tracks().size(), 1u);
    EXPECT_EQ(m_controller->selectedIndex(), 0);

    const std::wstring sami = wide(
        write("Movie.smi",
              "<SYNC Start=1000><P Class=KRCC>a<P Class=ENCC>b<SYNC Start=2000><P Class=KRCC>c"));
    // One SAMI file with two classes adds two tracks. Its identifiers carry the list position 1
    // followed by an underscore part.
    add({sami}, false);
    ASSERT_EQ(m_controller->tracks().size(), 3u);
    EXPECT_EQ(m_controller->selectedIndex(), 1);
    EXPECT_EQ(selected().id, "ext:1_0:en:smi");  // the index is the list's length
    EXPECT_TRUE(m_settings->subtitleEnabled);

    const size_t toasts = m_toasts.size();
    const std::wstring bad = wide(write("bad.srt", "nothing"));
    add({bad}, false);
    // An unreadable file added without announcing produces no toast at all.
    EXPECT_EQ(m_toasts.size(), toasts);
    // With announcing, the failures give an error toast and the selection stays where it was.
    add({bad, wide(m_folder / "missing.vtt")}, true);
    EXPECT_EQ(lastToast(), L"Unable to read subtitle file");
    EXPECT_EQ(m_controller->selectedIndex(), 1);
}

// A file added while the folder scan runs, and files added before libmpv reports the
// embedded tracks, stay through that rebuild, each under its own identifier.
TEST_F(SubtitleControllerTest, AddedFilesSurviveTheRebuildWithUniqueIdentifiers) {
    constexpr const char kOneCue[] = "00:00:01,000 --> 00:00:03,000\nOther\n";
    write("Movie.srt", kCue);
    installBackend();
    const std::wstring movie = wide(write("Movie.mkv", "video"));
    const std::wstring first = wide(write("first.srt", kOneCue));
    const std::wstring second = wide(write("second.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nB"));
    m_controller->rebuildSubtitleTracks(movie);
    // The file is added before the folder scan started just above has been applied.
    m_controller->addExternalSubtitleFiles({first}, false);  // while the scan runs
    settle();
    // No settle follows this add: the rebuild below and its settle must keep it.
    m_controller->addExternalSubtitleFiles({second}, false);
    m_embedded = {{2, "eng", L""}};
    m_controller->rebuildSubtitleTracks(movie);  // the embedded tracks arrived
    settle();
    auto ids = [&] {
        std::vector<std::string> out;
        for (const SubtitleTrack& t : m_controller->tracks())
            out.push_back(t.id);
        return out;
    };
    // Added files follow the folder file and the embedded track, with identifiers 1 and 2 that are
    // not reused.
    EXPECT_EQ(ids(), (std::vector<std::string>{"ext:0:und:srt", "emb:mpv:2:en", "ext:1:und:srt",
                                               "ext:2:und:vtt"}));

    // The saved choice of an added file brings that file back on the next rebuild.
    m_controller->selectSubtitleTrack(2, false);
    m_controller->rebuildSubtitleTracks(movie);
    settle();
    EXPECT_EQ(selected().id, "ext:1:und:srt");
    EXPECT_EQ(m_settings->subtitleChoice, "ext:1:und:srt");

    // Other media: the added files go.
    write("Other.mkv", "video");
    // Other.mkv has no subtitle files beside it, and the embedded list still holds track 2, so
    // that track is all that remains.
    m_controller->rebuildSubtitleTracks(wide(m_folder / "Other.mkv"));
    settle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"emb:mpv:2:en"}));
}

// V and Shift+V right after opening act once the tracks have loaded.
TEST_F(SubtitleControllerTest, CommandsWhileTracksLoadActWhenTheyArrive) {
    write("Movie.srt", kCue);
    installBackend();
    m_settings->subtitleChoice = "off";
    m_controller->rebuildSubtitleTracks(wide(write("Movie.mkv", "video")));
    // The toggle is given before the scan has been applied, and it takes effect once `settle`
    // applies it.
    m_controller->toggleSubtitles();
    settle();
    EXPECT_EQ(lastToast(), L"Subtitles: 외부 자막 (외부 SRT)");
    EXPECT_TRUE(m_settings->subtitleEnabled);
    EXPECT_EQ(m_controller->selectedIndex(), 0);

    write("Next.srt", kCue);
    m_settings->subtitleChoice = "off";
    m_controller->rebuildSubtitleTracks(wide(write("Next.mkv", "video")));
    // A cycle from off while loading lands on the first track once the files arrive.
    m_controller->cycleSubtitleTrack();
    settle();
    EXPECT_EQ(lastToast(), L"Subtitles: 외부 자막 (외부 SRT)");
    EXPECT_EQ(m_controller->selectedIndex(), 0);

    // Nothing to load: told once the loading is over.
    m_toasts.clear();
    m_controller->rebuildSubtitleTracks(wide(write("Bare.mkv", "video")));
    // Bare.mkv matches no file in the folder, so after loading ends exactly one "No subtitles"
    // toast appears.
    m_controller->toggleSubtitles();
    settle();
    ASSERT_EQ(m_toasts.size(), 1u);
    EXPECT_EQ(lastToast(), L"No subtitles available");
}

TEST_F(SubtitleControllerTest, FileDialog) {
    installBackend();
    openMovie();
    // The .sub file is accepted by the dialog but fails to load.
    m_dialogAnswer = {wide(write("picked.sub", kCue))};  // .sub can be picked but not read
    openDialog();
    EXPECT_EQ(m_dialogRequest.title, L"Load Subtitle File…");
    // The dialog opens in the folder of the current media, with two filter entries.
    EXPECT_EQ(m_dialogRequest.startFolder, wide(m_folder));
    ASSERT_EQ(m_dialogRequest.filters.size(), 2u);
    EXPECT_EQ(m_dialogRequest.filters[0].second, L"*.srt;*.vtt;*.smi;*.sami;*.ass;*.ssa;*.sub");
    EXPECT_EQ(lastToast(), L"Unable to read subtitle file");
    EXPECT_FALSE(m_dialogOpen);
    EXPECT_TRUE(m_playing);  // paused for the dialog, resumed after

    m_dialogAnswer = {wide(write("picked.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n"))};
    // A readable VTT file picked in the dialog is added and announced with the VTT label.
    openDialog();
    EXPECT_EQ(m_controller->tracks().size(), 1u);
    EXPECT_EQ(lastToast(), L"Subtitles: 외부 자막 (외부 VTT)");
}

TEST_F(SubtitleControllerTest, TextLookup) {
    write("Movie.srt", kCue);
    installBackend();
    m_embedded = {{2, "kor", L""}};
    openMovie();
    // The Korean embedded track is chosen over the file with no language. Selecting index 0 then
    // moves to the SRT file for the lookups below.
    EXPECT_EQ(selected().id, "emb:mpv:2:ko");  // a Korean track of any kind before no language
    m_controller->selectSubtitleTrack(0, false);

    m_timePos = 1.5;
    // 1.5 s lies inside Hello's 1–3 s window.
    m_controller->updateForFrame();
    EXPECT_EQ(m_overlay, L"Hello");
    m_timePos = 1.52;  // under 0.04 s: no lookup
    m_overlay = L"stale";
    m_controller->updateForFrame();
    EXPECT_EQ(m_overlay, L"stale");

    m_dragging = true;  // the dragged position wins
    // Worked example: 0.055 × the 100 s duration is 5.5 s, inside Later's 5–6 s window, even
    // though the play time is still 1.52 s.
    m_dragFraction = 0.055;
    m_controller->refreshSubtitleNow();
    EXPECT_EQ(m_overlay, L"Later");
    m_dragging = false;

    m_settings->setSubtitleEnabled(false);  // off: cleared whatever is selected
    m_controller->updateSubtitleText(1.5);
    EXPECT_FALSE(m_overlay.has_value());
    m_settings->setSubtitleEnabled(true);

    m_controller->selectSubtitleTrack(1, false);  // embedded: the backend's text
    EXPECT_EQ(m_selectedBackendTrack, 2);
    m_embeddedText = L"from mpv";
    // For an embedded track the overlay shows the backend's current text; an empty text clears the
    // overlay.
    m_controller->refreshSubtitleNow();
    EXPECT_EQ(m_overlay, L"from mpv");
    m_embeddedText.clear();
    m_controller->refreshSubtitleNow();
    EXPECT_FALSE(m_overlay.has_value());

    m_overlayExists = false;  // no overlay: nothing looked up
    m_overlay = L"kept";
    m_controller->refreshSubtitleNow();
    EXPECT_EQ(m_overlay, L"kept");
}

TEST_F(SubtitleControllerTest, SizeAndStyleCycle) {
    // Starting from Medium, four steps go Large, Extra Large, Small and back to Medium.
    const wchar_t* sizes[] = {L"Subtitle Size: Large", L"Subtitle Size: Extra Large",
                              L"Subtitle Size: Small", L"Subtitle Size: Medium"};
    for (const wchar_t* text : sizes) {
        m_controller->cycleSubtitleSize();
        EXPECT_EQ(lastToast(), text);
    }
    EXPECT_EQ(m_settings->subtitleFontSize, SubtitleSize::Medium);
    m_controller->cycleSubtitleBackground();
    EXPECT_EQ(lastToast(), L"Subtitle Style: Translucent Box");
    // The background style is stored in the registry under the settings key as DWORD 1.
    EXPECT_EQ(platform::registry::queryDword(kSettingsKeyPath, L"subtitleBackgroundStyle"), 1u);
    m_controller->cycleSubtitleBackground();
    EXPECT_EQ(lastToast(), L"Subtitle Style: Outline");
}

}  // namespace

// With a loader thread the tracks arrive on a later frame; a rebuild for other
// media meanwhile drops the earlier result.
TEST(SubtitleControllerBackground, TracksAppearWhenTheLoaderIsDone) {
    // Runs without the fixture, in its own folder and registry root, and waits on its own counter.
    const fs::path folder = PrivateFolders::m_root / "background";
    fs::create_directories(folder);
    platform::registry::setRootFolder(folder / "registry");
    Settings settings(folder / "profiles.tsv");
    std::ofstream(folder / "Movie.srt") << kCue;
    std::ofstream(folder / "Other.en.srt") << kCue;
    std::ofstream(folder / "Other.ko.srt") << kCue;
    std::ofstream(folder / "Movie.mkv") << "video";
    std::ofstream(folder / "Other.mkv") << "video";

    std::mutex mutex;
    std::condition_variable wake;
    int ready = 0;
    SubtitleControllerHost host;
    std::optional<std::wstring> overlay;
    host.hasOverlay = [] { return true; };
    host.setOverlayText = [&](std::optional<std::wstring> text) { overlay = std::move(text); };
    host.backgroundLoadReady = [&] {
        std::lock_guard lock(mutex);
        ++ready;
        wake.notify_all();
    };
    SubtitleController controller(settings, std::move(host));
    SubtitleBackendView backend;
    backend.hasMedia = [] { return true; };
    // The play time is fixed at 2.0 s, inside Hello's window.
    backend.timePos = [] { return 2.0; };
    controller.setBackend(std::move(backend));
    auto wide = [](const fs::path& p) {
        const std::string s = p.string();
        return std::wstring(s.begin(), s.end());
    };
    // The counter is never reset, so the counts are cumulative: 2 after both rebuilds and 3 after
    // the added file.
    auto waitFor = [&](int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(60), [&] { return ready >= count; }));
    };

    controller.rebuildSubtitleTracks(wide(folder / "Movie.mkv"));
    // The second rebuild starts before the first has been applied, so the Movie.mkv result must be
    // dropped.
    controller.rebuildSubtitleTracks(wide(folder / "Other.mkv"));
    EXPECT_TRUE(controller.tracks().empty());  // nothing yet, nothing blocks
    waitFor(2);
    // A frame update applies the finished loads and looks up the text at 2.0 s.
    controller.updateForFrame();
    // Only Other.en.srt and Other.ko.srt are present, with the en file first.
    ASSERT_EQ(controller.tracks().size(), 2u);  // only the second rebuild's files
    EXPECT_EQ(controller.tracks()[0].languageCode, "en");
    EXPECT_EQ(overlay, L"Hello");

    controller.addExternalSubtitleFiles({wide(folder / "Movie.srt")}, false);
    // The add also loads in the background, so the list is unchanged until the load is applied.
    EXPECT_EQ(controller.tracks().size(), 2u);
    waitFor(3);
    controller.applyFinishedLoads();
    ASSERT_EQ(controller.tracks().size(), 3u);
    // The added file is appended at index 2 and selected.
    EXPECT_EQ(controller.selectedIndex(), 2);
}
