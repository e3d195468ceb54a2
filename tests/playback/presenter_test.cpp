// The presentation shader against a CPU reference of the same formulas, stage by stage,
// on a real GL context; the uniform block's layout as the GL compiler sees it.

#include "playback/presenter.h"
#include "playback/presenter_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/folders.h"
#include "gl_test_env.h"
#include "platform/gl.h"
#include "platform/gl_program.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gl_target.h"

namespace {

// An RGB triple for the CPU reference. The operators below work channel by channel, as GLSL's vec3
// arithmetic does.
struct V3 {
    float r, g, b;
};
V3 operator+(V3 a, V3 b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
V3 operator-(V3 a, V3 b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
V3 operator*(V3 a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
V3 operator/(V3 a, float s) {
    return {a.r / s, a.g / s, a.b / s};
}
V3 vmax(V3 a, V3 b) {
    return {std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b)};
}
V3 vmin(V3 a, V3 b) {
    return {std::min(a.r, b.r), std::min(a.g, b.g), std::min(a.b, b.b)};
}
V3 splat(float v) {
    return {v, v, v};
}
// Applies f to each channel separately, for the per-channel curves of the stages.
template <class F>
V3 each(V3 a, F f) {
    return {f(a.r), f(a.g), f(a.b)};
}
// Rec. 709 luma weights, used by both the sharpen and the vibrance.
float luma(V3 c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
// Matches GLSL smoothstep; for example smoothstep(0, 1, 0.5) gives t = 0.5 and 0.25 * 2 = 0.5. The
// edges must differ, since equal edges would divide by zero.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float saturate(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// A CPU copy of a frame, with w*h pixels in row-major order.
struct Image {
    int w, h;
    std::vector<V3> px;  // row 0 = top
    V3 at(int x, int y) const {
        // Clamping the coordinates reproduces clamp-to-edge, so taps beyond the border repeat the
        // outermost texel.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[static_cast<size_t>(y * w + x)];
    }
    // GL's bilinear filter with clamp-to-edge.
    V3 sample(float u, float v) const {
        // Texel centres sit at half-integers. For w = 16 and u = 0.5: x = 7.5, x0 = 7 and fx =
        // 0.5, so texels 7 and 8 are mixed equally.
        const float x = u * w - 0.5f, y = v * h - 0.5f;
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        const V3 top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
        const V3 bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

// Catmull-Rom bicubic reconstruction built from five bilinear taps at normalised coordinates.
// Along each axis the two middle weights are merged into one bilinear fetch placed between texels
// t1 and t1+1. The four corner taps are left out. At a texel centre q = 7.5: t1 = 7.5 and f = 0,
// giving w0 = w3 = w2 = 0 and w1 = 1. The centre tap then returns that texel exactly.
V3 catmullRom(const Image& t, float px, float py) {
    const float size[2] = {static_cast<float>(t.w), static_cast<float>(t.h)};
    float c0[2], c3[2], c12[2], w0[2], w12[2], w3[2];
    const float p[2] = {px, py};
    for (int a = 0; a < 2; ++a) {
        const float q = p[a] * size[a];
        // t1 is the centre of the texel at or left of q, so f is always in [0, 1).
        const float t1 = std::floor(q - 0.5f) + 0.5f;
        const float f = q - t1, f2 = f * f, f3 = f2 * f;
        w0[a] = f2 - 0.5f * (f3 + f);
        const float w1 = 1.5f * f3 - 2.5f * f2 + 1.0f;
        w3[a] = 0.5f * (f3 - f2);
        const float w2 = 1.0f - w0[a] - w1 - w3[a];
        w12[a] = w1 + w2;
        c0[a] = (t1 - 1.0f) / size[a];
        c3[a] = (t1 + 2.0f) / size[a];
        // The floor of 1e-5 keeps the offset finite should w12 come near zero.
        c12[a] = (t1 + w2 / std::max(w12[a], 1e-5f)) / size[a];
    }
    const float wa = w12[0] * w0[1], wb = w0[0] * w12[1], wc = w12[0] * w12[1], wd = w3[0] * w12[1],
                we = w12[0] * w3[1];
    const V3 sum = t.sample(c12[0], c0[1]) * wa + t.sample(c0[0], c12[1]) * wb +
                   t.sample(c12[0], c12[1]) * wc + t.sample(c3[0], c12[1]) * wd +
                   t.sample(c12[0], c3[1]) * we;
    // Divides by the sum of the weights actually used, because the corner taps left out make the
    // weights not add up to 1. Clamping at 0 removes the undershoot the negative outer lobes can
    // cause beside dark texels.
    return vmax(splat(0), sum / std::max(wa + wb + wc + wd + we, 1e-5f));
}

// Hue and saturation come out in [0, 1]. e keeps grey (d = 0) from dividing by zero, giving hue 0
// and saturation 0. When channels tie for the maximum, red is tested first, then green.
V3 rgb2hsv(V3 c) {
    const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const float d = mx - mn, e = 1e-10f;
    float h;
    if (mx == c.r)
        h = (c.g - c.b) / (6 * d + e);
    else if (mx == c.g)
        h = 1.0f / 3.0f + (c.b - c.r) / (6 * d + e);
    else
        h = 2.0f / 3.0f + (c.r - c.g) / (6 * d + e);
    // A negative hue from the red branch wraps by adding 1, so magenta-side reds land near 1
    // rather than below 0.
    return {std::fabs(h < 0 ? h + 1.0f : h), d / (mx + e), mx};
}

// The reference pipeline in the shader's order: Catmull-Rom, then sharpen, contrast, vibrance and
// brightness. It stops right after the Catmull-Rom tap when enhancementActive is 0. A stage whose
// strength is 0.01 or less is skipped entirely.
V3 applyCASAndColor(const Image& t, float px, float py, const PresentUniforms& u) {
    // One texel step in normalised units; the maximum with 1 keeps a zero size from dividing by
    // zero.
    const float tx = 1.0f / std::max(u.sourceTexSize[0], 1.0f);
    const float ty = 1.0f / std::max(u.sourceTexSize[1], 1.0f);
    V3 c = catmullRom(t, px, py);
    if (u.enhancementActive == 0)
        return c;
    if (u.sharpenStrength > 0.01f) {
        // The eight neighbours are read bilinearly, one texel away around the reconstructed
        // centre, not with Catmull-Rom.
        const V3 n = t.sample(px, py - ty), s = t.sample(px, py + ty), w = t.sample(px - tx, py),
                 e = t.sample(px + tx, py), nw = t.sample(px - tx, py - ty),
                 ne = t.sample(px + tx, py - ty), sw = t.sample(px - tx, py + ty),
                 se = t.sample(px + tx, py + ty);
        const float lc = luma(c), ln = luma(n), ls = luma(s), lw = luma(w), le = luma(e);
        const float minCross = std::min({lc, ln, ls, lw, le}),
                    maxCross = std::max({lc, ln, ls, lw, le});
        const float minDiag = std::min({luma(nw), luma(ne), luma(sw), luma(se)});
        const float maxDiag = std::max({luma(nw), luma(ne), luma(sw), luma(se)});
        // Each bound averages the cross's extreme with the extreme over all nine samples, which
        // softens the range the diagonals alone can widen.
        const float lo = 0.5f * (minCross + std::min(minCross, minDiag));
        const float hi = 0.5f * (maxCross + std::max(maxCross, maxDiag));
        const float k = hi - lo;
        // The gate is 0 for a local range k below 0.028 and reaches 1 at 0.088. It stays at 1 up
        // to 0.46 and falls back to 0 at 0.84, so flat areas and the hardest edges are not
        // sharpened.
        const float gate = smoothstep(0.028f, 0.088f, k) * (1 - smoothstep(0.46f, 0.84f, k));
        // Cross neighbours count twice and diagonals once: 4 * 2 + 4 = 12.
        const float avg =
            (2 * (ln + ls + lw + le) + (luma(nw) + luma(ne) + luma(sw) + luma(se))) / 12;
        const float detail =
            std::clamp((lc - avg) * gate * u.sharpenStrength * 1.40f, -0.095f, 0.095f);
        const V3 mn = vmin(c, vmin(vmin(n, s), vmin(w, e)));
        const V3 mx = vmax(c, vmax(vmax(n, s), vmax(w, e)));
        c = vmax(c + splat(detail), splat(0));
        // The sharpened colour is kept within the cross's minimum and maximum, widened by 0.022
        // either way and never below 0, which limits haloes.
        c = vmin(vmax(c, vmax(mn - splat(0.022f), splat(0))), mx + splat(0.022f));
    }
    V3 col = vmax(c, splat(0));
    if (u.contrastStrength > 0.01f) {
        // For k = 0.7, toe = 0.0196: the toe is subtracted from the colour, which is then divided
        // by 1 - 0.65 * 0.0196 = 0.98726, pulling the black point down.
        const float k = std::clamp(u.contrastStrength, 0.0f, 1.2f), toe = 0.028f * k;
        col = vmax(col - splat(toe), splat(0)) / std::max(1 - 0.65f * toe, 0.001f);
        // Each channel moves toward the smoothstep curve of its clamped value by 0.42 * k. Values
        // outside [0, 1] keep their own offset from that curve.
        col = each(col, [&](float x) {
            const float s = saturate(x);
            return x + (s * s * (3 - 2 * s) - x) * 0.42f * k;
        });
    }
    if (u.vibranceStrength > 0.01f) {
        const float v = std::clamp(u.vibranceStrength, 0.0f, 1.5f);
        // Hue and saturation come from a copy clamped to [0, 1]; the boost itself is applied to
        // the unclamped colour.
        const V3 hsv = rgb2hsv(each(col, saturate));
        const float hue = hsv.r * 360;
        // skin is 1 for hues from 16 to 36 degrees and 0 from 54 degrees up. The hue is not
        // wrapped, so hues near 360 sit far from 26 and get skin 0.
        const float skin = 1 - smoothstep(10, 28, std::fabs(hue - 26));
        // The weight goes from 1.15 away from skin tones to 0.28 on them.
        const float weight = 1.15f + (0.28f - 1.15f) * skin;
        // The boost shrinks with saturation squared: grey gets the whole v * 0.72 * weight, and
        // fully saturated colours get none.
        const float boost = (1 - hsv.g * hsv.g) * v * 0.72f * weight;
        const float l = luma(col);
        col = vmax(splat(0), splat(l) + (col - splat(l)) * (1 + boost));
        // Bright skin tones with luma above 0.25 also get a small rise in blue and red, scaled by
        // skin, v and luma.
        if (skin > 0.2f && l > 0.25f) {
            col.b += skin * v * 0.018f * l;
            col.r += skin * v * 0.008f * l;
        }
    }
    if (u.brightnessBoost > 0.01f) {
        const float b = std::clamp(u.brightnessBoost, 0.0f, 1.2f);
        col = each(col, [&](float x) {
            // The exponent 1 - 0.22b cannot go below 0.68; at b = 0.8 it is 0.824, which lifts the
            // mid-tones.
            return std::pow(std::max(x, 0.0f), std::max(1 - 0.22f * b, 0.68f));
        });
        // m is a highlight mask, rising from 0 at luma 0.55 to 1 at 0.98.
        const float m = smoothstep(0.55f, 0.98f, luma(col));
        if (u.edrHeadroom > 1.05f) {
            // With headroom, highlights are scaled up to the smaller of the headroom and 1 + 1.4b.
            // For b = 0.8 and headroom 2, that is min(2, 2.12) = 2, so the factor is 1 + m.
            col = col * (1 + (std::min(u.edrHeadroom, 1 + 1.4f * b) - 1) * m);
        } else {
            // Without headroom, a gain of 1 + 0.28b, halved in the highlights, is followed by a
            // soft shoulder above 0.88. For example 1.0 becomes 1 / 1.078, about 0.928.
            col = col * (1 + 0.28f * b * (1 - 0.5f * m));
            col = each(col, [](float x) { return x / (1 + 0.65f * std::max(x - 0.88f, 0.0f)); });
        }
    }
    return vmax(col, splat(0));
}

// The sRGB decoding curve is applied to |x| and the sign put back, so values below 0 map
// symmetrically rather than to NaN.
float srgbToLinear(float x) {
    const float a = std::fabs(x);
    const float lin =
        a <= 0.04045f ? a / 12.92f : std::pow(std::max((a + 0.055f) / 1.055f, 0.0f), 2.4f);
    return x < 0 ? -lin : lin;
}

// The pixel at (uv) of the target; `edge` is set when uv lies within a hair of a boundary
// where the output jumps (bars, divider), so a rounding difference may flip it.
V3 referencePixel(const Image& frame, const Image& orig, float ux, float uy,
                  const PresentUniforms& u, bool& edge) {
    // The maxima with 1 keep a zero height from dividing by zero.
    const float vp = u.viewportSize[0] / std::max(u.viewportSize[1], 1.0f);
    const float vid = u.videoDisplaySize[0] / std::max(u.videoDisplaySize[1], 1.0f);
    float sx = 1, sy = 1;
    // A viewport wider than the picture stretches x and a taller one stretches y, which leaves
    // bars. For 40x15 showing 16x12: vp = 2.667, vid = 1.333 and sx = 2. ux from 0 to 1 then maps
    // to px from -0.5 to 1.5, so the picture fills the middle 20 columns with 10-pixel bars on
    // each side.
    if (vp > vid)
        sx = vp / vid;
    else
        sy = vid / vp;
    // A zoom below 1 is treated as 1, so the picture never shrinks below fit.
    const float z = std::max(u.zoomScale, 1.0f);
    // Pan is subtracted after the zoom, in picture units.
    const float px = (ux - 0.5f) * sx / z - u.panOffset[0] + 0.5f;
    const float py = (uy - 0.5f) * sy / z - u.panOffset[1] + 0.5f;
    const float margin = 1e-3f;
    // Pixels within 1e-3 of the picture's border are marked as edges and skipped, since rounding
    // there may put them on either side of a bar.
    edge = std::fabs(px) < margin || std::fabs(px - 1) < margin || std::fabs(py) < margin ||
           std::fabs(py - 1) < margin;
    if (px < 0 || px > 1 || py < 0 || py > 1)
        return splat(0);
    V3 col;
    if (u.compareMode != 0) {
        // d is the pixel distance from the vertical centre line. Within 1.2 pixels the divider
        // colour is drawn; the left half shows the original and the right half the processed
        // frame.
        const float d = std::fabs(ux - 0.5f) * u.viewportSize[0];
        edge = edge || std::fabs(d - 1.2f) < 0.01f;
        if (d < 1.2f)
            col = {1.0f, 0.82f, 0.25f};
        else if (ux < 0.5f)
            col = orig.sample(px, py);
        else
            col = applyCASAndColor(frame, px, py, u);
    } else {
        col = applyCASAndColor(frame, px, py, u);
    }
    if (u.outputLinearScRGB != 0)
        col = each(col, srgbToLinear) * std::max(u.edrHeadroom, 1.0f);
    return col;
}

// Each channel is base + spread * U[0, 1) from a fixed seed, so every run gets the same picture.
// For example base -0.3 and spread 1.6 give values in [-0.3, 1.3).
Image randomImage(int w, int h, unsigned seed, float base, float spread) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    Image img{w, h, {}};
    for (int i = 0; i < w * h; ++i)
        img.px.push_back({base + spread * d(rng), base + spread * d(rng), base + spread * d(rng)});
    return img;
}

unsigned uploadTexture(const Image& img) {
    std::vector<float> data;
    for (const V3& p : img.px)
        data.insert(data.end(), {p.r, p.g, p.b, 1.0f});
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A 32-bit float format holds exactly the floats the CPU reference reads, including values
    // outside [0, 1].
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, img.w, img.h, 0, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Starts grey, so that what the pass leaves untouched shows.
struct Target : test_support::GlTarget {
    // The target is cleared to 0.3 grey, a value that neither a bar nor an untouched pixel would
    // match by chance.
    Target(int width, int height, GLenum format) : GlTarget(width, height, format) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Row 0 = top of the picture.
    std::vector<float> readTopDown() const {
        // glReadPixels returns the bottom row first. The loop reverses the rows so that row 0 is
        // the top, as in Image.
        std::vector<float> raw(static_cast<size_t>(w * h * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, raw.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<float> out(raw.size());
        for (int y = 0; y < h; ++y)
            std::copy_n(raw.begin() + (h - 1 - y) * w * 4, w * 4, out.begin() + y * w * 4);
        return out;
    }
};

// A float target shows the shader's own values; the window's 8-bit target the same
// values clamped and rounded to 8 bits.
struct Surface {
    GLenum format;
    bool eightBit;
    float tolerance;
};
// Float targets allow 2e-3 of drift. The 8-bit target adds half of one 8-bit step for rounding.
constexpr Surface kSurfaces[] = {{GL_RGBA32F, false, 2e-3f}, {GL_RGBA8, true, 0.5f / 255 + 2e-3f}};

// The ways the shader may read the frame's texels; every one draws the same picture.
struct ReadPath {
    const char* name;
    bool gather;      // the sharpen's texels four at a time
    bool shareQuads;  // one to one, texels traded within 2 x 2 quads
};
constexpr ReadPath kReadPaths[] = {
    {"read one by one", false, false},
    {"gathered", true, false},
    {"shared in quads", false, true},
};

// Only asks for a read path. The presenter still decides what it can use; quad sharing depends on
// fine derivatives, as a later test checks.
void useReadPath(Presenter& presenter, const ReadPath& path) {
    presenter.allowGather(path.gather);
    presenter.allowQuadSharing(path.shareQuads);
}

struct DrawCheck {
    float worst = 0;  // largest channel difference from the reference
    int bars = 0;     // pixels the reference leaves black
};

// Draws `frame` with `u` into a new target of the viewport's size and compares every
// pixel away from an edge with the CPU reference.
DrawCheck compareWithReference(const std::vector<float>& got, const Image& frame, const Image& orig,
                               const PresentUniforms& u, const Surface& surface, bool upsideDown);

// `upsideDown` draws with the window origin at the top (glClipControl), as a framebuffer
// stored the other way up runs: the picture lands upside down and the rasteriser pairs
// the rows of its quads the other way round on odd heights.
DrawCheck drawAndCompare(Presenter& presenter, const Image& frame, GLuint frameTex,
                         const Image& orig, GLuint origTex, const PresentUniforms& u,
                         const Surface& surface, bool upsideDown = false) {
    // The viewport sizes are whole numbers held as floats; the cast gives the pixel size of the
    // target.
    const int vw = static_cast<int>(u.viewportSize[0]), vh = static_cast<int>(u.viewportSize[1]);
    Target target(vw, vh, surface.format);
    // Uses GL_ARB_clip_control, which callers check first. The origin is put back afterwards so
    // that later draws use the default.
    if (upsideDown)
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    presenter.drawWithUniforms(frameTex, origTex, target.fbo, u);
    if (upsideDown)
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return compareWithReference(target.readTopDown(), frame, orig, u, surface, upsideDown);
}

DrawCheck compareWithReference(const std::vector<float>& got, const Image& frame, const Image& orig,
                               const PresentUniforms& u, const Surface& surface, bool upsideDown) {
    const int vw = static_cast<int>(u.viewportSize[0]), vh = static_cast<int>(u.viewportSize[1]);
    DrawCheck check;
    for (int y = 0; y < vh; ++y) {
        for (int x = 0; x < vw; ++x) {
            bool edge = false;
            // With the upper-left origin the picture's top lands in GL row 0, which readTopDown
            // moves to the last row. So output row y matches reference row vh - 1 - y.
            const int row = upsideDown ? vh - 1 - y : y;
            // Samples the reference at the pixel's centre, as the rasteriser does.
            V3 want = referencePixel(frame, orig, (x + 0.5f) / vw, (row + 0.5f) / vh, u, edge);
            if (edge)
                continue;
            // A unorm target clamps what it stores, so the reference is clamped to compare like
            // with like.
            if (surface.eightBit)
                want = {std::clamp(want.r, 0.0f, 1.0f), std::clamp(want.g, 0.0f, 1.0f),
                        std::clamp(want.b, 0.0f, 1.0f)};
            const float* g = &got[static_cast<size_t>((y * vw + x) * 4)];
            check.worst = std::max({check.worst, std::fabs(g[0] - want.r), std::fabs(g[1] - want.g),
                                    std::fabs(g[2] - want.b)});
            // Every pixel drawn, bars included, must have alpha exactly 1.
            EXPECT_FLOAT_EQ(g[3], 1.0f);
            // Only bars come out exactly black here, because the frames these tests use are never
            // black where the picture lies.
            if (want.r == 0 && want.g == 0 && want.b == 0)
                ++check.bars;
        }
    }
    return check;
}

class PresenterGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testGlContext())
            GTEST_SKIP() << "no GL context";
        ASSERT_TRUE(presenter.init());
    }
    Presenter presenter;
};

// Each field's offset, as GL's compiler lays out the block, must equal its offsetof in the C++
// struct. Otherwise the uploaded bytes would land in the wrong uniforms.
TEST_F(PresenterGl, UniformBlockLayoutMatchesTheCpuRecord) {
    const GLuint program = presenter.program();
    struct Field {
        const char* name;
        size_t offset;
    } fields[] = {
        {"viewportSize", offsetof(PresentUniforms, viewportSize)},
        {"videoDisplaySize", offsetof(PresentUniforms, videoDisplaySize)},
        {"sourceTexSize", offsetof(PresentUniforms, sourceTexSize)},
        {"sharpenStrength", offsetof(PresentUniforms, sharpenStrength)},
        {"vibranceStrength", offsetof(PresentUniforms, vibranceStrength)},
        {"contrastStrength", offsetof(PresentUniforms, contrastStrength)},
        {"brightnessBoost", offsetof(PresentUniforms, brightnessBoost)},
        {"edrHeadroom", offsetof(PresentUniforms, edrHeadroom)},
        {"compareMode", offsetof(PresentUniforms, compareMode)},
        {"enhancementActive", offsetof(PresentUniforms, enhancementActive)},
        {"outputLinearScRGB", offsetof(PresentUniforms, outputLinearScRGB)},
        {"zoomScale", offsetof(PresentUniforms, zoomScale)},
        {"_pad0", offsetof(PresentUniforms, _pad0)},
        {"panOffset", offsetof(PresentUniforms, panOffset)},
        {"_pad1", offsetof(PresentUniforms, _pad1)},
    };
    for (const Field& f : fields) {
        GLuint index = GL_INVALID_INDEX;
        // An invalid index means the program has no active uniform by that name.
        glGetUniformIndices(program, 1, &f.name, &index);
        ASSERT_NE(index, GL_INVALID_INDEX) << f.name;
        GLint offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(offset, static_cast<GLint>(f.offset)) << f.name;
    }
    const GLuint block = glGetUniformBlockIndex(program, "PresentUniforms");
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // The whole block must be exactly 80 bytes.
    EXPECT_EQ(size, 80);
}

TEST_F(PresenterGl, ShaderMatchesCpuReferenceStageByStage) {
    // The frame's values lie in [0.35, 0.65) and the original's in [0.1, 0.9). Both are 16x12,
    // matching the source size set below.
    const Image frame = randomImage(16, 12, 7, 0.35f, 0.3f);
    const Image orig = randomImage(16, 12, 11, 0.1f, 0.8f);
    const GLuint frameTex = uploadTexture(frame);
    const GLuint origTex = uploadTexture(orig);
    struct Stage {
        const char* name;
        int vw, vh;
        void (*setup)(PresentUniforms&);
    } stages[] = {
        {"catmull-rom", 24, 18, [](PresentUniforms&) {}},
        {"letterbox left/right", 40, 15, [](PresentUniforms&) {}},
        {"letterbox top/bottom", 20, 30, [](PresentUniforms&) {}},
        {"sharpen", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.sharpenStrength = 0.9f;
         }},
        {"contrast", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.contrastStrength = 0.7f;
         }},
        {"vibrance", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.vibranceStrength = 1.2f;
         }},
        {"brightness", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.brightnessBoost = 0.8f;
         }},
        {"brightness edr", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.brightnessBoost = 0.8f;
             u.edrHeadroom = 2.0f;
         }},
        {"all", 24, 18,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.sharpenStrength = 0.55f;
             u.contrastStrength = 0.45f;
             u.vibranceStrength = 0.65f;
             u.brightnessBoost = 0.3f;
         }},
        {"compare", 24, 18,
         [](PresentUniforms& u) {
             u.compareMode = 1;
             u.enhancementActive = 1;
             u.sharpenStrength = 0.55f;
             u.contrastStrength = 0.45f;
         }},
        {"zoom and pan in bars", 40, 15,
         [](PresentUniforms& u) {
             u.zoomScale = 1.3f;
             u.panOffset[0] = -0.1f;
             u.panOffset[1] = 0.08f;
         }},
        {"zoom and pan", 24, 18,
         [](PresentUniforms& u) {
             u.zoomScale = 2.0f;
             u.panOffset[0] = 0.1f;
             u.panOffset[1] = -0.05f;
         }},
        // Variants: one to one (a single tap), and enhancement on with nothing to do.
        {"one to one", 16, 12, [](PresentUniforms&) {}},
        {"one to one all", 16, 12,
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.sharpenStrength = 0.55f;
             u.contrastStrength = 0.45f;
             u.vibranceStrength = 0.65f;
             u.brightnessBoost = 0.3f;
             u.outputLinearScRGB = 1;
         }},
        {"one to one compare", 16, 12,
         [](PresentUniforms& u) {
             u.compareMode = 1;
             u.enhancementActive = 1;
             u.vibranceStrength = 0.65f;
         }},
        {"one to one compare sharpened", 16, 12,
         [](PresentUniforms& u) {
             u.compareMode = 1;
             u.enhancementActive = 1;
             u.sharpenStrength = 0.9f;
         }},
        {"enhancement without strengths", 24, 18,
         [](PresentUniforms& u) { u.enhancementActive = 1; }},
        {"zoom one to one size", 16, 12, [](PresentUniforms& u) { u.zoomScale = 1.5f; }},
        {"linear scRGB", 24, 18,
         [](PresentUniforms& u) {
             u.outputLinearScRGB = 1;
             u.enhancementActive = 1;
             u.contrastStrength = 0.45f;
         }},
    };
    for (const ReadPath& path : kReadPaths) {
        useReadPath(presenter, path);
        for (const Surface& surface : kSurfaces) {
            for (const Stage& stage : stages) {
                // Each stage starts from fresh uniforms, and only the stage's setup changes them
                // from there.
                PresentUniforms u;
                u.viewportSize[0] = static_cast<float>(stage.vw);
                u.viewportSize[1] = static_cast<float>(stage.vh);
                u.videoDisplaySize[0] = 16;
                u.videoDisplaySize[1] = 12;
                u.sourceTexSize[0] = 16;
                u.sourceTexSize[1] = 12;
                stage.setup(u);
                const DrawCheck check =
                    drawAndCompare(presenter, frame, frameTex, orig, origTex, u, surface);
                EXPECT_LT(check.worst, surface.tolerance)
                    << stage.name << (surface.eightBit ? " 8-bit, " : ", ") << path.name;
                // The letterbox stages must actually produce black bar pixels; otherwise the
                // aspect handling went untested.
                if (std::string(stage.name).rfind("letterbox", 0) == 0) {
                    EXPECT_GT(check.bars, 0) << stage.name;
                }
            }
        }
    }
    glDeleteTextures(1, &frameTex);
    glDeleteTextures(1, &origTex);
}

