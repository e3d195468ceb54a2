#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/text_utils.h"
#include "playback/seek_preview.h"
#include "test_clips.h"

namespace {

using namespace std::chrono_literals;

// 96x54, 8 s at 4 fps, one key frame a second; second k is one colour: red 30k,
// green 255 - 30k, blue `blue`.
std::string colourClip(int blue) {
    const std::string geq =
        "nullsrc=s=96x54:r=4:d=8,format=rgb24,geq=r='30*floor(T)':g='255-30*"
        "floor(T)':b='" +
        std::to_string(blue) + "'";
    return makeClip("colours_" + std::to_string(blue) + ".mp4",
                    {"-f", "lavfi", "-i", geq, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "4",
                     "-keyint_min", "4", "-sc_threshold", "0"});
}

// The second whose colour the thumbnail's centre shows (-1 when it is none of them) and
// whether its blue is `blue`.
int secondShown(const ThumbnailPixels& p, int blue) {
    const size_t at = (static_cast<size_t>(p.height / 2) * p.width + p.width / 2) * 4;
    const int b = p.bytes[at], g = p.bytes[at + 1], r = p.bytes[at + 2];
    if (std::abs(b - blue) > 24 || p.bytes[at + 3] != 255)
        return -1;
    for (int k = 0; k < 8; ++k) {
        if (std::abs(r - 30 * k) <= 12 && std::abs(g - (255 - 30 * k)) <= 12)
            return k;
    }
    return -1;
}

template <class Predicate>
bool waitFor(Predicate done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SeekPreviewTest : public ::testing::Test {
protected:
    SeekPreviewTest() : preview([this] { ++notices; }, [this] { return clock.load(); }) {}

    void open(const std::string& clip) {
        ASSERT_FALSE(clip.empty());
        preview.setSource(utf8ToWide(clip));
        ASSERT_TRUE(waitFor([&] { return preview.mediaReady(); }));
    }
    // Asks for `seconds` past the rate limiter and waits for its own thumbnail (a pointer
    // not returned before), asking again now and then as later paints would: a request
    // that took too long is dropped. Null when none came.
    std::shared_ptr<const ThumbnailPixels> thumbnailOf(double seconds) {
        const auto before = preview.thumbnail(seconds, false);
        std::shared_ptr<const ThumbnailPixels> got = before;
        for (int attempt = 0; attempt < 30 && got == before; ++attempt) {
            clock = clock + 1.0;
            got = preview.thumbnail(seconds, false);
            // Without moving the clock no further request is queued.
            waitFor(
                [&] {
                    got = preview.thumbnail(seconds, false);
                    return got && got != before;
                },
                1s);
        }
        return got != before ? got : nullptr;
    }

    std::atomic<double> clock{100.0};
    std::atomic<int> notices{0};
    SeekPreview preview;
};

TEST(SeekPreviewRules, KeysAndWidths) {
    const std::pair<double, int> keys[] = {{12.4, 12}, {12.6, 13}, {12.5, 13}, {-3, 0},
                                           {0.4, 0},   {0.6, 1},   {0, 0}};
    for (const auto& [seconds, key] : keys)
        EXPECT_EQ(SeekPreview::wholeSecond(seconds), key) << seconds;
    struct Size {
        int64_t w, h;
        int width;
    };
    const Size sizes[] = {{1920, 1080, 320}, {640, 480, 240},   {500, 500, 192}, {2390, 1000, 432},
                          {3200, 900, 480},  {1080, 1920, 128}, {0, 0, 320},     {640, 0, 320}};
    for (const Size& s : sizes)
        EXPECT_EQ(SeekPreview::thumbnailWidth(s.w, s.h), s.width) << s.w << "x" << s.h;
}

TEST_F(SeekPreviewTest, EachKeyShowsItsOwnSecond) {
    const std::string clip = colourClip(40);
    // Before the file is loaded there is no picture, and nothing is queued.
    EXPECT_EQ(preview.thumbnail(3, false), nullptr);
    open(clip);
    EXPECT_GE(notices.load(), 1);
    for (const double t : {3.2, 0.0, 5.4, 7.1, 1.0}) {
        const auto thumb = thumbnailOf(t);
        ASSERT_TRUE(thumb) << t;
        EXPECT_EQ(thumb->width, 320);  // 16:9
        EXPECT_EQ(thumb->height, 180);
        EXPECT_EQ(thumb->bytes.size(), 320u * 180 * 4 + 64);
        EXPECT_EQ(secondShown(*thumb, 40), SeekPreview::wholeSecond(t)) << t;
    }
    // Cached: the same pixels again without the worker.
    const auto again = preview.thumbnail(3.4, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(secondShown(*again, 40), 3);
}

TEST_F(SeekPreviewTest, SupersededRequestsNeverLandUnderAnotherKey) {
    open(colourClip(40));
    for (int round = 0; round < 5; ++round) {
        // A burst: each request supersedes the one before while the worker is busy.
        for (const double t : {2.0, 5.0, 1.0, 6.0, 4.0}) {
            clock = clock + 1.0;
            preview.thumbnail(t, true);
        }
        const auto last = thumbnailOf(3.0);
        ASSERT_TRUE(last);
        EXPECT_EQ(secondShown(*last, 40), 3);
        // Whatever got stored of the burst is under its own key.
        for (const int k : {2, 5, 1, 6, 4}) {
            const auto cached = preview.thumbnail(k, false);  // cached, else the last one
            if (cached && cached != last) {
                EXPECT_EQ(secondShown(*cached, 40), k) << "round " << round;
            }
        }
        preview.reset();
        open(colourClip(40));
    }
}

TEST_F(SeekPreviewTest, NewFileNeverShowsThePreviousOnesPictures) {
    const std::string first = colourClip(40);
    const std::string second = colourClip(220);
    open(first);
    ASSERT_TRUE(thumbnailOf(2.0));
    for (int round = 0; round < 4; ++round) {
        // Requests in flight for the old file, then the switch.
        clock = clock + 1.0;
        preview.thumbnail(5.0, false);
        preview.setSource(utf8ToWide(round % 2 == 0 ? second : first));
        EXPECT_EQ(preview.thumbnail(5.0, false), nullptr);  // cleared at once
        ASSERT_TRUE(waitFor([&] { return preview.mediaReady(); }));
        const int blue = round % 2 == 0 ? 220 : 40;
        const auto cached = preview.thumbnail(5.0, false);
        if (cached) {
            EXPECT_EQ(secondShown(*cached, blue), 5) << "round " << round;
        }
        const auto thumb = thumbnailOf(4.0);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(secondShown(*thumb, blue), 4) << "round " << round;
    }
    // An empty path unloads: nothing is served afterwards.
    preview.setSource(L"");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(preview.mediaReady());
    EXPECT_EQ(preview.thumbnail(4.0, false), nullptr);
}

TEST_F(SeekPreviewTest, AFileIsOpenedOnlyOnceAPreviewIsWanted) {
    const std::string clip = colourClip(40);
    ASSERT_FALSE(clip.empty());
    preview.setSource(utf8ToWide(clip));
    // Left alone, the worker opens nothing (a load would be announced within a few
    // hundredths of a second).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(notices.load(), 0);
    // The first ask opens it, and thumbnails follow.
    ASSERT_TRUE(waitFor([&] { return preview.mediaReady(); }));
    EXPECT_GE(notices.load(), 1);
    const auto thumb = thumbnailOf(3.0);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(secondShown(*thumb, 40), 3);
}

TEST_F(SeekPreviewTest, SixtyFirstSecondEvictsTheOldest) {
    // 64 s at 1 fps, every frame a key frame.
    const std::string clip =
        makeClip("long_64s.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x36:r=1:d=64", "-pix_fmt",
                                  "yuv420p", "-c:v", "libx264", "-g", "1"});
    open(clip);
    std::vector<std::shared_ptr<const ThumbnailPixels>> thumbs;
    for (int k = 0; k <= 60; ++k) {
        thumbs.push_back(thumbnailOf(k));
        ASSERT_TRUE(thumbs.back()) << k;
    }
    // Key 0 is gone: asking for it gives the stand-by picture and queues it again.
    EXPECT_EQ(preview.thumbnail(0, false), thumbs.back());
    EXPECT_EQ(preview.thumbnail(1, false), thumbs[1]);
    EXPECT_EQ(preview.thumbnail(60, false), thumbs[60]);
    const auto again = thumbnailOf(0);
    ASSERT_TRUE(again);
    EXPECT_NE(again, thumbs[0]);
    // Storing it again evicted key 1, now the oldest.
    EXPECT_EQ(preview.thumbnail(1, false), again);
}

TEST(SeekPreviewRules, RateLimiter) {
    struct Case {
        double dt, seconds;  // after a request of 10.0 s
        bool dragging;
        bool queued;
    };
    const Case cases[] = {
        {0.2, 10.5, false, false},                              // too close in time and in place
        {0.2, 10.7, false, true},                               // far enough away
        {0.2, 9.3, false, true},    {0.25, 10.1, false, true},  // long enough ago
        {0.07, 12.0, false, false},                             // hovering: at least 0.08 s apart
        {0.07, 12.0, true, true},                               // dragging: 0.05 s
        {0.04, 12.0, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeekPreview::shouldQueueRequest(50.0 + c.dt, c.seconds, 50.0, 10.0, c.dragging),
                  c.queued)
            << c.dt << " " << c.seconds << " " << c.dragging;
    }
    // The first request after a reset always goes out.
    EXPECT_TRUE(SeekPreview::shouldQueueRequest(0.1, 0.0, 0.0, -999.0, false));
}

}  // namespace
