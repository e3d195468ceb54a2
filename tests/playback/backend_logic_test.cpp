// Backend rules that need no display: event-property rules on hand-made events, the
// playback-control clamps and chains, folder order, subtitle text cleaning.

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "playback/mpv_backend.h"
#include "tests/support/hooks/mpv_backend_access.h"

namespace {

// Every call overwrites the same static property record, and the returned event points at it, so
// each event has to be handled before the next call; the data pointer is stored as given, so the
// value it points to must still be alive when handleEvent runs.
mpv_event propertyEvent(const char* name, mpv_format format, void* data) {
    static mpv_event_property prop;
    prop = {name, format, data};
    mpv_event event{};
    event.event_id = MPV_EVENT_PROPERTY_CHANGE;
    event.data = &prop;
    return event;
}

// The value lives on this function's stack, which is long enough because handleEvent runs before
// the function returns.
void sendDouble(MpvBackend& b, const char* name, double value) {
    b.handleEvent(propertyEvent(name, MPV_FORMAT_DOUBLE, &value));
}
// A flag travels as an int holding 1 or 0.
void sendFlag(MpvBackend& b, const char* name, bool on) {
    int flag = on ? 1 : 0;
    b.handleEvent(propertyEvent(name, MPV_FORMAT_FLAG, &flag));
}
void sendInt(MpvBackend& b, const char* name, int64_t value) {
    b.handleEvent(propertyEvent(name, MPV_FORMAT_INT64, &value));
}

// For each case, reads the matching getter before and after one event: an accepted value must be
// stored exactly, and a rejected one must leave the earlier value. For example, container-fps of
// 300 and 1.0 are refused but 240 is kept, and a zero duration or a negative time-pos is ignored.
TEST(BackendEvents, NumericPropertiesKeepOnlyValidValues) {
    struct Case {
        const char* name;
        double value;
        bool accepted;
    } cases[] = {
        {"time-pos", -0.1, false},        {"time-pos", 3.5, true},
        {"duration", 0.0, false},         {"duration", 12.0, true},
        {"container-fps", 1.0, false},    {"container-fps", 300, false},
        {"container-fps", 240, true},     {"estimated-vf-fps", 23.976, true},
        {"estimated-vf-fps", 0.5, false},
    };
    for (const Case& c : cases) {
        // A fresh backend per case, so a value accepted in one case is not the "before" of the
        // next.
        MpvBackend b;
        // Names other than the first three, here estimated-vf-fps, are read through sourceFps.
        const double before = std::string(c.name) == "time-pos"        ? b.timePos()
                              : std::string(c.name) == "duration"      ? b.duration()
                              : std::string(c.name) == "container-fps" ? b.containerFps()
                                                                       : b.sourceFps();
        sendDouble(b, c.name, c.value);
        const double after = std::string(c.name) == "time-pos"        ? b.timePos()
                             : std::string(c.name) == "duration"      ? b.duration()
                             : std::string(c.name) == "container-fps" ? b.containerFps()
                                                                      : b.sourceFps();
        EXPECT_EQ(after, c.accepted ? c.value : before) << c.name << " " << c.value;
    }
}

// A wrong format, null data and a null name must each be ignored, leaving time-pos at its starting
// 0.
TEST(BackendEvents, WrongFormatOrNullDataChangesNothing) {
    MpvBackend b;
    int64_t notDouble = 5;
    b.handleEvent(propertyEvent("time-pos", MPV_FORMAT_INT64, &notDouble));
    b.handleEvent(propertyEvent("time-pos", MPV_FORMAT_DOUBLE, nullptr));
    b.handleEvent(propertyEvent(nullptr, MPV_FORMAT_DOUBLE, nullptr));
    EXPECT_EQ(b.timePos(), 0.0);
}

// Without media an end is ignored; with media, repeated true flags count once, and only a false
// flag followed by a new true flag counts again.
TEST(BackendEvents, EndOfFileIsReportedOncePerReachingTheEnd) {
    MpvBackend b;
    int ended = 0;
    b.onEndOfFile = [&](uint64_t) { ++ended; };
    sendFlag(b, "eof-reached", true);  // no media open: nothing
    EXPECT_EQ(ended, 0);
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    sendFlag(b, "pause", false);
    EXPECT_TRUE(b.isPlaying());
    sendFlag(b, "eof-reached", true);
    sendFlag(b, "eof-reached", true);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(b.isPlaying());
    // After the end, an unpause alone does not bring back the playing state.
    sendFlag(b, "pause", false);  // ended: unpausing does not count as playing
    EXPECT_FALSE(b.isPlaying());
    sendFlag(b, "eof-reached", false);
    sendFlag(b, "eof-reached", true);
    EXPECT_EQ(ended, 2);
}

// The pause flag alone switches isPlaying on and off once media is open.
TEST(BackendEvents, KeepAwakeFollowsThePlayingFlag) {
    MpvBackend b;
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    sendFlag(b, "pause", false);
    EXPECT_TRUE(b.isPlaying());
    sendFlag(b, "pause", true);
    EXPECT_FALSE(b.isPlaying());
}

// With the third argument true, the size event is dropped and the 1920 default stays; once it is
// false, a zero height is ignored, so the height keeps its 1080.
TEST(BackendEvents, SizesWhileLoadingAreDropped) {
    MpvBackend b;
    MpvBackendTestAccess::assumeMediaOpen(b, true, true);
    sendInt(b, "video-params/w", 640);
    EXPECT_EQ(b.videoWidth(), 1920);
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    sendInt(b, "video-params/w", 640);
    sendInt(b, "video-params/h", 0);
    sendInt(b, "video-params/dw", 720);
    EXPECT_EQ(b.videoWidth(), 640);
    EXPECT_EQ(b.videoHeight(), 1080);
    EXPECT_EQ(b.displayWidth(), 720);
    // A quarter turn arriving on its own turns every size.
    sendInt(b, "video-params/rotate", 90);
    EXPECT_EQ(b.videoWidth(), 1080);
    EXPECT_EQ(b.videoHeight(), 640);
    EXPECT_EQ(b.displayWidth(), 1080);
    EXPECT_EQ(b.displayHeight(), 720);
    sendInt(b, "video-params/rotate", 0);
    EXPECT_EQ(b.videoWidth(), 640);
}

// The override block in braces is dropped and the \N escape becomes a newline; a sub-text event in
// a non-string format empties the text.
TEST(BackendEvents, SubtitleTextIsCleaned) {
    MpvBackend b;
    const char* text = "{\\an8}Hello\\Nworld";
    b.handleEvent(propertyEvent("sub-text", MPV_FORMAT_STRING, &text));
    EXPECT_EQ(b.subtitleText(), L"Hello\nworld");
    b.handleEvent(propertyEvent("sub-text", MPV_FORMAT_FLAG, nullptr));
    EXPECT_EQ(b.subtitleText(), L"");
}

// An error end clears the media and calls onOpenFailed, not onEndOfFile; a stop reason with the
// same event leaves the media and the failure count alone.
TEST(BackendEvents, LoadErrorClearsTheMediaAndTellsTheWindow) {
    MpvBackend b;
    int failed = 0, ended = 0;
    b.onOpenFailed = [&](uint64_t) { ++failed; };
    b.onEndOfFile = [&](uint64_t) { ++ended; };
    MpvBackendTestAccess::assumeMediaOpen(b, true, true);
    mpv_event_end_file end{};
    end.reason = MPV_END_FILE_REASON_ERROR;
    end.error = MPV_ERROR_UNKNOWN_FORMAT;
    mpv_event event{};
    event.event_id = MPV_EVENT_END_FILE;
    event.data = &end;
    b.handleEvent(event);
    EXPECT_FALSE(b.hasMedia());
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ended, 0);
    end.reason = MPV_END_FILE_REASON_STOP;  // a stop is not a failure
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    b.handleEvent(event);
    EXPECT_TRUE(b.hasMedia());
    EXPECT_EQ(failed, 1);
}

