//  - BM_ThumbnailRoundTrip: one thumbnail of a 1280x720 H.264 clip (key frame every second),
//    from the request to the stored pixels, each at a new whole second.
//  - BM_SpoutSend1080p: one 1920x1080 half-float frame into the shared frame (the fill is a
//    plain copy standing in for the GL read-back) with its event.
//  - BM_BackBufferReadback1080p: the read-back itself, an RGBA16F framebuffer of 1920x1080
//    into memory as half floats, rows flipped (run under xvfb-run; software GL here).

// gl.h first: Qt's headers would pull in GL without the 3.3 prototypes.
#include "platform/gl.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "core/text_utils.h"
#include "platform/gl_readback.h"
#include "platform/shm.h"
#include "playback/seek_preview.h"
#include "playback/spout_sender.h"
#include "tests/support/clip_maker.h"
#include "tests/support/gl_target.h"

namespace {

std::string clip720() {
    const std::filesystem::path folder = PLAYER_BENCH_CLIPS;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "seek_720p_60s.mp4").string();
    if (std::filesystem::exists(path))
        return path;
    if (!test_support::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=24:duration=60",
                                  "-c:v", "libx264", "-g", "24", "-pix_fmt", "yuv420p", path}))
        return "";
    return path;
}

void BM_ThumbnailRoundTrip(benchmark::State& state) {
    const std::string clip = clip720();
    if (clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    std::atomic<double> clock{0};
    SeekPreview preview({}, [&] { return clock.load(); });
    preview.setSource(utf8ToWide(clip));
    while (!preview.mediaReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int second = 0;
    for (auto _ : state) {
        second = (second + 1) % 59;
        clock = clock + 1.0;
        const auto before = preview.thumbnail(second, false);
        for (;;) {
            const auto now = preview.thumbnail(second, false);
            if (now && now != before)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}
BENCHMARK(BM_ThumbnailRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpoutSend1080p(benchmark::State& state) {
    platform::shm::setObjectNamePrefix("spout-bench-" + std::to_string(getpid()));
    SpoutSender sender;
    if (!sender.init("bench")) {
        state.SkipWithError("init");
        return;
    }
    sender.setEnabled(true);
    const std::vector<uint8_t> frame(1920 * 1080 * 8, 0x3C);
    for (auto _ : state) {
        const bool sent = sender.sendFrame(1920, 1080, spout::PixelFormat::Rgba16Float,
                                           [&](std::span<uint8_t> out) {
                                               std::memcpy(out.data(), frame.data(), frame.size());
                                               return true;
                                           });
        benchmark::DoNotOptimize(sent);
    }
    sender.shutdown();
    platform::shm::Mapping::unlink(spout::kNamesRecord);
    platform::shm::Mapping::unlink(spout::kActiveRecord);
    platform::shm::Semaphore::unlink(spout::kNamesMutex);
    platform::shm::Semaphore::unlink(spout::kActiveMutex);
}
BENCHMARK(BM_SpoutSend1080p)->Unit(benchmark::kMillisecond);

void BM_BackBufferReadback1080p(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "seek_spout_bench";
    static char* argv[] = {name, nullptr};
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    // Never destroyed: the process end tears GL down after the static destructors.
    static auto* app = new QGuiApplication(argc, argv);
    static auto* surface = new QOffscreenSurface();
    static auto* context = new QOpenGLContext();
    (void)app;
    surface->setFormat(format);
    surface->create();
    context->setFormat(format);
    if (!context->create() || !context->makeCurrent(surface)) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    constexpr int kWidth = 1920, kHeight = 1080;
    const test_support::GlTarget target(kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glClearColor(0.5f, 0.25f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 8);
    for (auto _ : state) {
        const bool ok = platform::readFramebufferHalfFloat(target.fbo, kWidth, kHeight, pixels);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_BackBufferReadback1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
