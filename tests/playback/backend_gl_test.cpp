// MpvBackend with real libmpv on a software GL context: the ring's content and
// orientation, pause, seeks, frame steps, the end of the file, libmpv's frame blending,
// and the bounded start-up.

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/text_utils.h"
#include "display_sync_wait.h"
#include "gl_test_env.h"
#include "platform/gl.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "test_clips.h"
#include "tests/support/give_up.h"

namespace {

using namespace std::chrono_literals;

using test_support::waitFor;

struct Pixel {
    float r, g, b, a;
};

// The texture's rows, row 0 first as stored.
std::vector<Pixel> readTexture(const VideoFrame& frame) {
    std::vector<Pixel> px(static_cast<size_t>(frame.width * frame.height));
    readTextureRgba(frame.texture, frame.width, frame.height, reinterpret_cast<float*>(px.data()));
    return px;
}

float meanGrey(const std::vector<Pixel>& px, int width, int row0, int row1) {
    double sum = 0;
    int n = 0;
    for (int y = row0; y < row1; ++y)
        for (int x = 8; x < width - 8; ++x, ++n)
            sum += px[static_cast<size_t>(y * width + x)].g;
    return static_cast<float>(sum / n);
}

class BackendGl : public ::testing::Test {
protected:
    void SetUp() override {
        context = testGlContext();
        if (!context)
            GTEST_SKIP() << "no GL context";
        ASSERT_TRUE(presenter.init());
        options.audioOutput = "null";
        options.logFile = std::string(PLAYER_TEST_CLIPS) + "/mpv_test.log";
        options.displayHz = 60.0;
    }
    bool start() {
        BackendHost host;
        host.invalidate = [this] { invalidations.fetch_add(1); };
        host.postMessage = [this](unsigned, uintptr_t wParam, intptr_t) {
            posted.fetch_add(static_cast<int>(wParam));
        };
        backend.onEndOfFile = [this](uint64_t) { ended.fetch_add(1); };
        backend.onOpenFailed = [this](uint64_t) { failed.fetch_add(1); };
        if (!backend.initialize(context, &presenter, host, options))
            return false;
        if (exactFrames) {
            // llvmpipe sometimes turns libmpv's spline36 chroma scaling of these tiny frames
            // into NaN after a paused seek; frame-exact checks use bilinear chroma.
            mpv_set_property_string(backend.mpvHandle(), "cscale", "bilinear");
        }
        return true;
    }
    // One frame-loop pass: libmpv's pending frame into the ring (frame-loop rendering
    // only), then the pick.
    bool pickNow(VideoFrame& frame, VideoFrame& compare) {
        backend.renderFromFrameLoop();
        return backend.pickFrame(60.0, frame, compare);
    }
    // The number drawn in the newest frame, with its orientation checked.
    int shownNumber(bool* upright) {
        VideoFrame frame, compare;
        if (!pickNow(frame, compare) || !frame)
            return -1;
        const std::vector<Pixel> px = readTexture(frame);
        const float top = meanGrey(px, frame.width, 1, 6);
        const float body = meanGrey(px, frame.width, 20, 40);
        *upright = top > 0.9f;
        return numberFromLevel(body);
    }
    // Waits until the newest frame shows `n` (libmpv may publish a black frame while it
    // seeks); false when it never does. `upright` tells the orientation of that frame.
    bool showsSoon(int n, bool* upright) {
        int last = -1;
        const bool ok = waitFor([&] { return (last = shownNumber(upright)) == n; }, 4000ms);
        if (!ok) {
            double t = -1;
            mpv_get_property(backend.mpvHandle(), "time-pos", MPV_FORMAT_DOUBLE, &t);
            VideoFrame f, c;
            const bool picked = pickNow(f, c);
            const std::vector<Pixel> px = picked ? readTexture(f) : std::vector<Pixel>{};
            ADD_FAILURE() << "expected frame " << n << ", last shown " << last << " published "
                          << backend.publishedFrames() << " mpv time " << t << " slot " << f.slot
                          << " gen " << f.generation << " px "
                          << (px.empty() ? -1.f : px[30 * 64 + 30].g) << " a "
                          << (px.empty() ? -1.f : px[30 * 64 + 30].a);
        }
        return ok;
    }

