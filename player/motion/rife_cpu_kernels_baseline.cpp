// The CPU twin for any x86-64 processor.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "motion/rife_cpu_kernels_variants.h"
#include "motion/rife_kernel_math.h"
#include "platform/compute.h"

#define RIFE_CPU_VARIANT baseline
#include "motion/rife_cpu_kernels_impl.inc"