// Colours around the hue circle, grey and the ties between channels (hue 0, 60, 120...)
// among them; the last 16 at the hues where the vibrance's skin weight changes branch.
Image hueWheel(int w, int h) {
    Image img{w, h, {}};
    const float sats[] = {0.0f, 0.04f, 0.5f, 1.0f};
    const float values[] = {0.3f, 0.62f, 0.95f};
    const float edges[16] = {359.95f, 359.8f, 359.5f, 359.0f, 358.5f, 0.05f,  0.5f,   53.5f,
                             54.5f,   59.5f,  59.95f, 60.05f, 60.5f,  119.9f, 120.1f, 240.1f};
    const int wheel = w * h - 16;
    for (int i = 0; i < w * h; ++i) {
        // For 16x12 the wheel has 176 pixels. At i = 88, hue = 3.0, so the sector is 3 and f = 0;
        // then q = v, which gives cyan (p, v, v).
        float hue = static_cast<float>(i) * 6.0f / static_cast<float>(wheel);
        float s = sats[(i / 3) % 4];
        if (i >= wheel) {
            // The edge hues are given in degrees and divided by 60 into sectors. Saturation
            // alternates between 1 and 0.5 with odd and even i.
            hue = edges[i - wheel] / 60.0f;
            s = i % 2 ? 1.0f : 0.5f;
        }
        const float v = values[i % 3];
        const int sector = static_cast<int>(hue);
        const float f = hue - static_cast<float>(sector);
        const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        const V3 rgb[6] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        img.px.push_back(rgb[sector % 6]);
    }
    return img;
}

