// The CPU twin for x86-64-v3 processors: the compiler may use AVX2, and the kernel
// math takes the fused multiply-add and the hardware half-float conversion; the warp
// and preprocessing kernels do eight pixels per step (rife_cpu_kernels_v3_rows.inc).
// Library headers come first so that nothing they define takes these options.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "motion/rife_cpu_kernels_variants.h"
#include "platform/compute.h"

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#define RIFE_CPU_V3 1

#include "motion/rife_kernel_math.h"

#include "motion/rife_cpu_kernels_v3_rows.inc"

#define RIFE_CPU_WARP_ROW_VECTOR(Scaled, tex0, tex1, flowMask, p, out, y) \
    warpRowVector<Scaled>(tex0, tex1, flowMask, p, out, y)
#define RIFE_CPU_PREPROCESS_ROW_VECTOR(p, tex0, tex1, img0, img1, plane, x, y, count, diffs) \
    preprocessRowVector(p, tex0, tex1, img0, img1, plane, x, y, count, diffs)
#define RIFE_CPU_VARIANT v3
#include "motion/rife_cpu_kernels_impl.inc"

#pragma GCC pop_options