    bool exactFrames = false;
    platform::GlContext* context = nullptr;
    Presenter presenter;
    MpvBackend backend;
    BackendOptions options;
    std::atomic<int> invalidations{0}, posted{0}, ended{0}, failed{0};
};

TEST_F(BackendGl, NewestSlotHoldsTheFrameUprightThroughPauseSeekAndStep) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    exactFrames = true;
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(frame, compare); }, 5000ms));
    EXPECT_EQ(backend.ringWidth(), 64);
    EXPECT_EQ(backend.ringHeight(), 48);
    EXPECT_EQ(backend.videoWidth(), 64);

    backend.pause();
    ASSERT_TRUE(waitFor([&] { return !backend.isPlaying(); }, 1000ms));
    backend.seek(1.2, true);
    bool upright = false;
    ASSERT_TRUE(showsSoon(12, &upright));
    EXPECT_TRUE(upright) << "the picture's top must be the texture's first row";

    backend.step(1, true);  // paused: one frame forward
    EXPECT_TRUE(showsSoon(13, &upright));
    backend.step(-1, true);
    EXPECT_TRUE(showsSoon(12, &upright));
    backend.resetPacing();  // a new motion mode keeps the paused frame
    EXPECT_EQ(shownNumber(&upright), 12);
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_GT(invalidations.load(), 0);  // paused publications repaint the window
}

TEST_F(BackendGl, OnTheFrameLoopAPausedSeekShowsTheNewFrameAndANewPacingKeepsIt) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    exactFrames = true;
    options.renderOnFrameLoop = true;
    ASSERT_TRUE(start());
    EXPECT_TRUE(backend.rendersOnFrameLoop());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(frame, compare); }, 5000ms));
    backend.pause();
    ASSERT_TRUE(waitFor([&] { return !backend.isPlaying(); }, 1000ms));
    const int before = invalidations.load();
    backend.seek(2.1, true);
    bool upright = false;
    ASSERT_TRUE(showsSoon(21, &upright));
    EXPECT_TRUE(upright);
    EXPECT_GT(invalidations.load(), before);  // libmpv's new frame asks for a paint

    // A new motion mode restarts the pacing; the paused picture stays.
    backend.resetPacing();
    EXPECT_EQ(shownNumber(&upright), 21);
    backend.step(1, true);
    EXPECT_TRUE(showsSoon(22, &upright));
    backend.resetPacing();
    EXPECT_EQ(shownNumber(&upright), 22);
    backend.shutdown();  // frees libmpv's renderer on this thread first
    EXPECT_EQ(backend.mpvHandle(), nullptr);
}

// A new ring has its first slot at once and the others as frames come: the frames still go
// to slots 0, 1, 2, 3, 0, ..., each slot with its own texture.
TEST_F(BackendGl, OnTheFrameLoopFramesFillTheRingsSlotsInTurn) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    options.renderOnFrameLoop = true;
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    std::vector<int> slots;
    std::set<unsigned> textures;
    uint64_t seen = 0;
    VideoFrame frame, compare;
    waitFor(
        [&] {
            // One frame at most per pass: none is published unseen.
            if (pickNow(frame, compare) && frame && backend.publishedFrames() != seen) {
                seen = backend.publishedFrames();
                slots.push_back(frame.slot);
                textures.insert(frame.texture);
            }
            return slots.size() >= 6;
        },
        5000ms);
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(textures.size(), 4u);
    EXPECT_EQ(backend.ringWidth(), 64);
    backend.shutdown();
}

