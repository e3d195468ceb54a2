// Run under a display (xvfb-run) with LIBGL_ALWAYS_SOFTWARE=1 on machines without a GPU.
//  - BM_BackendUntimed/1: libmpv decodes a 1280x720 H.264 clip as fast as it can ("untimed");
//    the render thread draws every frame into the ring, the main thread picks and presents
//    each through the shader. frames/s of published frames. /0: picked, not presented.
//  - BM_MpvOwnRender: the same clip, libmpv rendering into one FBO on one thread (/1 and /3:
//    a 1080p clip into a half-float and an 8-bit ring slot of its size, with the backend's
//    scalers; cpu_ms_per_frame counts decoding and drawing).
//  - BM_RingToOwnRatio: the first figure over the second, in percent (ringOnlyPercent: the
//    same without the presenter pass, which software GL pays on the same CPU cores).
//  - BM_PresenterPass/width/mode/full: one presenter pass at 1280x720 or 1920x1080 beside a
//    one-tap copy, the full shader (the pass as it was) beside the variant drawn now.

// gl.h first: Qt's headers would pull in GL without the 3.3 prototypes.
#include "platform/gl.h"

#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/text_utils.h"
#include "platform/gl_context.h"
#include "platform/gl_program.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playback/presenter_shader.h"
#include "tests/support/clip_maker.h"
#include "tests/support/gl_target.h"

