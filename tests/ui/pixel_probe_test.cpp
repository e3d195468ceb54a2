// A few rendered components probed at single pixels, with a tolerance: fills,
// checked entries and veils, not whole images.

#include <gtest/gtest.h>

#include <cmath>

#include "core/settings.h"
#include "ui/control_bar.h"
#include "ui/modals.h"
#include "ui/option_popup.h"
#include "ui_test_environment.h"

namespace {

using platform::ColorF;

struct Canvas {
    platform::DrawContext context;
    std::array<std::unique_ptr<platform::SolidBrush>, 16> brushes;
    ui::BrushProvider brush = [this](unsigned slot, ColorF color) -> platform::SolidBrush* {
        if (slot > 15)
            return nullptr;
        if (!brushes[slot])
            brushes[slot] = std::make_unique<platform::SolidBrush>(color);
        brushes[slot]->setColor(color);
        return brushes[slot].get();
    };
    Canvas(int w, int h) {
        ui_test::ensureApplication();
        context.resize(w, h, 1.0f);
        context.beginDraw();
    }
    void finish() { (void)context.endDraw(); }
    // Straight RGBA of a pixel (the target holds premultiplied BGRA).
    ColorF at(int x, int y) const {
        const uint8_t* p = context.pixels() + y * context.stride() + x * 4;
        const float a = p[3] / 255.0f;
        if (a <= 0)
            return {0, 0, 0, 0};
        return {p[2] / 255.0f / a, p[1] / 255.0f / a, p[0] / 255.0f / a, a};
    }
};

void expectNear(ColorF got, ColorF want, const char* what) {
    const float tolerance = 0.02f;
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

TEST(PixelProbe, ControlBarPanelFadesWithTheControls) {
    for (float alpha : {1.0f, 0.5f}) {
        Canvas c(1280, 760);
        ui::ControlBarState s;
        s.alpha = alpha;
        float marker = 0;
        ui::drawControlBar(c.context, c.brush, {}, s, 1280, 760, marker);
        c.finish();
        // Inside the bar, clear of every button and track.
        expectNear(c.at(300, 735), {0.085f, 0.09f, 0.11f, 0.88f * alpha}, "panel");
        EXPECT_FLOAT_EQ(c.at(640, 400).a, 0);  // nothing above the bar
    }
}

TEST(PixelProbe, CheckedPopupEntryAndHover) {
    Settings::instance().speedIndex = 2;
    ui::OptionPopupModel model(Settings::instance(), {});
    model.open(OptionPopupCategory::PlaybackSpeed, -1);
    Canvas c(1280, 760);
    const platform::RectF bar{250, 658, 1030, 744};
    ui::drawOptionPopup(c.context, c.brush, {}, model.category(), model.items(), 0, 0, bar, {},
                        1280);
    c.finish();
    const platform::RectF checked = model.items()[2].rect;
    const platform::RectF hovered = model.items()[0].rect;
    const platform::RectF plain = model.items()[1].rect;
    // The entries' backgrounds over the card's fill, probed right of any text.
    const int x = static_cast<int>(checked.right) - 4;
    const ColorF card{0.085f, 0.09f, 0.11f, 0.94f};
    expectNear(c.at(x, static_cast<int>(plain.top + 12)), card, "plain entry");
    const ColorF overChecked = c.at(x, static_cast<int>(checked.top + 12));
    EXPECT_GT(overChecked.b, card.b + 0.08f) << "checked entry is blue";
    const ColorF overHovered = c.at(x, static_cast<int>(hovered.top + 12));
    EXPECT_GT(overHovered.r, card.r + 0.1f) << "hovered entry is lighter";
    EXPECT_NEAR(overHovered.r, overHovered.b, 0.05f) << "hover is white, not blue";
    // The check mark's long stroke crosses the entry's middle 15 DIPs in.
    const ColorF mark =
        c.at(static_cast<int>(checked.left + 15), static_cast<int>(checked.top + 12));
    EXPECT_GT(mark.g, 0.6f);
    EXPECT_GT(mark.b, 0.6f);
}

TEST(PixelProbe, ModalVeil) {
    QuickGuideModal guide;
    guide.visible = true;
    Canvas c(1280, 760);
    guide.draw(c.context, 1280, 760);
    c.finish();
    expectNear(c.at(50, 50), {0, 0, 0, 0.72f}, "veil");
    // The card over the veil is nearly opaque.
    EXPECT_GT(c.at(440, 230).a, 0.98f);
}

}  // namespace