// Pictures that reach the parts of the stages the random frame seldom does: hard edges
// (the sharpen's gate and range limit) up to the frame's border, and the hue wheel.
TEST_F(PresenterGl, StagesHoldOnHardEdgesAndEveryHue) {
    // enhancementActive is set in the loop below, so setAll sets only the strengths.
    auto setAll = [](PresentUniforms& u) {
        u.sharpenStrength = 0.55f;
        u.contrastStrength = 0.45f;
        u.vibranceStrength = 0.65f;
        u.brightnessBoost = 0.3f;
    };
    Image edges = randomImage(16, 12, 23, 0.0f, 1.0f);
    // Blue follows red at a higher threshold, so blue is 1 only where red is too; this gives hard
    // edges and some pure colours.
    for (V3& p : edges.px)  // black and white, some pure primaries
        p = {p.r > 0.5f ? 1.0f : 0.0f, p.g > 0.5f ? 1.0f : 0.0f, p.r > 0.7f ? 1.0f : 0.0f};
    const Image wheel = hueWheel(16, 12);
    // Colours beyond 0 and 1, as the conversion of saturated stream colours leaves them.
    const Image beyond = randomImage(16, 12, 31, -0.3f, 1.6f);
    const GLuint edgesTex = uploadTexture(edges), wheelTex = uploadTexture(wheel);
    const GLuint beyondTex = uploadTexture(beyond);
    struct Case {
        const char* name;
        const Image* frame;
        GLuint tex;
        int vw, vh;
        void (*setup)(PresentUniforms&);
    } cases[] = {
        {"strong sharpen, scaled", &edges, edgesTex, 24, 18,
         [](PresentUniforms& u) { u.sharpenStrength = 1.6f; }},
        {"strong sharpen, downscaled", &edges, edgesTex, 11, 8,
         [](PresentUniforms& u) { u.sharpenStrength = 1.6f; }},
        {"strong sharpen, one to one", &edges, edgesTex, 16, 12,
         [](PresentUniforms& u) { u.sharpenStrength = 1.6f; }},
        {"strong sharpen, one to one between bars", &edges, edgesTex, 16, 16,
         [](PresentUniforms& u) { u.sharpenStrength = 1.6f; }},
        {"strong sharpen, zoomed into the corner", &edges, edgesTex, 24, 18,
         [](PresentUniforms& u) {
             u.sharpenStrength = 1.6f;
             u.zoomScale = 3.0f;
             u.panOffset[0] = u.panOffset[1] = 1.0f / 3.0f;
         }},
        {"vibrance, one to one", &wheel, wheelTex, 16, 12,
         [](PresentUniforms& u) { u.vibranceStrength = 1.5f; }},
        {"vibrance, scaled", &wheel, wheelTex, 24, 18,
         [](PresentUniforms& u) { u.vibranceStrength = 0.65f; }},
        {"all, one to one", &wheel, wheelTex, 16, 12, setAll},
        {"all, colours beyond the range, one to one", &beyond, beyondTex, 16, 12, setAll},
        {"all, colours beyond the range, between bars", &beyond, beyondTex, 16, 16, setAll},
        {"all, colours beyond the range, scaled", &beyond, beyondTex, 24, 18, setAll},
        {"all, one to one beside bars", &edges, edgesTex, 20, 12, setAll},
    };
    for (const ReadPath& path : kReadPaths) {
        useReadPath(presenter, path);
        for (const Surface& surface : kSurfaces) {
            for (const Case& c : cases) {
                PresentUniforms u;
                u.viewportSize[0] = static_cast<float>(c.vw);
                u.viewportSize[1] = static_cast<float>(c.vh);
                u.videoDisplaySize[0] = u.sourceTexSize[0] = 16;
                u.videoDisplaySize[1] = u.sourceTexSize[1] = 12;
                u.enhancementActive = 1;
                c.setup(u);
                const DrawCheck check =
                    drawAndCompare(presenter, *c.frame, c.tex, *c.frame, c.tex, u, surface);
                EXPECT_LT(check.worst, surface.tolerance)
                    << c.name << (surface.eightBit ? " 8-bit, " : ", ") << path.name;
            }
        }
    }
    glDeleteTextures(1, &edgesTex);
    glDeleteTextures(1, &wheelTex);
    glDeleteTextures(1, &beyondTex);
}

