#pragma once
// GLSL 330 source of the presentation shader (vertex stage vsMain, pixel stage psMain),
// in variants: a variant leaves out the code that the uniforms of a draw switch off, so
// software GL does not pay for it.

#include <string>

#include "playback/present_uniforms.h"

// The vertex stage: one full-screen triangle with the picture coordinates of each corner.
extern const char kPresenterVertexSource[];
// The pixel stage without its #version line and switches.
extern const char kPresenterFragmentSource[];

inline constexpr unsigned kVariantCatmullRom = 1;  // scaled: Catmull-Rom taps, else one tap
inline constexpr unsigned kVariantEnhance = 2;     // enhancementActive
inline constexpr unsigned kVariantSharpen = 4;
inline constexpr unsigned kVariantContrast = 8;
inline constexpr unsigned kVariantVibrance = 16;
inline constexpr unsigned kVariantBrightness = 32;
inline constexpr unsigned kVariantCompare = 64;     // the before/after split
inline constexpr unsigned kVariantLinearOut = 128;  // linear scRGB output
inline constexpr unsigned kVariantEdr = 256;        // brightness into EDR headroom
inline constexpr unsigned kVariantCount = 512;
inline constexpr unsigned kVariantFull = kVariantCount - 1;

// The complete pixel stage of `variant`; `gather` reads the sharpen's texels with
// textureGather (GLSL 400), four at a time; `shareQuads` lets the one-to-one sharpen's
// pixels trade texels with their quad neighbours (GL_ARB_derivative_control), so that
// each reads four instead of nine.
std::string presenterFragmentSource(unsigned variant, bool gather = false, bool shareQuads = false);
// True when `variant` reads texels that quad sharing can trade.
bool variantSharesQuads(unsigned variant);
// The smallest variant that draws `uniforms` as the full shader does.
unsigned presenterVariant(const PresentUniforms& uniforms);