namespace {

using namespace std::chrono_literals;

struct Gl {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<platform::GlContext> wrapped;
};

platform::GlContext* benchGl() {
    static int argc = 1;
    static char name[] = "playback_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the process end tears GL down after the static destructors.
    static Gl& gl = *new Gl;
    if (!gl.app) {
        const auto home = std::filesystem::path(PLAYER_BENCH_CLIPS) / "home";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QSurfaceFormat::setDefaultFormat(format);
        gl.app = std::make_unique<QGuiApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        gl.surface = std::make_unique<QOffscreenSurface>();
        gl.surface->setFormat(format);
        gl.surface->create();
        gl.context = std::make_unique<QOpenGLContext>();
        gl.context->setFormat(format);
        if (!gl.context->create())
            return nullptr;
        gl.wrapped = platform::GlContext::wrap(gl.context.get(), gl.surface.get());
    }
    if (!gl.wrapped || !gl.wrapped->makeCurrent())
        return nullptr;
    return gl.wrapped.get();
}

// A testsrc2 clip of `width` x `height` at `fps` for `seconds`, made once.
std::string benchClip(int width, int height, int fps, int seconds) {
    const std::filesystem::path folder = PLAYER_BENCH_CLIPS;
    std::filesystem::create_directories(folder);
    const std::string name = "bench_" + std::to_string(height) + "p" + std::to_string(fps) + "_" +
                             std::to_string(seconds) + "s";
    const std::filesystem::path target = folder / (name + ".mp4");
    if (std::filesystem::exists(target))
        return target.string();
    const std::string temp = (folder / (name + ".tmp.mp4")).string();
    const std::string source = "testsrc2=size=" + std::to_string(width) + "x" +
                               std::to_string(height) + ":rate=" + std::to_string(fps) +
                               ":duration=" + std::to_string(seconds);
    if (!test_support::runFfmpeg({"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset",
                                  "veryfast", "-pix_fmt", "yuv420p", temp}))
        return "";
    std::filesystem::rename(temp, target);
    return target.string();
}

std::string clip720p() {
    return benchClip(1280, 720, 30, 6);
}

using Fbo = test_support::GlTarget;  // half-float, as the ring holds frames
// The window's 8-bit buffer, which the presenter draws into.
struct WindowTarget : test_support::GlTarget {
    WindowTarget(int w, int h) : GlTarget(w, h, GL_RGBA8) {}
};

double g_ringFps = 0, g_ringOnlyFps = 0, g_ownFps = 0;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void untimedOptions(mpv_handle* mpv) {
    mpv_set_property_string(mpv, "untimed", "yes");
    mpv_set_property_string(mpv, "video-sync", "audio");
    mpv_set_property_string(mpv, "interpolation", "no");
    mpv_set_property_string(mpv, "aid", "no");
}

// state.range(0): 1 presents every new frame through the shader, 0 only picks it.
void BM_BackendUntimed(benchmark::State& state) {
    platform::GlContext* gl = benchGl();
    const std::string clip = clip720p();
    if (!gl || clip.empty())
        return state.SkipWithError("no GL context or clip");
    Presenter presenter;
    if (!presenter.init())
        return state.SkipWithError("presenter");
    WindowTarget target(1280, 720);
    for (auto _ : state) {
        MpvBackend backend;
        BackendOptions options;
        options.audioOutput = "null";
        options.logFile = std::string(PLAYER_BENCH_CLIPS) + "/mpv_bench.log";
        std::atomic<bool> ended{false};
        backend.onEndOfFile = [&](uint64_t) { ended = true; };
        if (!backend.initialize(gl, &presenter, {}, options))
            return state.SkipWithError("backend");
        untimedOptions(backend.mpvHandle());
        const auto begin = std::chrono::steady_clock::now();
        if (!backend.openFile(std::filesystem::path(clip).wstring(), false))
            return state.SkipWithError("open");
        uint64_t presented = 0;
        VideoFrame last;
        while (!ended && std::chrono::steady_clock::now() - begin < 60s) {
            VideoFrame frame, compare;
            if (backend.pickFrame(60.0, frame, compare) && !(frame == last)) {
                if (state.range(0)) {
                    presenter.draw(frame.texture, compare.texture, target.fbo, 1280, 720, 0, 0,
                                   1.0f);
                    glFlush();
                }
                last = frame;
                ++presented;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        glFinish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double fps = static_cast<double>(backend.publishedFrames()) / seconds;
        (state.range(0) ? g_ringFps : g_ringOnlyFps) = fps;
        state.counters["fps"] = fps;
        state.counters["presented"] = static_cast<double>(presented);
        backend.shutdown();
    }
}

// libmpv's own render, untimed, into one framebuffer. range(0): 0 the 720p clip into a
// 1280x720 8-bit target (a window); 1 a 1080p clip into a 1920x1080 half-float target (a
// ring slot); 2 the same clip into the 1280x720 8-bit target (what mpv draws in its window);
// 3 as 1 into an 8-bit slot; 4 a 2160p clip into a 3840x2160 half-float slot (the ring of
// its size), 5 the same clip into a 1280x720 half-float slot (a ring of the window's size),
// 6 as 5 with bilinear scalers (libmpv's one-pass path, as mpv's defaults draw).
// draw_ms (not for 0): the render call and its glFinish, a frame.
void BM_MpvOwnRender(benchmark::State& state) {
    platform::GlContext* gl = benchGl();
    const int64_t kind = state.range(0);
    const bool uhd = kind >= 4 && kind <= 6;
    const std::string clip = kind == 0 ? clip720p()
                             : uhd     ? benchClip(3840, 2160, 30, 2)
                                       : benchClip(1920, 1080, 30, 6);
    if (!gl || clip.empty())
        return state.SkipWithError("no GL context or clip");
    const bool ring = kind == 1 || kind >= 3;
    const GLenum format = kind == 0 || kind == 2 || kind == 3 ? GL_RGBA8 : GL_RGBA16F;
    const int targetW = kind == 4 ? 3840 : kind == 1 || kind == 3 ? 1920 : 1280;
    const int targetH = targetW * 9 / 16;
    test_support::GlTarget target(targetW, targetH, format);
    for (auto _ : state) {
        mpv_handle* mpv = mpv_create();
        mpv_set_option_string(mpv, "vo", "libmpv");
        mpv_set_option_string(mpv, "ao", "null");
        mpv_set_option_string(mpv, "hwdec", "auto-safe");
        mpv_set_option_string(mpv, "terminal", "no");
        // The backend's picture options, so that only the pipeline differs: its scalers
        // for a ring of the stream's size, and the chroma scaler of this renderer (bilinear
        // on software GL).
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const bool softwareGl =
            renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
        const MpvBackend::Scalers scalers =
            kind == 6 ? MpvBackend::Scalers{"bilinear", "bilinear"}
            : ring && targetW == (uhd ? 3840 : 1920)
                ? MpvBackend::scalersFor(softwareGl, targetW, targetH)
                : MpvBackend::Scalers{"spline36", "mitchell"};
        mpv_set_option_string(mpv, "scale", scalers.scale);
        mpv_set_option_string(mpv, "cscale", softwareGl ? "bilinear" : "spline36");
        mpv_set_option_string(mpv, "dscale", scalers.dscale);
        mpv_set_option_string(mpv, "hdr-compute-peak", "yes");
        mpv_set_option_string(mpv, "tone-mapping", "spline");
        mpv_initialize(mpv);
        untimedOptions(mpv);
        mpv_opengl_init_params init{
            [](void* ctx, const char* name) {
                return static_cast<platform::GlContext*>(ctx)->procAddress(name);
            },
            gl};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context* render = nullptr;
        if (mpv_render_context_create(&render, mpv, params) < 0) {
            mpv_terminate_destroy(mpv);
            return state.SkipWithError("render context");
        }
        static std::mutex mutex;
        static std::condition_variable cv;
        static std::atomic<bool> update{false};
        mpv_render_context_set_update_callback(
            render,
            [](void*) {
                update = true;
                cv.notify_one();
            },
            nullptr);
        const std::string path = clip;
        const char* load[] = {"loadfile", path.c_str(), "replace", nullptr};
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = processCpuSeconds();
        mpv_command(mpv, load);
        uint64_t frames = 0;
        double drawSeconds = 0;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() - begin < 60s) {
            {
                std::unique_lock lock(mutex);
                cv.wait_for(lock, 16ms, [] { return update.load(); });
            }
            update = false;
            while (mpv_event* e = mpv_wait_event(mpv, 0)) {
                if (e->event_id == MPV_EVENT_NONE)
                    break;
                if (e->event_id == MPV_EVENT_END_FILE)
                    ended = true;
            }
            if (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME) {
                mpv_opengl_fbo fbo{static_cast<int>(target.fbo), targetW, targetH,
                                   static_cast<int>(format)};
                int block = 0;
                mpv_render_param rp[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
                const auto drawBegin = std::chrono::steady_clock::now();
                mpv_render_context_render(render, rp);
                // The 720p figure is the ratio's reference, drawn as a player would.
                if (kind == 0)
                    glFlush();
                else
                    glFinish();
                drawSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - drawBegin)
                        .count();
                mpv_render_context_report_swap(render);
                ++frames;
            }
        }
        glFinish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double fps = static_cast<double>(frames) / seconds;
        if (kind == 0)
            g_ownFps = fps;
        state.counters["fps"] = fps;
        // Decoding and drawing together, every thread's CPU a frame.
        state.counters["draw_ms"] = frames ? drawSeconds * 1e3 / static_cast<double>(frames) : 0.0;
        state.counters["cpu_ms_per_frame"] =
            frames ? (processCpuSeconds() - cpuBegin) * 1e3 / static_cast<double>(frames) : 0.0;
        mpv_render_context_free(render);
        mpv_terminate_destroy(mpv);
    }
}

void BM_RingToOwnRatio(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(g_ringFps);
    state.counters["percent"] = g_ownFps > 0 ? 100.0 * g_ringFps / g_ownFps : 0.0;
    state.counters["ringOnlyPercent"] = g_ownFps > 0 ? 100.0 * g_ringOnlyFps / g_ownFps : 0.0;
}

// One full-screen triangle, uv from (0, 0) top-left to (1, 1) bottom-right.
const char kCopyVertexSource[] = R"GLSL(#version 330 core
out vec2 uv;
void main() {
    int v = gl_VertexID;
    vec2 grid = vec2(float((v * 2) & 2), float(v & 2));
    gl_Position = vec4(2.0 * grid.x - 1.0, 1.0 - 2.0 * grid.y, 0.0, 1.0);
    uv = grid;
}
)GLSL";

// A one-tap copy of the same size: the floor any full-window pass pays on this GL.
unsigned copyProgram() {
    static unsigned program = [] {
        const char* fs = R"GLSL(#version 330 core
uniform sampler2D texFrame;
in vec2 uv;
out vec4 fragColor;
void main() { fragColor = vec4(textureLod(texFrame, uv, 0.0).rgb, 1.0); }
)GLSL";
        std::string error;
        return platform::compileGlProgram(kCopyVertexSource, fs, &error);
    }();
    return program;
}