// One to one, pixels that trade texels with their quad neighbours: the quads at the
// picture's borders pair a picture pixel with a bar pixel or one beyond the target, on
// bars of odd and even width, frames of odd and even size, either way up. Every pixel
// still holds its own 3 x 3 texels, the edge clamped.
TEST_F(PresenterGl, OneToOneSharpenHoldsAtEveryBorderOfItsQuads) {
    // Fine derivatives allow the quad-sharing read path, and clip control allows the upside-down
    // draws.
    const bool canShare = platform::glExtensionAvailable("GL_ARB_derivative_control");
    const bool canFlip = platform::glExtensionAvailable("GL_ARB_clip_control");
    int windowDraws = 0;
    struct Case {
        const char* name;
        int fw, fh, vw, vh;
    } cases[] = {
        {"even frame, no bars", 16, 12, 16, 12},
        {"even frame, bars of 1 above and below", 16, 12, 16, 14},
        {"even frame, bars of 1 left and right", 16, 12, 18, 12},
        {"even frame, bars of 3 above and below", 16, 12, 16, 18},
        {"odd frame, no bars", 15, 11, 15, 11},
        {"odd frame, bars of 1 above and below", 15, 11, 15, 13},
        {"odd frame, bars of 2 left and right", 15, 11, 19, 11},
        {"odd frame, bars of 3 left and right", 15, 11, 21, 11},
        {"odd width, even height, bars of 1 above and below", 15, 12, 15, 14},
        {"even width, odd height, bars of 1 left and right", 16, 11, 18, 11},
    };
    for (const ReadPath& path : kReadPaths) {
        useReadPath(presenter, path);
        for (const Case& c : cases) {
            // Channels are thresholded to hard edges, so a texel taken from the wrong neighbour
            // changes the result well beyond the tolerance.
            Image edges = randomImage(c.fw, c.fh, 41, 0.0f, 1.0f);
            for (V3& p : edges.px)  // hard edges, so that a wrong neighbour shows
                p = {p.r > 0.5f ? 1.0f : 0.0f, p.g > 0.4f ? 0.9f : 0.05f, p.b};
            const Image plain = randomImage(c.fw, c.fh, 43, 0.1f, 0.8f);
            const Image* frames[] = {&edges, &plain};
            for (const Image* frame : frames) {
                const GLuint tex = uploadTexture(*frame);
                PresentUniforms u;
                u.viewportSize[0] = static_cast<float>(c.vw);
                u.viewportSize[1] = static_cast<float>(c.vh);
                u.videoDisplaySize[0] = u.sourceTexSize[0] = static_cast<float>(c.fw);
                u.videoDisplaySize[1] = u.sourceTexSize[1] = static_cast<float>(c.fh);
                u.enhancementActive = 1;
                u.sharpenStrength = 1.6f;
                u.contrastStrength = 0.45f;
                // Makes sure each case really runs the one-to-one path. For 16x14 showing 16x12,
                // sy = 1.1667, so the picture covers exactly 12 rows between one-row bars.
                ASSERT_FALSE(presenterVariant(u) & kVariantCatmullRom) << c.name;
                for (const bool upsideDown : {false, true}) {
                    if (upsideDown && !canFlip)
                        continue;
                    for (const Surface& surface : kSurfaces) {
                        const DrawCheck check = drawAndCompare(presenter, *frame, tex, *frame, tex,
                                                               u, surface, upsideDown);
                        EXPECT_LT(check.worst, surface.tolerance)
                            << c.name << (frame == &edges ? ", hard edges" : "")
                            << (upsideDown ? ", upside down" : "")
                            << (surface.eightBit ? ", 8-bit, " : ", ") << path.name;
                    }
                }
                // The window's own buffer, as the frame loop draws into it.
                std::vector<float> got;
                // Draws into the window's default framebuffer (fbo 0). That buffer is 8-bit, so it
                // is checked against the 8-bit surface, and the helper already returns row 0 as
                // the top. The check is skipped when there is no window.
                if (drawIntoWindow(
                        c.vw, c.vh, [&] { presenter.drawWithUniforms(tex, tex, 0, u); }, got)) {
                    ++windowDraws;
                    const DrawCheck check =
                        compareWithReference(got, *frame, *frame, u, kSurfaces[1], false);
                    EXPECT_LT(check.worst, kSurfaces[1].tolerance)
                        << c.name << (frame == &edges ? ", hard edges" : "") << ", into a window, "
                        << path.name;
                }
                glDeleteTextures(1, &tex);
            }
        }
        // Where the context offers fine derivatives, the shared reads are the ones drawn.
        EXPECT_EQ(presenter.quadSharing(), path.shareQuads && canShare) << path.name;
    }
    // Reports, rather than fails, when no window could be drawn, so that a run on a host without
    // one stays visible.
    if (windowDraws == 0)
        std::printf("no window to draw into: the window's buffer went untested\n");
}

