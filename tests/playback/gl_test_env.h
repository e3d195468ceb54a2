#pragma once
// A GUI application object and a current 3.3 core context on the test's main thread,
// standing in for the main window's.

#include <memory>

namespace platform {
class GlContext;
}

// Makes (once) the application object and the context, and makes the context current.
// Points HOME and the XDG folders at a folder of the build first.
// Null when no GL context can be made (no display).
platform::GlContext* testGlContext();

// Reads a `width` x `height` texture into `out` as RGBA floats, row 0 first as stored;
// `out` holds width * height * 4 floats. Needs a current context.
void readTextureRgba(unsigned texture, int width, int height, float* out);
