// Cost of one interface frame at 1280x760 and 1920x1080: the overlay pass
// (idle card, tooltip, toast), the upload of what changed, the composite into
// the RGBA16F back buffer and the sRGB pass into the window, then a GL sync.
// "full" repaints everything (a new target), "hover" only the Open button,
// "unchanged" draws the same frame again. Needs a display (xvfb-run).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/settings.h"
#include "platform/draw.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "subtitles/subtitle_overlay.h"
#include "ui/idle_card.h"
#include "ui/toast.h"

namespace {

// Built once and kept for the whole process, so later runs reuse its window, GL targets and
// overlay.
struct Scene {
    std::unique_ptr<platform::Window> window;
    platform::FrameTargets targets;
    platform::DrawContext overlay;
    std::unique_ptr<platform::TextFormat> title, version, toast, tooltip;
    std::array<std::unique_ptr<platform::SolidBrush>, 16> brushes;

    // Makes the slot's brush on first use and only recolours it afterwards; slot must be below 16.
    platform::SolidBrush* brush(unsigned slot, platform::ColorF c) {
        auto& b = brushes[slot];
        if (!b)
            b = std::make_unique<platform::SolidBrush>(c);
        b->setColor(c);
        return b.get();
    }
};

// Made by the first setUp call and never freed.
Scene* g_scene = nullptr;

// The first call makes the application, a 1920x1200 window large enough for both tested sizes, and
// the text formats. Every call makes the window's context current; the targets and overlay are
// rebuilt only when the size differs from the last one.
bool setUp(int width, int height) {
    if (!g_scene) {
        static int argc = 1;
        static char name[] = "window_bench";
        static char* argv[] = {name, nullptr};
        // Static so the application outlives this call; argc and argv stay valid as long as it
        // does.
        static platform::GuiApplication app(argc, argv);
        g_scene = new Scene();
        g_scene->window = std::make_unique<platform::Window>();
        if (!g_scene->window->create(L"bench", 0, 0, 1920, 1200))
            return false;
        g_scene->title =
            platform::TextFormat::create({L"Segoe UI", 700, 22, platform::TextAlignment::Center,
                                          platform::ParagraphAlignment::Center, true});
        g_scene->version =
            platform::TextFormat::create({L"Segoe UI", 500, 11.5f, platform::TextAlignment::Center,
                                          platform::ParagraphAlignment::Center, true});
        g_scene->toast =
            platform::TextFormat::create({L"Segoe UI", 600, 12.5f, platform::TextAlignment::Center,
                                          platform::ParagraphAlignment::Center, false});
    }
    if (!g_scene->window->makeCurrent())
        return false;
    // Moving from 1280x760 to 1920x1080 rebuilds both; repeating a size keeps them, and what they
    // already hold, for the next run.
    if (g_scene->targets.width() != width || g_scene->targets.height() != height) {
        if (!g_scene->targets.create(width, height, g_scene->window->defaultFramebuffer()))
            return false;
        g_scene->overlay.resize(width, height, 1.0f);
    }
    return true;
}

// One whole interface frame: clear the targets, record the idle card and toast into the overlay,
// composite it, then wait on a one-pixel read-back.
void drawFrame(Scene& s, bool hovered) {
    const float w = s.overlay.widthDips(), h = s.overlay.heightDips();
    auto brush = [&s](unsigned slot, platform::ColorF c) { return s.brush(slot, c); };
    platform::RectF button;
    ui::ToastState toast{L"Smooth Motion: 120 fps", true, 1e300};
    s.targets.clear({0, 0, 0, 1});
    s.overlay.beginDraw();
    // The clip covers only the idle card and is popped before the toast is drawn.
    s.overlay.pushAxisAlignedClip({0, 0, w, h});
    ui::drawIdleCard(s.overlay, brush, {s.title.get(), s.version.get(), nullptr},
                     L"kirun velvo player", L"v1.0.5", hovered, false, w, h, button);
    s.overlay.popAxisAlignedClip();
    ui::drawToast(s.overlay, brush, {s.toast.get(), nullptr}, toast, 0.0, w, h);
    (void)s.overlay.endDraw();
    s.targets.compositeOverlay(s.overlay);
    benchmark::DoNotOptimize(s.targets.readBackBuffer(0, 0, 1, 1));  // waits for the GPU
}

enum Mode { Full, Hover, Unchanged };

void BM_InterfaceFrame(benchmark::State& state) {
    // Checked before setUp, so a missing display skips the run instead of trying to open a window.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // The arguments are width, height and Mode, in the order frameArgs lists them.
    const auto mode = static_cast<Mode>(state.range(2));
    if (!setUp(width, height)) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    Scene& s = *g_scene;
    // One untimed frame first, so Hover and Unchanged are timed against a frame that is already
    // drawn.
    drawFrame(s, false);
    bool hovered = false;
    for (auto _ : state) {
        // Resizing the overlay each iteration, even to the same size, is what makes Full redraw
        // everything.
        if (mode == Full)
            s.overlay.resize(width, height, 1.0f);
        // Flipping the hover state each iteration makes every timed frame differ from the previous
        // one only in the Open button.
        if (mode == Hover)
            hovered = !hovered;
        drawFrame(s, hovered);
    }
    // Taken from the last timed frame.
    state.counters["repainted"] = static_cast<double>(s.overlay.repaintedPrimitives());
}

void frameArgs(benchmark::internal::Benchmark* b) {
    // Two sizes times three modes give six runs.
    for (auto size : {std::pair{1280, 760}, std::pair{1920, 1080}}) {
        for (int mode : {Full, Hover, Unchanged})
            b->Args({size.first, size.second, mode});
    }
    b->ArgNames({"w", "h", "full0_hover1_same2"});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_InterfaceFrame)->Apply(frameArgs);

// The overlay of a frame during playback, recorded and finished without any change:
// an outlined two-line subtitle, a 24-row information panel and a toast. With
// settingsChange set, every frame also passes a settings change (a slider being dragged),
// which tells the draw layer the interface language again.
void BM_PlaybackOverlayRecord(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    // setUp makes the window's GL context current and provides the shared scene whose brushes and
    // toast format are used below.
    if (!setUp(1920, 1080)) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    const bool settingsChange = state.range(0) != 0;
    // The registry is pointed at a per-process temporary folder so Settings reads and writes
    // there; the block below destroys Settings and the subtitle overlay before the root is reset
    // and the folder removed.
    const auto registry =
        std::filesystem::temp_directory_path() / ("window_bench_" + std::to_string(getpid()));
    platform::registry::setRootFolder(registry);
    {
        Settings settings(registry / "profiles.tsv");
        SubtitleOverlay subtitle(settings);
        subtitle.setText(L"The quick brown fox jumps over the lazy dog\nand keeps running");
        auto label =
            platform::TextFormat::create({L"Segoe UI", 500, 11.5f, platform::TextAlignment::Leading,
                                          platform::ParagraphAlignment::Center, false});
        Scene& s = *g_scene;
        // A separate context at 1920x1080, so this benchmark leaves the shared scene's overlay
        // untouched.
        platform::DrawContext overlay;
        overlay.resize(1920, 1080, 1.0f);
        platform::SolidBrush white({1, 1, 1, 1});
        ui::ToastState toast{L"Smooth Motion: 120 fps", false, 1e300};
        auto brush = [&s](unsigned slot, platform::ColorF c) { return s.brush(slot, c); };
        std::wstring rows[24];
        for (int i = 0; i < 24; ++i)
            rows[i] = L"Row " + std::to_wstring(i) + L": 1920 x 1080  23.976 fps  HEVC Main 10";
        // Records a whole frame: 24 text rows 20 px apart from y 40 (the last spans 500 to 520),
        // then the subtitle and the toast.
        auto frame = [&] {
            if (settingsChange)
                platform::setInterfaceLanguage("en");
            overlay.beginDraw();
            for (int i = 0; i < 24; ++i) {
                const float top = 40.0f + 20.0f * static_cast<float>(i);
                overlay.drawText(rows[i], *label, {40, top, 600, top + 20}, white);
            }
            subtitle.draw(&overlay, 0, 0, 1920, 1080, false, 0);
            ui::drawToast(overlay, brush, {s.toast.get(), nullptr}, toast, 0.0, 1920, 1080);
            (void)overlay.endDraw();
            benchmark::DoNotOptimize(overlay.repaintedPrimitives());
        };
        // The language is set once for both modes and one frame is recorded before timing, so
        // every timed frame repeats an identical one.
        platform::setInterfaceLanguage("en");
        frame();
        for (auto _ : state)
            frame();
        state.counters["primitives"] = static_cast<double>(overlay.primitiveCount());
        state.counters["repainted"] = static_cast<double>(overlay.repaintedPrimitives());
    }
    platform::registry::setRootFolder({});
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(registry, error);
}

BENCHMARK(BM_PlaybackOverlayRecord)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"settingsChange"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