// The log tells how the one-to-one sharpen reads its texels when that is first decided and
// whenever it changes, not for every program made.
TEST_F(PresenterGl, LogsHowTheSharpenReadsWhenThatChanges) {
    const bool canShare = platform::glExtensionAvailable("GL_ARB_derivative_control");
    // Notes the log's size first, so that only lines written by this test are examined.
    const std::filesystem::path log = pathFromWide(debugLogFilePath());
    const size_t before = test_support::readFile(log).size();
    for (const ReadPath& path : kReadPaths) {
        useReadPath(presenter, path);
        // Asks for two programs per read path, six in all, yet expects only three lines. On a host
        // without fine derivatives the third line repeats one read per texel; it is still logged
        // because the path changed from gathered.
        for (unsigned variant : {kVariantSharpen, kVariantSharpen | kVariantContrast})
            EXPECT_NE(presenter.programFor(variant), 0u) << path.name;
    }
    const std::string text = test_support::readFile(log).substr(before);
    std::vector<std::string> said;
    const std::string line = "Presenter sharpen on one-to-one frames reads its texels ";
    for (size_t at = text.find(line); at != text.npos; at = text.find(line, at + 1)) {
        const size_t from = at + line.size();
        // Takes the text after the fixed phrase up to the end of its line.
        said.push_back(text.substr(from, text.find('\n', from) - from));
    }
    EXPECT_EQ(said,
              (std::vector<std::string>{"one read per texel", "gathered",
                                        canShare ? "shared in quads" : "one read per texel"}));
}

