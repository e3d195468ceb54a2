// Cost of drawing the interface into the overlay image at 1280x760, as a
// playing video needs it each frame: the control bar with a moving position
// (the knob and the time text change), alone, with the Smooth Motion popup,
// and with the information panel. Offscreen; no GL.

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/draw.h"
#include "platform/window.h"
#include "ui/control_bar.h"
#include "ui/option_popup.h"
#include "ui/playback_info.h"

namespace {

// Drawing state shared by every run: one context, sixteen brush slots and the text formats. The
// brush callback captures this, so a Scene must stay where it was built; scene() allocates it once
// and never moves it.
struct Scene {
    platform::DrawContext context;
    std::array<std::unique_ptr<platform::SolidBrush>, 16> brushes;
    std::unique_ptr<platform::TextFormat> time, badge, header, item, checked, title, value, label;
    // Creates the slot's brush on first use and only recolours it on later calls, so frames reuse
    // brushes instead of allocating; slot must be below 16.
    ui::BrushProvider brush = [this](unsigned slot, platform::ColorF c) {
        auto& b = brushes[slot];
        if (!b)
            b = std::make_unique<platform::SolidBrush>(c);
        b->setColor(c);
        return b.get();
    };
};

Scene& scene() {
    static Scene* s = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ui_bench";
        static char* argv[] = {name, nullptr};
        // QT_QPA_PLATFORM is set just above because the platform is chosen when this object is
        // built; argc and argv are static because the application keeps referring to them.
        new platform::GuiApplication(argc, argv);  // lives until the process ends
        auto* made = new Scene();
        using TA = platform::TextAlignment;
        using PA = platform::ParagraphAlignment;
        auto format = [](const wchar_t* family, int weight, float size, TA ta) {
            return platform::TextFormat::create({family, weight, size, ta, PA::Center, false});
        };
        made->time = format(L"Consolas", 500, 12, TA::Trailing);
        made->badge = format(L"Consolas", 700, 10.5f, TA::Center);
        made->header = format(L"Segoe UI", 700, 11.5f, TA::Leading);
        made->item = format(L"Segoe UI", 500, 12, TA::Leading);
        made->checked = format(L"Segoe UI", 600, 12, TA::Leading);
        made->title = format(L"Segoe UI", 700, 12, TA::Leading);
        made->value = format(L"Segoe UI", 600, 11.5f, TA::Leading);
        made->label = format(L"Segoe UI", 500, 11.5f, TA::Leading);
        // Sized once, at a scale of 1.0, to the 1280x760 frame every run draws.
        made->context.resize(1280, 760, 1.0f);
        return made;
    }();
    return *s;
}

// Passed as the benchmark argument to choose what is drawn over the bar.
enum Extra { None = 0, Popup = 1, Info = 2 };

void BM_PlayingFrame(benchmark::State& state) {
    Scene& s = scene();
    const int extra = static_cast<int>(state.range(0));
    // The Smooth Motion popup's 13 entries and separator, without the settings behind them.
    std::vector<ui::OptionPopupItem> items(14);
    const wchar_t* labels[14] = {L"Off",
                                 L"2\u00D7",
                                 L"3\u00D7",
                                 L"4\u00D7",
                                 L"5\u00D7",
                                 L"60 fps",
                                 L"72 fps",
                                 L"90 fps",
                                 L"120 fps",
                                 L"Auto Max",
                                 L"",
                                 L"Extreme (Full Neural Network)",
                                 L"Balanced (Hybrid)",
                                 L"Fast (Power Saving)"};
    // Index 10 is the separator, hence its empty label; indices 8 and 11 are checked, one in each
    // group.
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].label = labels[i];
        items[i].isSeparator = i == 10;
        items[i].checked = i == 8 || i == 11;
    }
    ui::PlaybackInfoInputs info;
    info.hasMedia = true;
    info.fileName = L"clip.mp4";
    info.pixelWidth = 1280;
    info.pixelHeight = 760;
    // The panel texts are built once outside the loop, so only drawing is timed.
    const ui::PlaybackInfoTexts texts = ui::playbackInfoTexts(info);
    ui::ControlBarState bar;
    bar.hasMedia = true;
    bar.playing = true;
    bar.duration = 3600;
    double position = 0;
    float marker = 0;
    for (auto _ : state) {
        // Advancing by one 60 Hz frame per iteration moves the knob and changes the time text, as
        // during playback.
        position += 1.0 / 60;
        bar.position = position;
        s.context.beginDraw();
        // The bar is drawn first because the popup is placed from the layout it returns: its bar
        // rectangle and button 10.
        const ui::ControlBarLayout layout = ui::drawControlBar(
            s.context, s.brush, {s.time.get(), s.badge.get(), nullptr}, bar, 1280, 760, marker);
        if (extra == Popup)
            ui::drawOptionPopup(s.context, s.brush, {s.header.get(), s.item.get(), s.checked.get()},
                                OptionPopupCategory::SmoothMotion, items, 3, 0, layout.bar,
                                layout.buttons[10], 1280);
        if (extra == Info)
            ui::drawPlaybackInfoPanel(
                s.context, s.brush, {s.title.get(), s.value.get(), s.label.get()}, texts, 1280, 48);
        // After each frame its dirty rectangles are taken and dropped.
        benchmark::DoNotOptimize(s.context.endDraw());
        (void)s.context.takeDirtyRects();
    }
    // Both counters come from the last timed frame.
    state.counters["primitives"] = static_cast<double>(s.context.primitiveCount());
    state.counters["repainted"] = static_cast<double>(s.context.repaintedPrimitives());
}

}  // namespace

// Three runs: the bar alone, with the popup, and with the information panel.
BENCHMARK(BM_PlayingFrame)->Arg(None)->Arg(Popup)->Arg(Info)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
