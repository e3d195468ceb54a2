/*
 * Builds the presentation shader. The vertex stage maps a full-screen triangle onto frame
 * coordinates through the letterbox scale, zoom and pan. The pixel stage samples the frame, may
 * sharpen and grade it, and writes black outside the picture. The pixel stage is one text whose
 * stages sit behind preprocessor switches. presenterFragmentSource puts the #version line, any
 * extension and one define per switch in front of that text. presenterVariant reads a draw's
 * uniforms and returns the bits that draw needs, and variantSharesQuads says whether that variant
 * may trade texels within quads, so a caller picks the variant first and then builds and compiles
 * its text.
 */
#include "playback/presenter_shader.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The uniform block as both stages declare it.
#define PRESENT_UNIFORMS_GLSL                    \
    "layout(std140) uniform PresentUniforms {\n" \
    "    vec2 viewportSize;\n"                   \
    "    vec2 videoDisplaySize;\n"               \
    "    vec2 sourceTexSize;\n"                  \
    "    float sharpenStrength;\n"               \
    "    float vibranceStrength;\n"              \
    "    float contrastStrength;\n"              \
    "    float brightnessBoost;\n"               \
    "    float edrHeadroom;\n"                   \
    "    int compareMode;\n"                     \
    "    int enhancementActive;\n"               \
    "    int outputLinearScRGB;\n"               \
    "    float zoomScale;\n"                     \
    "    float _pad0;\n"                         \
    "    vec2 panOffset;\n"                      \
    "    vec2 _pad1;\n"                          \
    "};\n"

// One full-screen triangle; uv runs from (0, 0) top-left to (1, 1) bottom-right, and
// `picture` is where uv falls in the frame (0 to 1 inside it). The letterbox scale, zoom
// and pan map uv affinely, so the corners' values interpolate to every pixel's and the
// pixel stage does not work them out again.
const char kPresenterVertexSource[] = "#version 330 core\n" PRESENT_UNIFORMS_GLSL R"GLSL(
out vec2 uv;
out vec2 picture;
void main() {
    int v = gl_VertexID;
    vec2 grid = vec2(float((v * 2) & 2), float(v & 2));
    gl_Position = vec4(2.0 * grid.x - 1.0, 1.0 - 2.0 * grid.y, 0.0, 1.0);
    uv = grid;
    float vp = viewportSize.x / max(viewportSize.y, 1.0);
    float vid = videoDisplaySize.x / max(videoDisplaySize.y, 1.0);
    vec2 s = vec2(1.0);
    if (vp > vid)
        s.x = vp / vid;
    else
        s.y = vid / vp;
    float z = max(zoomScale, 1.0);
    picture = (grid - 0.5) * s / z - panOffset + 0.5;
}
)GLSL";

// The variant's switches (CATMULL_ROM, ENHANCE, SHARPEN, CONTRAST, VIBRANCE, BRIGHTNESS,
// COMPARE, LINEAR_OUT, EDR, GATHER where the context has textureGather, SHARE_QUADS where it
// has fine derivatives, and UNIFORM_TESTS in the full shader) are defined before this text, so a
// variant computes what the full shader computes for the uniforms it was chosen for.
const char kPresenterFragmentSource[] = PRESENT_UNIFORMS_GLSL R"GLSL(
uniform sampler2D texFrame;       // bilinear, clamped to the edge
uniform sampler2D texFramePoint;  // the same texture, nearest, clamped to the edge
uniform sampler2D texOrig;
in vec2 uv;
in vec2 picture;
out vec4 fragColor;

// A variant is drawn only for uniforms that switch its stages on (presenterVariant), so
// it leaves out their tests: software GL runs the body of a uniform branch either way and
// then pays for selecting its results. The full shader, drawn for any uniforms, tests.
#if UNIFORM_TESTS
#define STAGE_ON(test) (test)
#else
#define STAGE_ON(test) true
#endif

const vec3 kRec709Luma = vec3(0.2126, 0.7152, 0.0722);

float luma(vec3 c) { return dot(c, kRec709Luma); }

vec3 tap(sampler2D tex, vec2 p) { return textureLod(tex, p, 0.0).rgb; }

