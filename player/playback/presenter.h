#pragma once
// Draws one video frame into a framebuffer with the presentation shader: letterboxing,
// Catmull-Rom scaling, clarity and colour processing, the compare split, zoom and pan,
// and linear scRGB output on RGBA16F targets (the window's 8-bit buffer takes the values
// as they are). Runs on the window's GL context only.
// The picture is drawn upright in GL's convention: its top row at the top of the viewport.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "playback/present_uniforms.h"
#include "playback/presenter_shader.h"

class Presenter {
public:
    Presenter();
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Compiles the shader and makes its objects on the current context. False on any
    // failure; whatever was made is freed by the destructor (on the same context).
    [[nodiscard]] bool init();

    // Draws `frame` (a 2D texture whose row 0 is the picture's top) over the viewport of
    // `targetFbo` (0 = the window's default framebuffer). `reference` is the unprocessed
    // left half of the compare view; 0 uses `frame`. The display size gives the aspect
    // (<= 0: the frame's size). Reads the picture settings now. Writes every pixel of the
    // viewport (the bars black) and returns true; false when it drew nothing.
    bool draw(unsigned frame, unsigned reference, unsigned targetFbo, int viewportWidth,
              int viewportHeight, int displayWidth, int displayHeight, float edrHeadroom);
    // The same pass with the uniforms given as they are (tests and benchmarks).
    void drawWithUniforms(unsigned frame, unsigned reference, unsigned targetFbo,
                          const PresentUniforms& uniforms);
    // The surface kind of `fbo`'s first colour buffer (or of the default back buffer).
    PresentTargetKind targetKind(unsigned fbo) const;
    // Measures `fbo`'s kind once, so that draws into it ask the driver nothing; call it
    // again whenever that framebuffer is made anew.
    void rememberTarget(unsigned fbo);
    void forgetTarget();

    // Clamped to 1..4, then the pan is limited.
    void setZoom(float zoom);
    // Pan limit for the zoom: none at 1, else +-(0.5 - 0.5 / zoom) per axis.
    void clampPan();
    // Moves the picture by (dx, dy) picture widths/heights, then limits the pan.
    void addPan(float dx, float dy);
    void resetView();  // zoom 1, pan (0, 0)
    float zoom() const { return m_zoom; }
    float panX() const { return m_pan[0]; }
    float panY() const { return m_pan[1]; }
    bool compareMode() const { return m_compareMode; }
    void setCompareMode(bool on) { m_compareMode = on; }
    // True when the last draw's viewport was wider or taller than its frame.
    bool upscaled() const { return m_upscaled; }

    // Renders `source` into an 8-bit picture of outWidth x outHeight and writes it as a
    // JPEG (quality 0.92) to `path`, which must not exist yet (never overwritten).
    // A screen source (the window's 8-bit back buffer copied, rows bottom first) is only
    // cut and scaled; any other source (a frame texture, row 0 = top) is processed with the current
    // picture settings, without split view, zoom or pan (restored afterwards). `box`
    // (pixels, rows counted from the picture's top) cuts the source; null = whole.
    struct CaptureBox {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    [[nodiscard]] bool captureToJpeg(unsigned source, bool screenSource, int displayWidth,
                                     int displayHeight, int outWidth, int outHeight,
                                     const std::wstring& path, const CaptureBox* box);

    // Forgets the textures of the last draw (the ring is about to drop them).
    void releaseFrames();
    // The presenter mutex: held around a frame's drawing and around releaseFrames.
    std::recursive_mutex& mutex() { return m_mutex; }
    // The full shader (every switch on); draws use the smallest variant that gives the
    // same pixels (presenterVariant).
    unsigned program() const { return m_program; }
    // The program of `variant`, compiled on first use; 0 when it cannot be made.
    unsigned programFor(unsigned variant);
    // Benchmarks: draw with `variant` whatever the uniforms (its stages run as if on); -1 =
    // the smallest variant.
    void forceVariant(int variant) { m_forcedVariant = variant; }
    // Tests and benchmarks: true reads the sharpen's texels with textureGather where the
    // context has it. Off by default: software GL runs fewer instructions gathering, but
    // loads every texel once per channel and draws the 1080p pass slower than with one
    // nearest-sampled read per texel.
    void allowGather(bool allowed);
    // Tests and benchmarks: false keeps the one-to-one sharpen's nine reads per pixel where
    // the context could trade texels within 2 x 2 quads (on by default).
    void allowQuadSharing(bool allowed);
    // True when one-to-one sharpened draws trade texels within quads.
    bool quadSharing() const;

private:
    // Size of a 2D texture's level 0; false when it has no storage.
    static bool textureSize(unsigned texture, int& width, int& height);
    // Deletes the programs of the variants `affected` picks, to be made again when drawn.
    void dropPrograms(bool (*affected)(unsigned variant));
    // How the sharpen reads its texels; logged when it first differs for its kind of frame.
    enum class SharpenReads : uint8_t { Unknown, PerTexel, Gathered, SharedInQuads };
    void noteSharpenReads(unsigned variant, SharpenReads reads);

    std::recursive_mutex m_mutex;
    // --- guarded by m_mutex
    bool m_targetKnown = false;
    unsigned m_knownTarget = 0;
    PresentTargetKind m_knownTargetKind = PresentTargetKind::Unorm8;
    unsigned m_program = 0;
    std::array<unsigned, kVariantCount> m_programs{};
    std::array<bool, kVariantCount> m_variantFailed{};
    int m_forcedVariant = -1;
    bool m_gatherAllowed = false;
    bool m_gatherFailed = false;
    bool m_quadSharingAllowed = true;
    bool m_quadSharingAvailable = false;  // the context has fine derivatives
    SharpenReads m_loggedReads[2] = {};   // one to one, scaled
    unsigned m_vertexArray = 0;
    unsigned m_uniformBuffer = 0;
    unsigned m_sampler = 0;       // bilinear, for the filtered taps
    unsigned m_pointSampler = 0;  // nearest, for single texels
    unsigned m_frameTexture = 0;
    unsigned m_referenceTexture = 0;
    bool m_compareMode = false;
    bool m_upscaled = false;
    float m_zoom = 1.0f;
    float m_pan[2] = {0.0f, 0.0f};
};