unsigned edgeClampedSampler(GLint filter) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return s;
}

unsigned linearSampler() {
    static unsigned sampler = edgeClampedSampler(GL_LINEAR);
    return sampler;
}

unsigned nearestSampler() {
    static unsigned sampler = edgeClampedSampler(GL_NEAREST);
    return sampler;
}

// The centre pixel of `fbo` holds the source's clear colour (0.4, 0.5, 0.6).
bool readsSourceColour(unsigned fbo, int width, int height) {
    unsigned char px[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const int want[3] = {102, 128, 153};
    for (int c = 0; c < 3; ++c)
        if (std::abs(px[c] - want[c]) > 1)
            return false;
    return true;
}

// CPU-seconds the whole machine has spent busy (not idle, not waiting on I/O) since boot.
double machineBusySeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (!stat)
        return 0;
    return (user + nice + system + irq + softirq + steal) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The benchmark's loop over finished passes, with the CPU time of every thread per pass
// (llvmpipe rasterises on its own), steadier than wall time on a shared machine.
// others_busy: cores the rest of the machine kept busy meanwhile, which the figure
// competes with.
template <typename Pass>
void timePasses(benchmark::State& state, Pass& pass) {
    const double cpuBefore = processCpuSeconds();
    const double busyBefore = machineBusySeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pass();
        glFinish();
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    if (wall > 0)
        state.counters["others_busy"] =
            std::max(0.0, (machineBusySeconds() - busyBefore - cpu) / wall);
}

// One full-target triangle of `program` reading `texture` through the presenter's own
// filter: the texture's default mipmapped filter would leave it incomplete, and the pass
// would read GL's constant stand-in instead of the ring.
void drawFullTarget(unsigned program, unsigned vao, unsigned texture, unsigned fbo, int width,
                    int height, unsigned sampler = linearSampler()) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, sampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// state.range(0): width (1280 or 1920, 16:9). range(1): 0 copy; 1 enhancements off, one
// to one; 2 off, scaled from 0.75 of the size; 3 all on, one to one; 4 all on, scaled;
// 5 all on, scaled down from 1.5 of the size (a 1080p frame in a 720p window); 6 all on,
// a 2.39:1 picture of 0.75 of the width between bars above and below; 7 a full-window
// clear alone (what the frame loop paid under every picture before the presenter covered
// its bars);
// range(2): 1 the full shader (every switch compiled in, uniform branches: the pass as it
// was), 0 the variant chosen for the uniforms, 2 + v the variant v (its cost alone).
void BM_PresenterPass(benchmark::State& state) {
    if (!benchGl())
        return state.SkipWithError("no GL context");
    Presenter presenter;
    if (!presenter.init())
        return state.SkipWithError("presenter");
    // range(3): bit 0 gathers the sharpen's texels (0 reads them one by one, the default);
    // bits 1-2 the frame's format: 0 half floats, 1 8-bit (as the ring holds a
    // standard-range stream on software GL), 2 packed 11/11/10-bit floats, 3 10-bit;
    // bit 3 keeps the one-to-one sharpen's nine reads per pixel (no texels shared in quads).
    const bool gather = (state.range(3) & 1) != 0;
    const bool nineReads = (state.range(3) & 8) != 0;
    presenter.allowQuadSharing(!nineReads);
    static const GLenum kFrameFormats[] = {GL_RGBA16F, GL_RGBA8, GL_R11F_G11F_B10F, GL_RGB10_A2};
    static const char* const kFrameLabels[] = {"", " 8-bit frame", " 11/11/10-bit float frame",
                                               " 10-bit frame"};
    const int frameFormat = static_cast<int>((state.range(3) >> 1) & 3);
    presenter.allowGather(gather);
    const int width = static_cast<int>(state.range(0));
    const int height = width * 9 / 16;
    const int mode = static_cast<int>(state.range(1));
    const bool scaled = mode == 2 || mode == 4;
    int sourceW = scaled ? width * 3 / 4 : width, sourceH = scaled ? height * 3 / 4 : height;
    if (mode == 5) {
        sourceW = width * 3 / 2;
        sourceH = height * 3 / 2;
    } else if (mode == 6) {
        sourceW = width * 3 / 4;
        sourceH = sourceW * 100 / 239;
    }
    Fbo source(sourceW, sourceH, kFrameFormats[frameFormat]);
    WindowTarget target(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, source.fbo);
    glClearColor(0.4f, 0.5f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    PresentUniforms u;
    u.viewportSize[0] = static_cast<float>(width);
    u.viewportSize[1] = static_cast<float>(height);
    u.videoDisplaySize[0] = u.sourceTexSize[0] = static_cast<float>(sourceW);
    u.videoDisplaySize[1] = u.sourceTexSize[1] = static_cast<float>(sourceH);
    if (mode >= 3) {
        u.enhancementActive = 1;
        u.sharpenStrength = 0.55f;
        u.contrastStrength = 0.45f;
        u.vibranceStrength = 0.65f;
        u.brightnessBoost = 0.3f;
    }
    const int64_t variant = state.range(2);
    presenter.forceVariant(variant == 1   ? static_cast<int>(kVariantFull)
                           : variant >= 2 ? static_cast<int>(variant - 2)
                                          : -1);
    auto pass = [&] {
        if (mode == 7) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
            glViewport(0, 0, width, height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            return;
        }
        if (mode != 0) {
            presenter.drawWithUniforms(source.tex, source.tex, target.fbo, u);
            return;
        }
        static unsigned vao = 0;
        if (!vao)
            glGenVertexArrays(1, &vao);
        drawFullTarget(copyProgram(), vao, source.tex, target.fbo, width, height);
    };
    pass();  // warm-up (and the variant's compile)
    glFinish();
    if (mode == 0 && !readsSourceColour(target.fbo, width, height))
        return state.SkipWithError("the copy did not read the source");
    timePasses(state, pass);
    static const char* const kModes[] = {"copy",           "off 1:1",       "off scaled",
                                         "all on 1:1",     "all on scaled", "all on down",
                                         "all on in bars", "clear"};
    const unsigned drawn = variant == 1   ? kVariantFull
                           : variant >= 2 ? static_cast<unsigned>(variant - 2)
                                          : presenterVariant(u);
    const bool shared =
        mode != 0 && mode != 7 && presenter.quadSharing() && variantSharesQuads(drawn);
    state.SetLabel(std::string(kModes[mode]) + (gather ? " gathered" : "") +
                   kFrameLabels[frameFormat] + (shared ? " quads shared" : "") +
                   (variant == 1   ? " full shader"
                    : variant >= 2 ? " variant " + std::to_string(variant - 2)
                                   : " variant"));
}

// What one read of the ring costs on this GL, against the copy's single filtered tap: a
// pass over 1280x720 from a 960x540 half-float frame doing `count` reads of one kind,
// each at its own offset. state.range(0): 0 filtered textureLod, 1 texelFetch, 2
// textureGather of one channel, 3 textureGather of r, g and b at one place, 4 the
// texelFetch's texel through a nearest sampler at its centre (the presenter's reads).
void BM_RingRead(benchmark::State& state) {
    if (!benchGl())
        return state.SkipWithError("no GL context");
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    static const char* const kReads[] = {
        "sum += textureLod(texFrame, uv + float(i) * step, 0.0).rgb;",
        "sum += texelFetch(texFrame, clamp(at + ivec2(i, i & 1), ivec2(0), last), 0).rgb;",
        "sum.r += dot(textureGather(texFrame, uv + float(i) * step, 0), vec4(0.25));",
        "vec2 q = uv + float(i) * step; sum += vec3(dot(textureGather(texFrame, q, 0), "
        "vec4(0.25)), dot(textureGather(texFrame, q, 1), vec4(0.25)), "
        "dot(textureGather(texFrame, q, 2), vec4(0.25)));",
        "sum += textureLod(texFrame, (vec2(at + ivec2(i, i & 1)) + 0.5) / size, 0.0).rgb;"};
    const std::string fs = std::string(
                               "#version 400 core\n"
                               "uniform sampler2D texFrame;\n"
                               "in vec2 uv;\n"
                               "out vec4 fragColor;\n"
                               "void main() {\n"
                               "    vec2 size = vec2(textureSize(texFrame, 0));\n"
                               "    vec2 step = vec2(1.0, 0.5) / size;\n"
                               "    ivec2 last = textureSize(texFrame, 0) - 1;\n"
                               "    ivec2 at = ivec2(uv * size);\n"
                               "    vec3 sum = vec3(0.0);\n"
                               "    for (int i = 0; i < ") +
                           std::to_string(count) + "; ++i) { " + kReads[kind] +
                           " }\n"
                           "    fragColor = vec4(sum / " +
                           std::to_string(count) +
                           ".0, 1.0);\n"
                           "}\n";
    std::string error;
    const unsigned program = platform::compileGlProgram(kCopyVertexSource, fs.c_str(), &error);
    if (!program)
        return state.SkipWithError(error.c_str());
    Fbo source(960, 540);
    WindowTarget target(1280, 720);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    const unsigned sampler = kind == 4 ? nearestSampler() : linearSampler();
    auto pass = [&] { drawFullTarget(program, vao, source.tex, target.fbo, 1280, 720, sampler); };
    pass();
    glFinish();
    timePasses(state, pass);
    static const char* const kLabels[] = {"filtered", "texelFetch", "gather 1 channel",
                                          "gather rgb", "nearest sampler"};
    state.SetLabel(kLabels[kind]);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

// Real-time play of a 20 s clip as the window plays it on a GL that cannot thread: the
// frame loop renders libmpv's frame into the ring, picks, presents it (Balanced-like
// enhancements, scaled into a 1280x720 target), then paces to a 60 Hz refresh and reports
// the swap. range(0): 720 (1280x720, 24 fps) or 1080 (1920x1080, 30 fps).
// wallOverDuration: wall time from open to the end over the clip's length (1.00 = real
// time); shown: distinct frames presented; dropped: libmpv's and the ring's drops.
void BM_RealTimePlay(benchmark::State& state) {
    platform::GlContext* gl = benchGl();
    const bool hd = state.range(0) == 1080;
    const int fps = hd ? 30 : 24;
    const std::string clip = hd ? benchClip(1920, 1080, 30, 20) : benchClip(1280, 720, 24, 20);
    if (!gl || clip.empty())
        return state.SkipWithError("no GL context or clip");
    Presenter presenter;
    if (!presenter.init())
        return state.SkipWithError("presenter");
    WindowTarget target(1280, 720);
    constexpr double kRefreshHz = 60.0;
    for (auto _ : state) {
        MpvBackend backend;
        BackendOptions options;
        options.audioOutput = "null";
        options.logFile = std::string(PLAYER_BENCH_CLIPS) + "/mpv_bench.log";
        options.displayHz = kRefreshHz;
        options.renderOnFrameLoop = true;
        std::atomic<bool> ended{false};
        backend.onEndOfFile = [&](uint64_t) { ended = true; };
        if (!backend.initialize(gl, &presenter, {}, options))
            return state.SkipWithError("backend");
        const auto begin = std::chrono::steady_clock::now();
        if (!backend.openFile(std::filesystem::path(clip).wstring(), false))
            return state.SkipWithError("open");
        uint64_t shown = 0, passes = 0;
        VideoFrame last;
        auto deadline = std::chrono::steady_clock::now();
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / kRefreshHz));
        while (!ended && std::chrono::steady_clock::now() - begin < 120s) {
            backend.renderFromFrameLoop();
            VideoFrame frame, compare;
            if (backend.pickFrame(kRefreshHz, frame, compare) && !(frame == last)) {
                PresentUniforms u;
                u.viewportSize[0] = 1280;
                u.viewportSize[1] = 720;
                u.videoDisplaySize[0] = u.sourceTexSize[0] = static_cast<float>(frame.width);
                u.videoDisplaySize[1] = u.sourceTexSize[1] = static_cast<float>(frame.height);
                u.enhancementActive = 1;
                u.sharpenStrength = 0.55f;
                u.contrastStrength = 0.45f;
                u.vibranceStrength = 0.65f;
                presenter.drawWithUniforms(frame.texture, compare.texture, target.fbo, u);
                last = frame;
                ++shown;
            }
            glFinish();  // the swap's wait for the picture
            // Paced as the window's swap is where it returns at once: to the next deadline,
            // counted from now when more than a period late.
            deadline += period;
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline + period)
                deadline = now;
            std::this_thread::sleep_until(deadline);
            backend.frameSwapped(true);
            ++passes;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["wallOverDuration"] = seconds / 20.0;
        state.counters["shown"] = static_cast<double>(shown);
        state.counters["dropped"] = static_cast<double>(backend.droppedFrames());
        state.counters["sourceFrames"] = 20.0 * fps;
        state.counters["loopHz"] = static_cast<double>(passes) / seconds;
        state.counters["displaySyncLeaves"] = backend.displaySyncLeaves();
        backend.shutdown();
    }
}

// PLAYER_BENCH_PASSES=n runs the passes n times exactly: two counts under callgrind give
// one pass's instructions without the shader's compile.
void fixedPasses(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("PLAYER_BENCH_PASSES"))
        b->Iterations(std::max(1, std::atoi(n)));
}

}  // namespace

