#pragma once
// The AI runtime's start-up check, run once before the main window exists.

// Set once by the start-up check on the GUI thread, read afterwards.
extern bool g_tensorRtCapable;

// Temporary stand-in until the runtime setup is built: decides "not capable"
// (the player runs with the playback library's own frame blending) and
// returns true, so the main window opens. False would end the program.
bool runTensorRtBootstrap();
