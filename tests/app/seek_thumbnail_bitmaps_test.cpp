#include <gtest/gtest.h>

#include "app/seek_thumbnail_bitmaps.h"
#include "playback/seek_preview.h"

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

}  // namespace