// The frame's texel under p, clamped to the edge. A nearest sampler gives texelFetch's
// texel, edge clamp included, at a software rasteriser's lower cost per read; callers
// pass texel centres, so no rounding can reach a neighbour.
vec3 texel(vec2 p) { return textureLod(texFramePoint, p, 0.0).rgb; }

// Catmull-Rom's four weights per axis at fraction f past the second texel.
void catmullRomWeights(vec2 f, out vec2 w0, out vec2 w1, out vec2 w2, out vec2 w3) {
    vec2 f2 = f * f;
    vec2 f3 = f2 * f;
    w0 = f2 - 0.5 * (f3 + f);
    w1 = 1.5 * f3 - 2.5 * f2 + 1.0;
    w3 = 0.5 * (f3 - f2);
    w2 = 1.0 - w0 - w1 - w3;
}

vec3 sampleCatmullRom5Tap(sampler2D tex, vec2 p, vec2 size) {
    vec2 q = p * size;
    vec2 t1 = floor(q - 0.5) + 0.5;
    vec2 f = q - t1;
    vec2 w0, w1, w2, w3;
    catmullRomWeights(f, w0, w1, w2, w3);
    vec2 w12 = w1 + w2;
    vec2 c0 = (t1 - 1.0) / size;
    vec2 c3 = (t1 + 2.0) / size;
    vec2 c12 = (t1 + w2 / max(w12, vec2(1e-5))) / size;
    float wa = w12.x * w0.y;
    float wb = w0.x * w12.y;
    float wc = w12.x * w12.y;
    float wd = w3.x * w12.y;
    float we = w12.x * w3.y;
    vec3 sum = tap(tex, vec2(c12.x, c0.y)) * wa + tap(tex, vec2(c0.x, c12.y)) * wb +
               tap(tex, vec2(c12.x, c12.y)) * wc + tap(tex, vec2(c3.x, c12.y)) * wd +
               tap(tex, vec2(c12.x, c3.y)) * we;
    return max(vec3(0.0), sum / max(wa + wb + wc + wd + we, 1e-5));
}

// The 4 x 4 texels around the sample point, read once when the sharpen needs its
// neighbours: Catmull-Rom and the eight bilinear neighbours are all weighted sums of
// these, which costs a software rasteriser less than thirteen filtered taps. Without
// the sharpen the five filtered taps are cheaper than sixteen reads.
struct Block {
    vec3 t[16];  // row-major, t[0] one texel up and left of the 2 x 2 around p
    vec2 f;      // p's position inside the centre 2 x 2
};

Block fetchBlock(sampler2D tex, vec2 p, vec2 size) {
    Block b;
    vec2 q = p * size;
    vec2 t1 = floor(q - 0.5) + 0.5;
    b.f = q - t1;
#if GATHER
    // Four 2 x 2 quads, each channel gathered at once; the sampler clamps at the edges
    // as the point reads do. Gather order: (0, 1), (1, 1), (1, 0), (0, 0).
    for (int j = 0; j < 4; j += 2) {
        for (int i = 0; i < 4; i += 2) {
            vec2 at = (t1 - 0.5 + vec2(float(i), float(j))) / size;
            vec4 r = textureGather(tex, at, 0);
            vec4 g = textureGather(tex, at, 1);
            vec4 bl = textureGather(tex, at, 2);
            b.t[j * 4 + i] = vec3(r.w, g.w, bl.w);
            b.t[j * 4 + i + 1] = vec3(r.z, g.z, bl.z);
            b.t[j * 4 + i + 4] = vec3(r.x, g.x, bl.x);
            b.t[j * 4 + i + 5] = vec3(r.y, g.y, bl.y);
        }
    }
#else
    // t1 is a texel centre; so is every step of a whole texel from it.
    vec2 step = 1.0 / size;
    vec2 first = (t1 - 1.0) / size;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            b.t[j * 4 + i] = texel(first + vec2(float(i), float(j)) * step);
#endif
    return b;
}