BENCHMARK(BM_RealTimePlay)
    ->Arg(720)
    ->Arg(1080)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BackendUntimed)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MpvOwnRender)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RingToOwnRatio)->Iterations(1);
BENCHMARK(BM_PresenterPass)
    ->ArgsProduct({{1280, 1920}, {0, 7}, {0}, {1}})
    ->ArgsProduct({{1280, 1920}, {1, 2, 3, 4, 5, 6}, {1, 0}, {0}})
    // Each stage's share in the scaled all-on pass at 1280x720.
    ->ArgsProduct({{1280}, {4}, {2 + 1, 2 + 3, 2 + 7, 2 + 11, 2 + 19, 2 + 35, 2 + 63}, {0, 1}})
    // The sharpen's texels gathered against fetched one by one, all on.
    ->ArgsProduct({{1280, 1920}, {3, 4, 5}, {0}, {1}})
    // The default variant reading frames of the other formats instead of half floats.
    ->ArgsProduct({{1280, 1920}, {0, 1, 3, 4, 5}, {0}, {2, 4, 6}})
    // One to one with the sharpen's nine reads per pixel, beside the texels shared in quads.
    ->ArgsProduct({{1280, 1920}, {3}, {0}, {8}})
    ->Apply(fixedPasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RingRead)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4, 16}})
    ->Apply(fixedPasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
