#include "app/tensorrt_bootstrap.h"

bool g_tensorRtCapable = false;

bool runTensorRtBootstrap() {
    // Temporary: no GPU detection yet.
    g_tensorRtCapable = false;
    return true;
}