// Two opens in a row: the end and the error that belong to entry 1 arrive after the second open
// and must be dropped. The end that comes after entry 2 starts is reported with the current
// openId, and the failure of entry 3 is reported with the id that the third open had.
TEST(BackendEvents, NoticesOfAnEarlierFileAreDroppedOrTaggedWithItsOpen) {
    MpvBackend b;
    std::vector<uint64_t> failed, ended;
    b.onOpenFailed = [&](uint64_t id) { failed.push_back(id); };
    b.onEndOfFile = [&](uint64_t id) { ended.push_back(id); };
    auto startFile = [&](int64_t entry) {
        mpv_event_start_file start{entry};
        mpv_event event{};
        event.event_id = MPV_EVENT_START_FILE;
        event.data = &start;
        b.handleEvent(event);
    };
    auto failFile = [&](int64_t entry) {
        mpv_event_end_file end{};
        end.reason = MPV_END_FILE_REASON_ERROR;
        end.error = MPV_ERROR_LOADING_FAILED;
        end.playlist_entry_id = entry;
        mpv_event event{};
        event.event_id = MPV_EVENT_END_FILE;
        event.data = &end;
        b.handleEvent(event);
    };

    MpvBackendTestAccess::assumeMediaOpen(b, true, true);  // first open
    startFile(1);
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    MpvBackendTestAccess::assumeMediaOpen(b, true, true);  // second open, before libmpv starts it
    sendFlag(b, "eof-reached", true);  // the first file's late end: not the new file's
    EXPECT_TRUE(ended.empty());
    startFile(2);
    failFile(1);  // the first file's late error
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(b.hasMedia());
    MpvBackendTestAccess::assumeMediaOpen(b, true, false);
    sendFlag(b, "eof-reached", true);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], b.openId());

    MpvBackendTestAccess::assumeMediaOpen(b, true, true);  // third open fails
    const uint64_t third = b.openId();
    startFile(3);
    failFile(3);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], third);
    EXPECT_FALSE(b.hasMedia());
}

