#pragma once
// The AI runtime's start-up check, run once before the main window exists.

// Set once by the start-up check on the GUI thread, read afterwards.
extern bool g_tensorRtCapable;

// Temporary stand-in until the runtime setup is built: capable only where a
// compute device exists (a CUDA device, or the CPU pseudo-device asked for by
// KIRUN_CPU_PSEUDO_DEVICE=1); otherwise the player runs with the playback
// library's own frame blending. Returns true, so the main window opens.
bool runTensorRtBootstrap();
