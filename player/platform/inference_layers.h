#pragma once
// The motion model's own layers (ONNX domain kirun.motion), registered with the
// inference library before a model is parsed:
//   Warp(img [1,C,H,W], state [1,S,H,W]; channel k) -> [1,C,H,W]
//       output (x, y) samples img bilinearly at (x + state[k], y + state[k + 1]),
//       the position clamped to the picture.
//   MotionOutput(state [1,5,H,W], timestep [1,1,1,1]) -> flow_mask [1,5,H,W]
//       state holds the middle frame's flows (towards frame 0, towards frame 1) and
//       the mask's logit; the output scales the flows to time t (2t, 2(1 - t)) and
//       weights sigmoid(mask) towards the nearer frame.

#include <cstddef>

namespace platform::inference {

// Safe to call from any thread, any number of times.
void registerMotionLayers();

// The layers' per-pixel math on plain arrays, for tests and benchmarks.
// img: C x H x W, flow planes: H x W each, out: C x H x W.
void warpPlanes(const float* img, int channels, int height, int width, const float* flowX,
                const float* flowY, float* out);
// state: 5 x H x W, out: 5 x H x W.
void motionOutputPlanes(const float* state, int height, int width, float t, float* out);

}  // namespace platform::inference
