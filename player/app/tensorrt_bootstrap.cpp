#include "app/tensorrt_bootstrap.h"

#include "platform/compute.h"

bool g_tensorRtCapable = false;

bool runTensorRtBootstrap() {
    // Temporary, until the runtime setup exists: the engine may start where a compute
    // device is there (a CUDA device, or the CPU pseudo-device the environment asks for).
    g_tensorRtCapable = !platform::compute::availableDevices().empty();
    return true;
}