TEST_F(BackendGl, FrameStillHeldByTheWindowIsNotOverwritten) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    exactFrames = true;
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame held, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(held, compare); }, 5000ms));
    const uint64_t before = backend.publishedFrames();
    const std::vector<Pixel> first = readTexture(held);
    // Playing on without a pick: six or more newer frames pass through the ring.
    ASSERT_TRUE(waitFor([&] { return backend.publishedFrames() >= before + 6; }, 5000ms));
    const std::vector<Pixel> later = readTexture(held);
    EXPECT_EQ(numberFromLevel(meanGrey(later, held.width, 20, 40)),
              numberFromLevel(meanGrey(first, held.width, 20, 40)));
    VideoFrame next;
    ASSERT_TRUE(pickNow(next, compare));
    EXPECT_NE(next.slot == held.slot ? next.generation : 0, held.generation);
}

TEST_F(BackendGl, KeyframeSeekLandsOnAKeyframe) {
    const std::string clip = numberedClip(30, 10, false);  // key frames at 0, 10, 20
    ASSERT_FALSE(clip.empty());
    exactFrames = true;
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(frame, compare); }, 5000ms));
    backend.pause();
    backend.seek(1.4, false);
    // A key-frame seek lands on frame 10 or 20, never on the exact frame 14.
    bool upright = false;
    int n = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            n = shownNumber(&upright);
            return n == 10 || n == 20;
        },
        4000ms))
        << n;
    if (n == 20) {
        EXPECT_TRUE(showsSoon(20, &upright));
    } else {
        EXPECT_TRUE(showsSoon(10, &upright));
    }
}

TEST_F(BackendGl, EndOfFileIsReportedOnceAndPlayRestarts) {
    const std::string clip = numberedClip(10, 25, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    ASSERT_TRUE(waitFor([&] { return ended.load() > 0; }, 5000ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ended.load(), 1);
    EXPECT_FALSE(backend.isPlaying());
    backend.play();  // after the end: from the start again
    ASSERT_TRUE(waitFor([&] { return ended.load() == 2; }, 5000ms));
}

// A loop pass that showed nothing new waits for the next frame rather than a whole
// refresh: the wait ends with a frame newer than the one picked, and while paused it ends
// with none.
TEST_F(BackendGl, AWaitAfterAPickEndsWithTheNextFrame) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(frame, compare); }, 5000ms));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pickNow(frame, compare));
        const uint64_t picked = backend.publishedFrames();
        ASSERT_TRUE(backend.waitForNewFrame(5.0));
        VideoFrame next, nextCompare;
        ASSERT_TRUE(pickNow(next, nextCompare));
        if (!backend.rendersOnFrameLoop()) {
            EXPECT_GT(backend.publishedFrames(), picked);
        }
        EXPECT_FALSE(next.slot == frame.slot && next.generation == frame.generation);
    }
    backend.pause();
    ASSERT_TRUE(waitFor([&] { return !backend.isPlaying(); }, 1000ms));
    // Frames decoded before the pause may still come; then nothing does.
    uint64_t settled = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const uint64_t before = backend.publishedFrames();
            std::this_thread::sleep_for(300ms);
            (void)pickNow(frame, compare);
            settled = backend.publishedFrames();
            return settled == before;
        },
        5000ms));
    EXPECT_FALSE(backend.waitForNewFrame(0.3));
    EXPECT_EQ(backend.publishedFrames(), settled);
}