// Catmull-Rom over the block's twelve texels without its corners (the five-tap
// form's weights).
vec3 catmullRom(Block b) {
    vec2 w0, w1, w2, w3;
    catmullRomWeights(b.f, w0, w1, w2, w3);
    vec2 w12 = w1 + w2;
    vec3 sum = w0.y * (w1.x * b.t[1] + w2.x * b.t[2]) +
               w1.y * (w0.x * b.t[4] + w1.x * b.t[5] + w2.x * b.t[6] + w3.x * b.t[7]) +
               w2.y * (w0.x * b.t[8] + w1.x * b.t[9] + w2.x * b.t[10] + w3.x * b.t[11]) +
               w3.y * (w1.x * b.t[13] + w2.x * b.t[14]);
    float total = w12.x * w0.y + w0.x * w12.y + w12.x * w12.y + w3.x * w12.y + w12.x * w3.y;
    return max(vec3(0.0), sum / max(total, 1e-5));
}

#if !CATMULL_ROM && SHARPEN
// One to one, the sharpen's 3 x 3 texels around the pixel's own: the centre and the
// four beside it in colour, the diagonals as luma. The sharpen treats the four sides
// alike and the four corners alike, so each group may come in any order.
struct Cross {
    vec3 c, side0, side1, side2, side3;
    float corner0, corner1, corner2, corner3;
};
Cross g_cross;

#if SHARE_QUADS
// A 2 x 2 quad of pixels needs only the 4 x 4 texels around it: each pixel reads its own
// texel and the three beyond it on the side away from its quad neighbours, and takes the
// other five from them through fine derivatives (a + (b - a): b to within an ulp). The
// side comes from the pixel's parity against the pair's, so it holds whichever pixels
// the rasteriser pairs and whichever way the framebuffer runs. Called before any
// branch, so that pixels beside the picture read for those inside it.
float fromX(float v, float side) { return v + side * dFdxFine(v); }
float fromY(float v, float side) { return v + side * dFdyFine(v); }
vec3 fromX(vec3 v, float side) { return v + side * dFdxFine(v); }
vec3 fromY(vec3 v, float side) { return v + side * dFdyFine(v); }

Cross readCross(vec2 p) {
    // +1 for the first pixel of a derivative pair, -1 for the second.
    vec2 odd = step(0.5, fract(gl_FragCoord.xy * 0.5));
    vec2 side = vec2(dFdxFine(odd.x), dFdyFine(odd.y)) * (1.0 - 2.0 * odd);
    // One texel towards the partner in each direction.
    vec2 toX = side.x * dFdxFine(p);
    vec2 toY = side.y * dFdyFine(p);
    Cross x;
    x.c = texel(p);
    x.side0 = texel(p - toX);
    x.side1 = texel(p - toY);
    x.corner0 = luma(texel(p - toX - toY));
    x.side2 = fromX(x.c, side.x);
    x.side3 = fromY(x.c, side.y);
    x.corner1 = fromX(luma(x.side1), side.x);
    x.corner2 = fromY(luma(x.side0), side.y);
    x.corner3 = fromX(luma(x.side3), side.x);
    return x;
}
#else
Cross readCross(vec2 p) {
    Cross x;
#if GATHER
    // The texel with its neighbours up and left, one gather per channel: order
    // (-1, 0), (0, 0), (0, -1), (-1, -1); the sampler clamps at the edges as texel() does.
    vec2 corner = floor(p * sourceTexSize) / sourceTexSize;
    vec4 qr = textureGather(texFrame, corner, 0);
    vec4 qg = textureGather(texFrame, corner, 1);
    vec4 qb = textureGather(texFrame, corner, 2);
    x.c = vec3(qr.y, qg.y, qb.y);
    x.side0 = vec3(qr.x, qg.x, qb.x);
    x.side1 = vec3(qr.z, qg.z, qb.z);
    x.corner0 = luma(vec3(qr.w, qg.w, qb.w));
#else
    x.c = texel(p);
    x.side0 = textureLodOffset(texFramePoint, p, 0.0, ivec2(-1, 0)).rgb;
    x.side1 = textureLodOffset(texFramePoint, p, 0.0, ivec2(0, -1)).rgb;
    x.corner0 = luma(textureLodOffset(texFramePoint, p, 0.0, ivec2(-1, -1)).rgb);
#endif
    x.side2 = textureLodOffset(texFramePoint, p, 0.0, ivec2(1, 0)).rgb;
    x.side3 = textureLodOffset(texFramePoint, p, 0.0, ivec2(0, 1)).rgb;
    x.corner1 = luma(textureLodOffset(texFramePoint, p, 0.0, ivec2(1, -1)).rgb);
    x.corner2 = luma(textureLodOffset(texFramePoint, p, 0.0, ivec2(-1, 1)).rgb);
    x.corner3 = luma(textureLodOffset(texFramePoint, p, 0.0, ivec2(1, 1)).rgb);
    return x;
}
#endif
#endif