// Codec name upper-cased; the pq transfer adds HDR10 and hlg adds HLG; a decoder other than "no"
// or empty is added upper-cased in parentheses. With no format there is no label even when a
// decoder is known.
TEST(BackendEvents, MediaLabelsSayWhatLibmpvReports) {
    struct Case {
        const char *format, *gamma, *hwdec;
        const wchar_t* want;
        bool hdr;
    } cases[] = {
        {"", "", "", L"", false},
        {"h264", "bt.1886", "no", L"H264", false},
        {"hevc", "pq", "", L"HEVC HDR10", true},
        {"hevc", "hlg", "vaapi", L"HEVC HLG (VAAPI)", true},
        {"hevc", "bt.1886", "", L"HEVC", false},  // BT.2020 primaries alone are not HDR
        {"av1", "srgb", "vdpau-copy", L"AV1 (VDPAU-COPY)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MpvBackend::videoLabelFor(c.format, c.gamma, c.hwdec), c.want) << c.format;
        EXPECT_EQ(MpvBackend::isHdrTransfer(c.gamma), c.hdr) << c.gamma;
    }
    MpvBackend b;
    EXPECT_EQ(b.videoLabel(), L"");  // no name of another platform's decoder or output
    EXPECT_EQ(b.audioLabel(), L"");
    const char* hw = "vaapi";
    b.handleEvent(propertyEvent("hwdec-current", MPV_FORMAT_STRING, &hw));
    EXPECT_EQ(b.videoLabel(), L"");  // no format yet
}

// Null gives empty; brace blocks are removed but a lone closing brace stays; both \n and \N become
// newlines; the result is trimmed; an unclosed brace drops the rest of the line.
TEST(CleanSubText, Cases) {
    struct Case {
        const char* in;
        const wchar_t* out;
    } cases[] = {
        {nullptr, L""},
        {"{\\i1}text{\\i0}", L"text"},
        {"a}b", L"a}b"},
        {"line1\\nline2", L"line1\nline2"},
        {"  padded \\N ", L"padded"},
        {"open {never closed", L"open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanSubText(c.in), c.out) << (c.in ? c.in : "null");
}

// The rotation is taken modulo 360, so -90 acts as 270 and 450 as 90; only odd quarter turns swap
// the sizes.
TEST(PlaybackControl, QuarterTurnsSwapTheSizes) {
    struct Case {
        int rotate;
        VideoSize want;
    } cases[] = {
        {0, {1280, 720, 1280, 720}},   {90, {720, 1280, 720, 1280}},  {180, {1280, 720, 1280, 720}},
        {270, {720, 1280, 720, 1280}}, {-90, {720, 1280, 720, 1280}}, {450, {720, 1280, 720, 1280}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(turnedVideoSize(1280, 720, 1280, 720, c.rotate), c.want) << c.rotate;
    // An anamorphic stream keeps its display aspect, turned.
    EXPECT_EQ(turnedVideoSize(720, 576, 1024, 576, 90), (VideoSize{576, 720, 576, 1024}));
}

// Bilinear for both scalers only with software GL and at exactly 1920x1080, 720x1280 or 3840x2160;
// one pixel off in either side, a larger frame, or hardware GL keeps spline36 and mitchell.
TEST(PlaybackControl, ScalersAreCheapOnlyWhereLibmpvDrawsOneToOne) {
    const MpvBackend::Scalers cheap{"bilinear", "bilinear"}, chosen{"spline36", "mitchell"};
    struct Case {
        bool softwareGl;
        int width, height;
        MpvBackend::Scalers want;
    } cases[] = {
        {true, 1920, 1080, cheap},  {true, 720, 1280, cheap},    {true, 3840, 2160, cheap},
        {true, 1919, 1080, chosen}, {true, 1280, 721, chosen},   {true, 4096, 2160, chosen},
        {true, 3840, 2400, chosen}, {false, 1920, 1080, chosen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MpvBackend::scalersFor(c.softwareGl, c.width, c.height), c.want)
            << c.softwareGl << " " << c.width << "x" << c.height;
}

// Sizes use 1024 steps: below a mebibyte as whole KB rounded down (1023 bytes is 0 KB), MB with
// one decimal, GB with two.
TEST(PlaybackControl, SizeText) {
    EXPECT_EQ(MpvBackend::formatSizeText(524288), L"512 KB");
    EXPECT_EQ(MpvBackend::formatSizeText(1023), L"0 KB");
    EXPECT_EQ(MpvBackend::formatSizeText(1048576), L"1.0 MB");
    EXPECT_EQ(MpvBackend::formatSizeText(1073741824ull), L"1.00 GB");
}

// Targets past the end stop 0.02 s short (3600 into 100 s gives 99.98), negatives become 0, a zero
// duration means no upper clamp, and a file shorter than the margin clamps to 0.
TEST(PlaybackControl, SeekClamps) {
    EXPECT_DOUBLE_EQ(MpvBackend::clampSeekTarget(3600, 100), 99.98);
    EXPECT_DOUBLE_EQ(MpvBackend::clampSeekTarget(-5, 100), 0.0);
    EXPECT_DOUBLE_EQ(MpvBackend::clampSeekTarget(42, 0), 42.0);
    EXPECT_DOUBLE_EQ(MpvBackend::clampSeekTarget(0.01, 0.01), 0.0);
}

// Each side is rounded up to even (1279 to 1280, 1 to 2) and capped at 3840 x 2160; 4096 x 2160
// loses width only.
TEST(PlaybackControl, RingSizeIsEvenAndClamped) {
    const struct {
        int w, h, ringW, ringH;
    } cases[] = {{4096, 2160, 3840, 2160},
                 {1279, 719, 1280, 720},
                 {1, 1, 2, 2},
                 {7680, 4320, 3840, 2160},
                 {1920, 1080, 1920, 1080}};
    for (const auto& c : cases) {
        EXPECT_EQ(MpvBackend::ringSizeFor(c.w, c.h), std::pair(c.ringW, c.ringH))
            << c.w << "x" << c.h;
    }
}

// A step taken within 0.1 s of the last one starts from the last target and not from time-pos,
// which has not moved yet: 10 + 5 = 15, then 20 and 25. Only the first step of a chain is exact;
// the chained ones use keyframes.
TEST(PlaybackControl, QuickStepsChainFromTheLastTargetAndUseKeyframes) {
    double target = -1.0, last = 0.0, now = 50.0;
    const double timePos = 10.0;  // libmpv has not moved yet
    bool exact[3];
    double targets[3];
    for (int i = 0; i < 3; ++i) {
        const auto plan = MpvBackend::planStep(5.0, timePos, 100.0, target, last, now, false);
        targets[i] = plan.target;
        exact[i] = plan.exact;
        target = plan.target;
        last = now;
        now += 0.1;
    }
    EXPECT_DOUBLE_EQ(targets[0], 15.0);
    EXPECT_DOUBLE_EQ(targets[1], 20.0);
    EXPECT_DOUBLE_EQ(targets[2], 25.0);
    EXPECT_TRUE(exact[0]);
    EXPECT_FALSE(exact[1]);
    EXPECT_FALSE(exact[2]);
    // After the chain window the step starts from the position again; frame steps stay exact.
    const auto later = MpvBackend::planStep(5.0, timePos, 100.0, 25.0, 50.0, 50.5, false);
    EXPECT_DOUBLE_EQ(later.target, 15.0);
    // The last argument marks a frame step, which stays exact even inside the chain window.
    EXPECT_TRUE(MpvBackend::planStep(2.0, 10, 100, 12, 50, 50.1, true).exact);
    // Steps are clamped: 5 - 20 gives 0, and 95 + 20 gives 99.95, stopping 0.05 s before the 100 s
    // end.
    EXPECT_DOUBLE_EQ(MpvBackend::planStep(-20, 5, 100, -1, 0, 1, false).target, 0.0);
    EXPECT_DOUBLE_EQ(MpvBackend::planStep(20, 95, 100, -1, 0, 1, false).target, 99.95);
}

// The volume is the level times 100 times the boost factor: 0.9 with boost 3 gives 270.
TEST(PlaybackControl, Volume) {
    EXPECT_DOUBLE_EQ(MpvBackend::mpvVolume(0.85f, 1), 0.85f * 100.0);
    EXPECT_NEAR(MpvBackend::mpvVolume(0.9f, 3), 270.0, 1e-4);
    EXPECT_DOUBLE_EQ(MpvBackend::mpvVolume(1.0f, 3), 300.0);
}

// Clears the folder first so runs start from the same files.
TEST(PlaybackControl, FolderOrderIsByCodeUnitsAndSkipsOtherFiles) {
    const auto folder = std::filesystem::path(PLAYER_TEST_CLIPS) / "folder_order";
    std::filesystem::remove_all(folder);
    // A directory named like a video must not be listed.
    std::filesystem::create_directories(folder / "sub.mp4");
    for (const char* name :
         {"Clip2.mp4", "Clip10.mp4", "apple.mp4", "Zoo.mp4", "notes.txt", "b.MKV", "c.flv"})
        std::ofstream(folder / name) << "x";
    // The chosen file is itself listed. The order is by code units, so upper case sorts before
    // lower case and Clip10 before Clip2; the extension match ignores case (b.MKV), and notes.txt
    // is left out.
    const auto files = MpvBackend::listFolderVideos((folder / "Clip2.mp4").wstring());
    std::vector<std::wstring> names;
    for (const auto& f : files)
        names.push_back(std::filesystem::path(f).filename().wstring());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Clip10.mp4", L"Clip2.mp4", L"Zoo.mp4",
                                                L"apple.mp4", L"b.MKV", L"c.flv"}));
}

}  // namespace
