#pragma once
// The presentation shader's uniform block: byte for byte the std140 block `PresentUniforms`.

#include <cstddef>
#include <cstdint>

struct PresentUniforms {
    float viewportSize[2] = {1.0f, 1.0f};      // pixels, each >= 1
    float videoDisplaySize[2] = {1.0f, 1.0f};  // display aspect of the picture
    float sourceTexSize[2] = {1.0f, 1.0f};     // frame texture size in texels
    float sharpenStrength = 0.0f;
    float vibranceStrength = 0.0f;
    float contrastStrength = 0.0f;
    float brightnessBoost = 0.0f;
    float edrHeadroom = 1.0f;
    int32_t compareMode = 0;
    int32_t enhancementActive = 0;
    int32_t outputLinearScRGB = 0;
    float zoomScale = 1.0f;
    float _pad0 = 0.0f;
    float panOffset[2] = {0.0f, 0.0f};  // picture widths / heights
    float _pad1[2] = {0.0f, 0.0f};
};

static_assert(sizeof(PresentUniforms) == 80);
static_assert(offsetof(PresentUniforms, sharpenStrength) == 24);
static_assert(offsetof(PresentUniforms, compareMode) == 44);
static_assert(offsetof(PresentUniforms, zoomScale) == 56);
static_assert(offsetof(PresentUniforms, panOffset) == 64);

// The kind of surface the presenter draws into; decides processing and output encoding.
enum class PresentTargetKind {
    Unorm8,   // 8-bit window buffer: processed, sRGB-encoded values
    Srgb8,    // sRGB-encoding surface: no sharpening, no colour processing
    Float16,  // RGBA16F back buffer: processed, converted to linear scRGB
};

struct PresentInputs {
    int viewportWidth = 1, viewportHeight = 1;
    int displayWidth = 0, displayHeight = 0;  // <= 0: the frame's own size
    int frameWidth = 1, frameHeight = 1;
    float edrHeadroom = 1.0f;
    PresentTargetKind target = PresentTargetKind::Unorm8;
    bool compareMode = false;
    float zoom = 1.0f;
    float panX = 0.0f, panY = 0.0f;
    bool clarityOn = false;  // clarity preset not Off
    bool colorOn = false;    // colour preset not Off
    float sharpenStrength = 0.0f;
    float vibranceStrength = 0.0f;
    float contrastStrength = 0.0f;
    float brightnessBoost = 0.0f;
};

PresentUniforms makePresentUniforms(const PresentInputs& in);

// The viewport pixels the picture can reach (rows from the top, right and bottom
// exclusive), with a pixel of margin; the rest of the viewport is bars. `whole` when the
// picture reaches every edge.
struct PictureBounds {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool whole = true;
};
PictureBounds pictureBounds(const PresentUniforms& uniforms);
