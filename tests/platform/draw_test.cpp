/*
 * Exercises DrawContext as a retained target. Each frame runs beginDraw, then primitives, then
 * endDraw, and only primitives that differ from the previous frame are repainted. That work is
 * reported through takeDirtyRects, repaintedPrimitives, measuredTexts and measuredWidths. Pixels
 * are read back as premultiplied BGRA bytes through at. Text tests first create the shared
 * application with ensureApplication and set the interface language, which chooses the fonts; they
 * put "en" back afterwards.
 */
#include "platform/draw.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/window.h"

namespace {

using namespace platform;

struct Bgra {
    int b, g, r, a;
};

// x and y are device pixels. Each pixel is four bytes in B, G, R, A order, found at row y * stride
// plus x * 4.
Bgra at(const DrawContext& c, int x, int y) {
    const uint8_t* p = c.pixels() + y * c.stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The first rectangle is always red at x 10..60 and only the second, at 100..150, takes the given
// colour. A colour change therefore touches only the right-hand part.
void drawScene(DrawContext& c, ColorF second) {
    SolidBrush brush({1, 0, 0, 1});
    c.beginDraw();
    c.fillRectangle({10, 10, 60, 60}, brush);
    brush.setColor(second);
    c.fillRectangle({100, 10, 150, 60}, brush);
    (void)c.endDraw();
}

TEST(DrawContext, RepaintsOnlyWhatChanged) {
    DrawContext c;
    c.resize(200, 100, 1.0f);
    drawScene(c, {0, 0, 1, 1});
    auto dirty = c.takeDirtyRects();
    // The first frame after a resize is one dirty rectangle covering the full 200-pixel width.
    ASSERT_EQ(dirty.size(), 1u);  // the first frame is the whole image
    EXPECT_EQ(dirty[0].width, 200);
    EXPECT_EQ(at(c, 30, 30).r, 255);
    EXPECT_EQ(at(c, 120, 30).b, 255);

    drawScene(c, {0, 0, 1, 1});  // nothing changed
    EXPECT_TRUE(c.takeDirtyRects().empty());
    EXPECT_EQ(c.repaintedPrimitives(), 0u);

    drawScene(c, {0, 1, 0, 1});  // the second rectangle changed colour
    dirty = c.takeDirtyRects();
    ASSERT_FALSE(dirty.empty());
    // Every dirty rectangle must start at 90 or beyond, clear of the red one ending at 60, and
    // exactly one primitive is repainted.
    for (const PixelRect& r : dirty)
        EXPECT_GE(r.x, 90) << "the first rectangle is left alone";
    EXPECT_EQ(c.repaintedPrimitives(), 1u);
    EXPECT_EQ(at(c, 120, 30).g, 255);
    EXPECT_EQ(at(c, 120, 30).b, 0);
    EXPECT_EQ(at(c, 30, 30).r, 255);
}

// The second frame omits the right rectangle, so its pixels must go back to alpha 0 while the left
// one stays red.
TEST(DrawContext, ARemovedPrimitiveIsErased) {
    DrawContext c;
    c.resize(200, 100, 1.0f);
    drawScene(c, {0, 0, 1, 1});
    SolidBrush brush({1, 0, 0, 1});
    c.beginDraw();
    c.fillRectangle({10, 10, 60, 60}, brush);
    (void)c.endDraw();
    EXPECT_EQ(at(c, 120, 30).a, 0);
    EXPECT_EQ(at(c, 30, 30).r, 255);
}

TEST(DrawContext, ColoursArePremultipliedAndClipsHold) {
    DrawContext c;
    // At scale 2 the 100-pixel target is 50 DIPs wide, and the clip to 25 DIPs ends at pixel 50.
    c.resize(100, 100, 2.0f);  // 50 x 50 DIPs
    EXPECT_FLOAT_EQ(c.widthDips(), 50.0f);
    SolidBrush half({1, 1, 1, 0.5f});
    c.beginDraw();
    c.pushAxisAlignedClip({0, 0, 25, 50});
    c.fillRectangle({0, 0, 50, 50}, half);
    c.popAxisAlignedClip();
    (void)c.endDraw();
    // Half-transparent white is stored premultiplied: 255 × 0.5 = 127.5 for both red and alpha,
    // hence 128 within 1.
    const Bgra inside = at(c, 20, 50);
    EXPECT_NEAR(inside.r, 128, 1);
    EXPECT_NEAR(inside.a, 128, 1);
    EXPECT_EQ(at(c, 60, 50).a, 0);  // right of the clip at 25 DIPs = 50 pixels
    const PixelRect content = c.contentBounds();
    // Content bounds end within two pixels of the clip edge at 50.
    EXPECT_LE(content.x + content.width, 52);
}

// A context that was never resized has no pixels, so ending a frame asks for the target to be made
// again.
TEST(DrawContext, NoPixelsMeansRecreate) {
    DrawContext c;
    c.beginDraw();
    EXPECT_EQ(c.endDraw(), DrawResult::RecreateTarget);
}

// Known family names map to local families, and an unknown name passes through unchanged. The
// language picks the first script family, and "en" still gets the Korean CJK family first.
TEST(Fonts, NamedFamiliesMapToLocalOnesAndScriptsAreExplicit) {
    EXPECT_EQ(mappedFontFamily(L"Segoe UI"), L"Noto Sans");
    EXPECT_EQ(mappedFontFamily(L"Consolas"), L"Noto Sans Mono");
    EXPECT_EQ(mappedFontFamily(L"Malgun Gothic"), L"Noto Sans CJK KR");
    EXPECT_EQ(mappedFontFamily(L"Other"), L"Other");
    EXPECT_EQ(scriptFamiliesForLanguage("ja").front(), L"Noto Sans CJK JP");
    EXPECT_EQ(scriptFamiliesForLanguage("zh-Hans").front(), L"Noto Sans CJK SC");
    EXPECT_EQ(scriptFamiliesForLanguage("zh-Hant").front(), L"Noto Sans CJK TC");
    EXPECT_EQ(scriptFamiliesForLanguage("th").front(), L"Noto Sans Thai");
    EXPECT_EQ(scriptFamiliesForLanguage("en").front(), L"Noto Sans CJK KR");
}

// Fonts need the application object.
void ensureApplication() {
    // Static, so one application is made on the first call and lives for the rest of the process,
    // shared by all text tests.
    static int argc = 1;
    static char name[] = "draw_test";
    static char* argv[] = {name, nullptr};
    static GuiApplication app(argc, argv);
}

// Only the size varies between formats here: weight 600, centred, with the final flag set.
std::unique_ptr<TextFormat> format(float size = 16) {
    return TextFormat::create(
        {L"Segoe UI", 600, size, TextAlignment::Center, ParagraphAlignment::Near, true});
}

// Three texts in 30-pixel rows starting at y 4, each drawn into a 300-wide box.
void drawTexts(DrawContext& c, const TextFormat& f, const std::array<std::wstring, 3>& texts) {
    SolidBrush brush({1, 1, 1, 1});
    c.beginDraw();
    float top = 4;
    for (const auto& t : texts) {
        c.drawText(t, f, {0, top, 300, top + 30}, brush);
        top += 30;
    }
    (void)c.endDraw();
}

// measuredTexts counts layouts made in the last frame. There are 3 at first and 0 on repeat.
// Changing the middle text costs exactly one.
TEST(DrawText, OnlyNewOrChangedTextsAreMeasured) {
    ensureApplication();
    setInterfaceLanguage("en");
    const auto f = format();
    DrawContext c;
    c.resize(300, 100, 1.0f);
    drawTexts(c, *f, {L"one", L"two", L"three"});
    EXPECT_EQ(c.measuredTexts(), 3u);
    drawTexts(c, *f, {L"one", L"two", L"three"});
    EXPECT_EQ(c.measuredTexts(), 0u);
    EXPECT_EQ(c.repaintedPrimitives(), 0u);
    drawTexts(c, *f, {L"one", L"2", L"three"});
    EXPECT_EQ(c.measuredTexts(), 1u);
    EXPECT_GE(c.repaintedPrimitives(), 1u);
    drawTexts(c, *f, {L"one", L"2", L"three"});  // the changed text is carried again
    EXPECT_EQ(c.measuredTexts(), 0u);
    EXPECT_EQ(c.repaintedPrimitives(), 0u);

    // The same language again (every settings change says it) keeps the fonts; another
    // one remakes them, and every text is measured and drawn again.
    setInterfaceLanguage("en");
    drawTexts(c, *f, {L"one", L"2", L"three"});
    EXPECT_EQ(c.measuredTexts(), 0u);
    EXPECT_EQ(c.repaintedPrimitives(), 0u);
    setInterfaceLanguage("ja");
    drawTexts(c, *f, {L"one", L"2", L"three"});
    EXPECT_EQ(c.measuredTexts(), 3u);
    EXPECT_EQ(c.repaintedPrimitives(), 3u);
    setInterfaceLanguage("en");

    // A format made again (a new size) is another format, even at a reused address.
    DrawContext d;
    d.resize(300, 100, 1.0f);
    // The small format is destroyed before the large one is made, so the large one may reuse its
    // address. All three texts must still be measured again.
    auto small = format(12);
    drawTexts(d, *small, {L"a", L"b", L"c"});
    small.reset();
    const auto large = format(24);
    drawTexts(d, *large, {L"a", L"b", L"c"});
    EXPECT_EQ(d.measuredTexts(), 3u);
}

TEST(DrawText, WidthsAreRememberedForAFrameAndRemeasuredWhenTheFontsChange) {
    ensureApplication();
    setInterfaceLanguage("en");
    const auto small = format(12);
    const auto large = format(24);
    DrawContext c;
    c.resize(300, 100, 1.0f);
    auto frame = [&c] {
        c.beginDraw();
        (void)c.endDraw();
    };
    // Each width is keyed by text and format: "one" at 12 and 24, and "three" at 12, are three
    // separate measurements.
    const float one = c.measureTextWidth(L"one", *small);
    const float oneLarge = c.measureTextWidth(L"one", *large);
    const float three = c.measureTextWidth(L"three", *small);
    EXPECT_GT(oneLarge, one);  // the format is part of what is remembered
    EXPECT_GT(three, one);     // and so is the text
    EXPECT_EQ(c.measuredWidths(), 3u);
    // Asked again in this frame and in the next two: the same widths, nothing measured.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.measureTextWidth(L"one", *small), one);
        EXPECT_EQ(c.measureTextWidth(L"one", *large), oneLarge);
        frame();
    }
    EXPECT_EQ(c.measuredWidths(), 3u);
    // A frame that did not ask forgets; another language's fonts are measured again.
    frame();
    // The loop's three frames each asked, but these two did not. Asking for "one" again therefore
    // measures it afresh, taking the count from 3 to 4.
    frame();
    EXPECT_EQ(c.measureTextWidth(L"one", *small), one);
    EXPECT_EQ(c.measuredWidths(), 4u);
    // Switching to "ja" remakes the fonts, so the same text and format are measured again (4 to
    // 5).
    setInterfaceLanguage("ja");
    (void)c.measureTextWidth(L"one", *small);
    EXPECT_EQ(c.measuredWidths(), 5u);
    setInterfaceLanguage("en");
}

TEST(DrawText, LayersPaintAsSeparateTextsWould) {
    ensureApplication();
    const auto f = format(20);
    // A shadow shifted down 1.8, two copies shifted left and right by 1.6, and white text on top,
    // drawn in this order.
    const std::array<TextLayer, 4> layers{{{0, 1.8f, {0, 0, 0, 0.65f}},
                                           {-1.6f, 0, {0, 0, 0, 0.94f}},
                                           {1.6f, 0, {0, 0, 0, 0.94f}},
                                           {0, 0, {1, 1, 1, 1}}}};
    const RectF box{20, 20, 280, 80};
    DrawContext layered, separate;
    layered.resize(300, 100, 1.0f);
    separate.resize(300, 100, 1.0f);
    layered.beginDraw();
    layered.drawTextLayers(L"Outlined words", *f, box, layers);
    (void)layered.endDraw();
    separate.beginDraw();
    for (const TextLayer& l : layers) {
        SolidBrush brush(l.color);
        separate.drawText(L"Outlined words", *f,
                          {box.left + l.dx, box.top + l.dy, box.right + l.dx, box.bottom + l.dy},
                          brush);
    }
    (void)separate.endDraw();
    // The layered call must be a single primitive, yet match pixel for pixel four separate texts
    // in shifted boxes.
    EXPECT_EQ(layered.primitiveCount(), 1u);
    int inked = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            const Bgra a = at(layered, x, y), b = at(separate, x, y);
            ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a) << x << "," << y;
            inked += a.a > 0;
        }
    }
    // At least 200 inked pixels, so the match is not between two empty images.
    EXPECT_GT(inked, 200);
}

}  // namespace