TEST_F(BackendGl, FrameBlendingIsReallyActive) {
    const std::string clip = numberedClip(30, 10, true);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    EXPECT_TRUE(backend.usingMpvInterpolation());
    // Named by what runs: the blending is off until the display-synchronised mode.
    EXPECT_EQ(backend.motionEngineName(), L"Standard Motion Engine");
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    EXPECT_TRUE(driveUntilDisplaySync(backend));
    EXPECT_TRUE(backend.displaySyncActive());
    EXPECT_EQ(backend.motionEngineName(), L"Universal Smooth");
    char* offset = mpv_get_property_string(backend.mpvHandle(), "video-timing-offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_DOUBLE_EQ(std::atof(offset), 0.0);
    mpv_free(offset);
}

// A phone video: a 64 x 48 stream tagged to turn a quarter. The ring and the display
// aspect take the turned size, so the picture fills a portrait frame with no bars.
TEST_F(BackendGl, QuarterTurnedStreamFillsAPortraitRing) {
    const std::string plain =
        makeClip("landscape_64x48.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:d=3:r=10",
                                         "-vf", "drawbox=x=0:y=0:w=64:h=8:color=white:t=fill",
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(plain.empty());
    const std::string turned =
        makeClip("turned_64x48.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    ASSERT_FALSE(turned.empty());
    exactFrames = true;
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(turned).wstring(), false));
    ASSERT_TRUE(waitFor([&] { return backend.videoWidth() == 48; }, 5000ms));
    EXPECT_EQ(backend.videoHeight(), 64);
    EXPECT_EQ(backend.displayWidth(), 48);
    EXPECT_EQ(backend.displayHeight(), 64);
    VideoFrame frame, compare;
    ASSERT_TRUE(
        waitFor([&] { return pickNow(frame, compare) && frame && frame.width == 48; }, 5000ms));
    EXPECT_EQ(frame.height, 64);
    const std::vector<Pixel> px = readTexture(frame);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y * frame.width + x)].g; };
    // The band now runs down one side; the rest is the grey body, up to every edge.
    const float left = at(2, 32), right = at(45, 32);
    EXPECT_GT(std::max(left, right), 0.9f);
    EXPECT_GT(std::min(left, right), 0.3f);
    EXPECT_GT(at(24, 1), 0.3f);
    EXPECT_GT(at(24, 62), 0.3f);
}

// The demuxer reads a few seconds ahead, not the whole of a long file into memory.
TEST_F(BackendGl, DemuxerReadsOnlySecondsAhead) {
    const std::string clip = numberedClip(300, 10, false);  // 30 s
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(backend.openFile(std::filesystem::path(clip).wstring(), false));
    VideoFrame frame, compare;
    ASSERT_TRUE(waitFor([&] { return pickNow(frame, compare); }, 5000ms));
    backend.pause();
    // Time for a reader without a limit to have taken the whole file.
    double ahead = 0;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        double d = 0;
        if (mpv_get_property(backend.mpvHandle(), "demuxer-cache-duration", MPV_FORMAT_DOUBLE,
                             &d) >= 0)
            ahead = std::max(ahead, d);
    }
    EXPECT_GT(ahead, 0.5);
    EXPECT_LT(ahead, 8.0);
}

TEST_F(BackendGl, FileThatCannotBeOpenedIsReportedAndClearsTheMedia) {
    const auto garbage = std::filesystem::path(PLAYER_TEST_CLIPS) / "garbage.mp4";
    std::ofstream(garbage) << std::string(8192, 'q');
    ASSERT_TRUE(start());
    EXPECT_FALSE(backend.openFile(L"/no/such/file.mp4", false));
    ASSERT_TRUE(backend.openFile(garbage.wstring(), false));  // libmpv decides later
    ASSERT_TRUE(waitFor([&] { return failed.load() == 1; }, 5000ms));
    EXPECT_FALSE(backend.hasMedia());
    EXPECT_EQ(ended.load(), 0);
}

TEST_F(BackendGl, RenderThreadStartUpIsBounded) {
    options.renderStartTimeoutSec = 0.2;
    // A start that hangs far past the limit: the backend gives up without waiting
    // for it. Told by what happened, not by a clock: the hook has not finished.
    static std::atomic<bool> hookDone{false};
    options.renderStartHook = [] {
        std::this_thread::sleep_for(20s);
        hookDone = true;
    };
    EXPECT_FALSE(start());
    EXPECT_FALSE(hookDone.load());
    EXPECT_EQ(backend.mpvHandle(), nullptr);
    backend.shutdown();  // a second shutdown finds nothing to stop
}

}  // namespace
