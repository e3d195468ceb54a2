#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/seek_thumbnail_bitmaps.h"
#include "playback/seek_preview.h"
#include "tests/support/clip_maker.h"
#include "tests/support/test_environment.h"

namespace {

class FakeProvider final : public ThumbnailProvider {
public:
    bool mediaReady() const override { return ready; }
    std::shared_ptr<const ThumbnailPixels> thumbnail(double seconds, bool dragging) override {
        asked = seconds;
        askedDragging = dragging;
        return answer;
    }
    bool ready = true;
    std::shared_ptr<const ThumbnailPixels> answer;
    double asked = -1;
    bool askedDragging = false;
};

std::shared_ptr<const ThumbnailPixels> pixels(int width, uint8_t grey) {
    auto p = std::make_shared<ThumbnailPixels>();
    p->width = width;
    p->height = 180;
    p->bytes.assign(static_cast<size_t>(width) * 180 * 4 + 64, grey);
    return p;
}

TEST(SeekThumbnailBitmaps, OneBitmapPerPixelsMadeOnFirstUse) {
    FakeProvider provider;
    SeekThumbnailBitmaps bitmaps(&provider);
    EXPECT_TRUE(bitmaps.ready());
    EXPECT_EQ(bitmaps.thumbnail(3.5, true), nullptr);
    EXPECT_EQ(provider.asked, 3.5);
    EXPECT_TRUE(provider.askedDragging);

    provider.answer = pixels(320, 10);
    const platform::Bitmap* a = bitmaps.thumbnail(4, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width(), 320);
    EXPECT_EQ(a->height(), 180);
    EXPECT_EQ(bitmaps.thumbnail(4, false), a);  // made once

    // The provider lets go of the first pixels (another file) and answers with new ones:
    // the new bitmap is made while the one drawn last still exists, so never at its address.
    provider.answer = pixels(240, 20);
    const platform::Bitmap* b = bitmaps.thumbnail(5, false);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->width(), 240);

    provider.ready = false;
    EXPECT_FALSE(bitmaps.ready());
    SeekThumbnailBitmaps none(nullptr);
    EXPECT_FALSE(none.ready());
    EXPECT_EQ(none.thumbnail(1, false), nullptr);
}

// A thumbnail of a colour-bar clip, drawn as the hover card draws it onto the window's
// 8-bit target, has the colours of the frame ffmpeg decodes at that time.
TEST(SeekThumbnailBitmaps, DrawnThumbnailsHaveTheFramesColours) {
    namespace fs = std::filesystem;
    const fs::path folder = test_support::makeTemporaryFolder("thumbnail_colours");
    const fs::path clip = folder / "bars.mp4", frameFile = folder / "frame.bgr0";
    ASSERT_TRUE(test_support::runFfmpeg({"-f", "lavfi", "-i", "smptehdbars=s=640x360:r=4:d=4",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "4",
                                         "-crf", "12", clip.string()}));
    ASSERT_TRUE(
        test_support::runFfmpeg({"-ss", "2", "-i", clip.string(), "-frames:v", "1", "-s", "320x180",
                                 "-f", "rawvideo", "-pix_fmt", "bgr0", frameFile.string()}));
    std::ifstream in(frameFile, std::ios::binary);
    const std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(frame.size(), 320u * 180 * 4);

    double clock = 100;
    SeekPreview preview({}, [&clock] { return clock; });
    preview.setSource(clip.wstring());
    const platform::Bitmap* bitmap = nullptr;
    SeekThumbnailBitmaps bitmaps(&preview);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bitmap && std::chrono::steady_clock::now() < end) {
        clock += 1;  // past the request limiter
        if (bitmaps.ready())
            bitmap = bitmaps.thumbnail(2.0, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), 320);

    platform::DrawContext context;
    context.resize(320, 180, 1.0f);
    context.beginDraw();
    context.drawBitmap(*bitmap, {0, 0, 320, 180}, 1.0f);
    (void)context.endDraw();
    // The top row of bars (grey, white, yellow, cyan, green, magenta, red, blue, grey),
    // each probed in its middle.
    const int y = 60;
    for (const int x : {20, 57, 91, 126, 160, 194, 228, 263, 300}) {
        const uint8_t* shown = context.pixels() + y * context.stride() + x * 4;
        const uint8_t* want = frame.data() + (static_cast<size_t>(y) * 320 + x) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown[c], want[c], 10) << "x " << x << " channel "
                                               << "bgr"[c];
    }
    preview.stop();
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