TEST(PresenterVariant, LeavesOutOnlyWhatTheUniformsSwitchOff) {
    struct Case {
        const char* name;
        void (*setup)(PresentUniforms&);
        unsigned want;
    } cases[] = {
        {"one to one, nothing on", [](PresentUniforms&) {}, 0},
        {"scaled", [](PresentUniforms& u) { u.viewportSize[0] = 33; }, kVariantCatmullRom},
        {"bars", [](PresentUniforms& u) { u.videoDisplaySize[0] = 17; }, kVariantCatmullRom},
        {"one to one between whole-pixel bars", [](PresentUniforms& u) { u.viewportSize[1] = 22; },
         0},
        {"one to one beside whole-pixel bars", [](PresentUniforms& u) { u.viewportSize[0] = 36; },
         0},
        {"bars of half a pixel", [](PresentUniforms& u) { u.viewportSize[1] = 21; },
         kVariantCatmullRom},
        {"picture not of the frame's size between bars",
         [](PresentUniforms& u) {
             u.viewportSize[1] = 22;
             u.videoDisplaySize[0] = 40;
         },
         kVariantCatmullRom},
        {"zoom", [](PresentUniforms& u) { u.zoomScale = 1.01f; }, kVariantCatmullRom},
        {"pan", [](PresentUniforms& u) { u.panOffset[1] = 0.1f; }, kVariantCatmullRom},
        {"strengths without enhancement", [](PresentUniforms& u) { u.sharpenStrength = 1; }, 0},
        {"enhancement, no strengths", [](PresentUniforms& u) { u.enhancementActive = 1; },
         kVariantEnhance},
        {"sharpen at the threshold",
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.sharpenStrength = 0.01f;
         },
         kVariantEnhance},
        {"brightness into EDR headroom",
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.brightnessBoost = 0.5f;
             u.edrHeadroom = 2.0f;
         },
         kVariantEnhance | kVariantBrightness | kVariantEdr},
        {"EDR headroom without brightness",
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.edrHeadroom = 2.0f;
         },
         kVariantEnhance},
        {"compare", [](PresentUniforms& u) { u.compareMode = 1; }, kVariantCompare},
        {"linear output", [](PresentUniforms& u) { u.outputLinearScRGB = 1; }, kVariantLinearOut},
        {"all",
         [](PresentUniforms& u) {
             u.enhancementActive = 1;
             u.sharpenStrength = u.contrastStrength = u.vibranceStrength = u.brightnessBoost = 0.5f;
             u.edrHeadroom = 2.0f;
             u.viewportSize[0] = 41;  // bars of half a pixel: scaled
             u.compareMode = 1;
             u.outputLinearScRGB = 1;
         },
         kVariantFull},
    };
    for (const Case& c : cases) {
        PresentUniforms u;
        u.viewportSize[0] = u.videoDisplaySize[0] = u.sourceTexSize[0] = 32;
        u.viewportSize[1] = u.videoDisplaySize[1] = u.sourceTexSize[1] = 18;
        c.setup(u);
        EXPECT_EQ(presenterVariant(u), c.want) << c.name;
    }
}

