#pragma once
// The AI runtime's start-up check, run once before the main window exists.

// Set once by the start-up check on the GUI thread, read afterwards.
extern bool g_tensorRtCapable;
// UI string id the engine line shows when a GPU qualifies but this build's engine cannot
// run on it (0: none).
extern int g_startupEngineStatus;

// Decides whether the AI engine may run (the CPU pseudo-device, plain or given an
// RTX-class identity), and runs the runtime setup window when that identity lacks runtime
// libraries or the first engine. A real GPU starts at once without the AI engine. False
// ends the program before any player window.
bool runTensorRtBootstrap();