vec3 srgbToLinearExtended(vec3 x) {
    vec3 a = abs(x);
    vec3 lo = a / 12.92;
    vec3 hi = pow(max((a + 0.055) / 1.055, vec3(0.0)), vec3(2.4));
    vec3 lin = mix(hi, lo, vec3(lessThanEqual(a, vec3(0.04045))));
    return sign(x) * lin;
}

vec3 applyCASAndColor(sampler2D tex, vec2 p) {
#if CATMULL_ROM && SHARPEN
    Block b = fetchBlock(tex, p, sourceTexSize);
    vec3 c = catmullRom(b);
#elif CATMULL_ROM
    vec3 c = sampleCatmullRom5Tap(tex, p, sourceTexSize);
#elif SHARPEN
    vec3 c = g_cross.c;  // one to one: read in main, before its branches
    c = max(c, vec3(0.0));
#else
    // One to one: p is the texel's centre. As the filter's result is: a frame's colours
    // below 0 (saturated colours of the stream) come out as the scaled picture's do.
    vec3 c = max(texel(p), vec3(0.0));
#endif
#if !ENHANCE
    return c;
#else
#if SHARPEN
    if (STAGE_ON(sharpenStrength > 0.01)) {
#if CATMULL_ROM
        // The eight bilinear taps one texel away, from the block: the cross in colour
        // (its range limits the result), the diagonals as luma only. Luma is linear, so
        // a tap's luma is the same mix of its texels' lumas.
        vec2 f = b.f;
        vec3 row1w = mix(b.t[4], b.t[5], f.x), row1e = mix(b.t[6], b.t[7], f.x);
        vec3 row2w = mix(b.t[8], b.t[9], f.x), row2e = mix(b.t[10], b.t[11], f.x);
        vec3 n = mix(mix(b.t[1], b.t[2], f.x), mix(b.t[5], b.t[6], f.x), f.y);
        vec3 s = mix(mix(b.t[9], b.t[10], f.x), mix(b.t[13], b.t[14], f.x), f.y);
        vec3 w = mix(row1w, row2w, f.y);
        vec3 e = mix(row1e, row2e, f.y);
        float l1w = luma(row1w), l1e = luma(row1e), l2w = luma(row2w), l2e = luma(row2e);
        float l0w = mix(luma(b.t[0]), luma(b.t[1]), f.x);
        float l0e = mix(luma(b.t[2]), luma(b.t[3]), f.x);
        float l3w = mix(luma(b.t[12]), luma(b.t[13]), f.x);
        float l3e = mix(luma(b.t[14]), luma(b.t[15]), f.x);
        float lc = luma(c), ln = luma(n), ls = luma(s);
        float lw = mix(l1w, l2w, f.y), le = mix(l1e, l2e, f.y);
        float lnw = mix(l0w, l1w, f.y), lne = mix(l0e, l1e, f.y);
        float lsw = mix(l2w, l3w, f.y), lse = mix(l2e, l3e, f.y);
#else
        Cross x = g_cross;
        vec3 w = x.side0, n = x.side1, e = x.side2, s = x.side3;
        float lc = luma(c), ln = luma(n), ls = luma(s), lw = luma(w), le = luma(e);
        float lnw = x.corner0, lne = x.corner1, lsw = x.corner2, lse = x.corner3;
#endif
        float minCross = min(lc, min(min(ln, ls), min(lw, le)));
        float maxCross = max(lc, max(max(ln, ls), max(lw, le)));
        float minDiag = min(min(lnw, lne), min(lsw, lse));
        float maxDiag = max(max(lnw, lne), max(lsw, lse));
        float lo = 0.5 * (minCross + min(minCross, minDiag));
        float hi = 0.5 * (maxCross + max(maxCross, maxDiag));
        float k = hi - lo;
        float gate = smoothstep(0.028, 0.088, k) * (1.0 - smoothstep(0.46, 0.84, k));
        float avg = (2.0 * (ln + ls + lw + le) + (lnw + lne + lsw + lse)) / 12.0;
        float detail = clamp((lc - avg) * gate * sharpenStrength * 1.40, -0.095, 0.095);
        vec3 mn = min(c, min(min(n, s), min(w, e)));
        vec3 mx = max(c, max(max(n, s), max(w, e)));
        c = max(c + vec3(detail), vec3(0.0));
        c = clamp(c, max(mn - 0.022, vec3(0.0)), mx + 0.022);
    }
#endif

    vec3 col = max(c, vec3(0.0));

#if CONTRAST
    if (STAGE_ON(contrastStrength > 0.01)) {
        float k = clamp(contrastStrength, 0.0, 1.2);
        float toe = 0.028 * k;
        col = max(col - toe, vec3(0.0)) / max(1.0 - 0.65 * toe, 0.001);
        vec3 t = clamp(col, 0.0, 1.0);
        col = mix(col, t * t * (3.0 - 2.0 * t), 0.42 * k);
    }
#endif

#if VIBRANCE
    if (STAGE_ON(vibranceStrength > 0.01)) {
        float v = clamp(vibranceStrength, 0.0, 1.5);
        // Saturation and the skin weight of the hue, without the full hue: only hues
        // from red to yellow (r >= g >= b, 0 to 60 degrees) come within 28 degrees of
        // 26; every other hue is 34 or more away and weighs 0.
        vec3 t = clamp(col, 0.0, 1.0);
        float hi = max(t.r, max(t.g, t.b));
        float d = hi - min(t.r, min(t.g, t.b));
        float sat = d / (hi + 1.0e-10);
        float hue = (t.g - t.b) / (6.0 * d + 1.0e-10) * 360.0;
        float skin = t.r >= t.g && t.g >= t.b
            ? 1.0 - smoothstep(10.0, 28.0, abs(hue - 26.0)) : 0.0;
        float weight = mix(1.15, 0.28, skin);
        float boost = (1.0 - sat * sat) * v * 0.72 * weight;
        float l = luma(col);
        col = max(vec3(0.0), l + (col - l) * (1.0 + boost));
        if (skin > 0.2 && l > 0.25) {
            col.b += skin * v * 0.018 * l;
            col.r += skin * v * 0.008 * l;
        }
    }
#endif

#if BRIGHTNESS
    if (STAGE_ON(brightnessBoost > 0.01)) {
        float b = clamp(brightnessBoost, 0.0, 1.2);
        col = pow(max(col, vec3(0.0)), vec3(max(1.0 - 0.22 * b, 0.68)));
        float l = luma(col);
        float m = smoothstep(0.55, 0.98, l);
#if UNIFORM_TESTS
        bool edr = edrHeadroom > 1.05;
#else
        const bool edr = EDR != 0;
#endif
        if (edr) {
            col *= mix(1.0, min(edrHeadroom, 1.0 + 1.4 * b), m);
        } else {
            col *= 1.0 + 0.28 * b * (1.0 - 0.5 * m);
            col = col / (1.0 + 0.65 * max(col - 0.88, vec3(0.0)));
        }
    }
#endif
    return max(col, vec3(0.0));
#endif
}