// A 16-bit float target is reported as Float16, both 32-bit float and RGBA8 as Unorm8, and sRGB8
// as Srgb8. An Srgb8 target turns enhancement off and zeroes the sharpen even with both options
// on. Float16 enables enhancement and linear scRGB output, and clarity off still zeroes the
// sharpen.
TEST_F(PresenterGl, TargetKindDecidesProcessingAndEncoding) {
    Target half(8, 8, GL_RGBA16F);
    Target full(8, 8, GL_RGBA32F);
    Target unorm(8, 8, GL_RGBA8);
    Target srgb(8, 8, GL_SRGB8_ALPHA8);
    EXPECT_EQ(presenter.targetKind(half.fbo), PresentTargetKind::Float16);
    EXPECT_EQ(presenter.targetKind(full.fbo), PresentTargetKind::Unorm8);
    EXPECT_EQ(presenter.targetKind(unorm.fbo), PresentTargetKind::Unorm8);
    EXPECT_EQ(presenter.targetKind(srgb.fbo), PresentTargetKind::Srgb8);

    PresentInputs in;
    in.clarityOn = in.colorOn = true;
    in.sharpenStrength = 0.5f;
    in.vibranceStrength = 0.6f;
    in.target = PresentTargetKind::Srgb8;
    PresentUniforms u = makePresentUniforms(in);
    EXPECT_EQ(u.enhancementActive, 0);
    EXPECT_EQ(u.sharpenStrength, 0.0f);
    in.target = PresentTargetKind::Float16;
    u = makePresentUniforms(in);
    EXPECT_EQ(u.enhancementActive, 1);
    EXPECT_EQ(u.outputLinearScRGB, 1);
    in.clarityOn = false;
    EXPECT_EQ(makePresentUniforms(in).sharpenStrength, 0.0f);
}

