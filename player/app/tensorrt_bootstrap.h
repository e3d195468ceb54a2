#pragma once
// The AI runtime's start-up check, run once before the main window exists.

// Set once by the start-up check on the GUI thread, read afterwards.
extern bool g_tensorRtCapable;

// Decides whether the AI engine may run (an RTX-class device, or the CPU
// pseudo-device given such an identity), and runs the runtime setup window
// when runtime libraries or the first engine are missing. False ends the
// program before any player window.
bool runTensorRtBootstrap();