void main() {
    vec2 p = picture;
#if !CATMULL_ROM && SHARPEN
    g_cross = readCross(p);
#endif
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
        fragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    // Software GL runs both sides of a branch, even on a uniform: the split and the linear
    // output are left out of the variants that cannot use them.
    vec3 col;
#if COMPARE
    if (STAGE_ON(compareMode != 0)) {
        if (abs(uv.x - 0.5) * viewportSize.x < 1.2)
            col = vec3(1.0, 0.82, 0.25);
        else if (uv.x < 0.5)
            col = tap(texOrig, p);
        else
            col = applyCASAndColor(texFrame, p);
    } else {
        col = applyCASAndColor(texFrame, p);
    }
#else
    col = applyCASAndColor(texFrame, p);
#endif
#if LINEAR_OUT
    if (STAGE_ON(outputLinearScRGB != 0)) col = srgbToLinearExtended(col) * max(edrHeadroom, 1.0);
#endif
    fragColor = vec4(col, 1.0);
}
)GLSL";

// The text opens with the version line, then the extension when shareQuads is set, then one define
// per switch and UNIFORM_TESTS, and ends with kPresenterFragmentSource, whose #if blocks read
// those names. For variant 7 (Catmull-Rom, enhance, sharpen) the defines are CATMULL_ROM 1,
// ENHANCE 1 and SHARPEN 1, the other six switches 0, and UNIFORM_TESTS 0.
std::string presenterFragmentSource(unsigned variant, bool gather, bool shareQuads) {
    // #version must come before everything else, so it is chosen here together with GATHER.
    // textureGather with a component argument needs GLSL 400; the rest of the text is valid 330.
    std::string out =
        gather ? "#version 400 core\n#define GATHER 1\n" : "#version 330 core\n#define GATHER 0\n";
    // An #extension directive must precede the shader's code, so it goes straight after the
    // version. With require, a context without GL_ARB_derivative_control fails to compile instead
    // of lacking dFdxFine.
    out += shareQuads ? "#extension GL_ARB_derivative_control : require\n#define SHARE_QUADS 1\n"
                      : "#define SHARE_QUADS 0\n";
    // Each row writes its own define, so the order of rows does not matter. A bit added to the
    // header needs a row here and a matching #if in the text. kVariantCount must stay the power of
    // two above the highest bit so that kVariantFull keeps every bit set.
    const std::pair<unsigned, const char*> kSwitches[] = {
        {kVariantCatmullRom, "CATMULL_ROM"},
        {kVariantEnhance, "ENHANCE"},
        {kVariantSharpen, "SHARPEN"},
        {kVariantContrast, "CONTRAST"},
        {kVariantVibrance, "VIBRANCE"},
        {kVariantBrightness, "BRIGHTNESS"},
        {kVariantCompare, "COMPARE"},
        {kVariantLinearOut, "LINEAR_OUT"},
        {kVariantEdr, "EDR"},
    };
    // Every switch is written as 0 or 1 and none is left undefined, so each #if in the text tests
    // a defined value.
    for (const auto& [bit, name] : kSwitches)
        out += std::string("#define ") + name + ((variant & bit) ? " 1\n" : " 0\n");
    // Only the all-bits variant keeps the runtime STAGE_ON tests, so it draws correctly for any
    // uniforms. Every other variant relies on presenterVariant to set exactly the bits whose tests
    // would pass. If presenterVariant returns 511 because every stage is on, every test passes and
    // the picture is the same.
    out += variant == kVariantFull ? "#define UNIFORM_TESTS 1\n" : "#define UNIFORM_TESTS 0\n";
    return out + kPresenterFragmentSource;
}