TEST_F(PresenterGl, DrawReadsTheFrameSizeAndMarksUpscaling) {
    const Image frame = randomImage(16, 12, 3, 0.2f, 0.5f);
    const GLuint tex = uploadTexture(frame);
    Target big(32, 24, GL_RGBA16F);
    // A 32x24 target for a 16x12 texture counts as upscaled, and the matching 16x12 target does
    // not.
    presenter.draw(tex, 0, big.fbo, 32, 24, 0, 0, 1.0f);
    EXPECT_TRUE(presenter.upscaled());
    Target same(16, 12, GL_RGBA16F);
    presenter.draw(tex, 0, same.fbo, 16, 12, 0, 0, 1.0f);
    EXPECT_FALSE(presenter.upscaled());
    glDeleteTextures(1, &tex);
}

// A remembered target draws what a measured one draws; other targets are still measured.
TEST_F(PresenterGl, RememberedTargetDrawsTheSamePixels) {
    const Image frame = randomImage(16, 12, 5, 0.1f, 0.9f);
    const GLuint tex = uploadTexture(frame);
    Target measured(16, 12, GL_SRGB8_ALPHA8), remembered(16, 12, GL_SRGB8_ALPHA8);
    Target half(16, 12, GL_RGBA16F), halfMeasured(16, 12, GL_RGBA16F);
    presenter.draw(tex, 0, measured.fbo, 16, 12, 0, 0, 1.0f);
    presenter.rememberTarget(remembered.fbo);
    presenter.draw(tex, 0, remembered.fbo, 16, 12, 0, 0, 1.0f);
    EXPECT_EQ(measured.readTopDown(), remembered.readTopDown());
    // Remembering one target leaves a different kind of target measured.
    presenter.draw(tex, 0, half.fbo, 16, 12, 0, 0, 1.0f);
    presenter.forgetTarget();
    presenter.draw(tex, 0, halfMeasured.fbo, 16, 12, 0, 0, 1.0f);
    EXPECT_EQ(half.readTopDown(), halfMeasured.readTopDown());
    EXPECT_NE(half.readTopDown(), remembered.readTopDown());  // linear scRGB vs sRGB-encoded
    glDeleteTextures(1, &tex);
}

TEST(PresenterView, ZoomAndPanLimits) {
    // Zoom is held within [1, 4], and pan stays 0 at zoom 1. At zoom 4 the pan stops at 0.375,
    // which equals (1 - 1/4) / 2. Zooming back to 1.0005 returns both pans to 0.
    Presenter p;
    p.setZoom(0.5f);
    EXPECT_EQ(p.zoom(), 1.0f);
    p.addPan(0.3f, 0.3f);
    EXPECT_EQ(p.panX(), 0.0f);
    p.setZoom(10.0f);
    EXPECT_EQ(p.zoom(), 4.0f);
    p.addPan(1.0f, -1.0f);
    EXPECT_FLOAT_EQ(p.panX(), 0.375f);
    EXPECT_FLOAT_EQ(p.panY(), -0.375f);
    p.setZoom(1.0005f);
    EXPECT_EQ(p.panX(), 0.0f);
    EXPECT_EQ(p.panY(), 0.0f);
}

}  // namespace