// Starts from 0 and ORs in a bit for each stage the uniforms switch on. It uses the shader's own
// thresholds: 0.01 for each strength, 1.05 for EDR headroom and nonzero for the flags. The two
// must stay in step, because a variant compiles a stage without its test. Sharpen, contrast,
// vibrance and brightness count only under enhancementActive, because without ENHANCE the shader
// returns the sampled colour before reaching them.
unsigned presenterVariant(const PresentUniforms& u) {
    unsigned variant = 0;
    // One to one: the picture, fitted into the viewport as the vertex stage fits it, is the
    // texture's size, its bars are whole pixels on each side (a 720p frame in a slightly
    // taller window), and no zoom or pan moves the sample points off the texel centres.
    // Catmull-Rom on texel centres gives the texels themselves, so the cheaper path
    // draws the same picture.
    const float vw = u.viewportSize[0], vh = std::max(u.viewportSize[1], 1.0f);
    // The max with 1 matches the vertex stage's max(..., 1.0), so a zero height never divides by
    // zero and both sides compute the same ratio.
    const float vp = vw / vh;
    const float vid = u.videoDisplaySize[0] / std::max(u.videoDisplaySize[1], 1.0f);
    // The picture is fitted as the vertex stage fits it. A wider viewport (vp > vid) is
    // pillarboxed and the picture takes the full height; otherwise it takes the full width. For a
    // 1920 x 1080 viewport and a 4:3 video, vp 1.778 > vid 1.333, so the picture is 1440 x 1080
    // with a 240-pixel bar on each side.
    const float pictureW = vp > vid ? vh * vid : vw;
    const float pictureH = vp > vid ? vh : vw / vid;
    // Whole bars need the spare pixels to split evenly. A 1280 x 720 texture in a 1280 x 722
    // viewport leaves a margin of 2, fmod gives 0 and each bar is one pixel. In 1280 x 721 the
    // margin is 1, each bar would be half a pixel and every sample would fall between texels. The
    // exact comparison means a fractional margin never counts.
    auto evenMargin = [](float view, float picture) {
        return std::fmod(view - picture, 2.0f) == 0.0f;
    };
    // The fitted size must also equal the texture size, so a display size that differs from the
    // stored size always takes Catmull-Rom. A zoom below 1 counts as 1, as in the vertex stage,
    // and any nonzero pan rules the case out.
    const bool oneToOne =
        std::fabs(pictureW - u.sourceTexSize[0]) < 1e-3f &&
        std::fabs(pictureH - u.sourceTexSize[1]) < 1e-3f && evenMargin(vw, u.sourceTexSize[0]) &&
        evenMargin(u.viewportSize[1], u.sourceTexSize[1]) && std::max(u.zoomScale, 1.0f) == 1.0f &&
        u.panOffset[0] == 0.0f && u.panOffset[1] == 0.0f;
    // At a fraction of 0.5 the Catmull-Rom weights per axis are -0.0625, 0.5625, 0.5625 and
    // -0.0625. The shader folds the middle two into one bilinear tap placed w2 / (w1 + w2) = 0.5
    // past the second texel, drops the corners and renormalises. At a texel centre (fraction 0)
    // the weights are 0, 1, 0, 0, so the filter returns the texel itself, which the one-to-one
    // path reads directly.
    if (!oneToOne)
        variant |= kVariantCatmullRom;
    if (u.enhancementActive != 0) {
        variant |= kVariantEnhance;
        // The sharpen adds (centre luma minus the mean of sides twice and diagonals once, over 12)
        // times strength times 1.4, clamped to ±0.095. It is gated by the local luma range k:
        // fully on from 0.088 to 0.46, fading below 0.028 and above 0.84. For k = 0.2, strength 1
        // and a centre 0.05 above the mean, the detail added is 0.07. The colour then stays within
        // 0.022 of its cross's range.
        if (u.sharpenStrength > 0.01f)
            variant |= kVariantSharpen;
        // At strength 1 the contrast stage removes a toe of 0.028, rescales by 1 / (1 - 0.65 *
        // 0.028) and blends 42% toward a smoothstep S-curve. Strength is clamped to 1.2.
        if (u.contrastStrength > 0.01f)
            variant |= kVariantContrast;
        // Vibrance scales chroma about luma by 1 + (1 - sat²) * v * 0.72 * weight. The weight is
        // 1.15 off skin and 0.28 for hues near 26 degrees. A nearly grey non-skin pixel at v = 1
        // gets about 1.83 times its chroma; a fully saturated one gets none.
        if (u.vibranceStrength > 0.01f)
            variant |= kVariantVibrance;
        // Brightness raises colour to the power 1 - 0.22b: 0.78 at b = 1, never below 0.68. The
        // EDR bit is set only above a headroom of 1.05, the full shader's own test, and only
        // together with brightness. It replaces the SDR gain and the roll-off above 0.88 with a
        // gain on highlights of up to min(headroom, 1 + 1.4b).
        if (u.brightnessBoost > 0.01f)
            variant |= kVariantBrightness | (u.edrHeadroom > 1.05f ? kVariantEdr : 0);
    }
    // Compare draws the unprocessed texOrig left of centre and the processed frame right of it. A
    // gold line is drawn where |uv.x - 0.5| times the viewport width is under 1.2, which makes it
    // about 2.4 pixels wide.
    if (u.compareMode != 0)
        variant |= kVariantCompare;
    // Linear output decodes the sRGB curve on the absolute value and keeps the sign, so negative
    // extended values stay negative. It then scales by the EDR headroom, at least 1.
    if (u.outputLinearScRGB != 0)
        variant |= kVariantLinearOut;
    return variant;
}

// Quad sharing replaces readCross, which is compiled only for sharpen without Catmull-Rom. No
// other variant compiles it, so for those the shareQuads flag would only add the extension
// requirement.
bool variantSharesQuads(unsigned variant) {
    return (variant & kVariantSharpen) && !(variant & kVariantCatmullRom);
}
