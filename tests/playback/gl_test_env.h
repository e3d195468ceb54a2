#pragma once
// A GUI application object and a current 3.3 core context on the test's main thread,
// standing in for the main window's.

#include <functional>
#include <memory>
#include <vector>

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

// Runs `draw` with the context current on a window of `width` x `height` (its default
// framebuffer, which the driver may keep the other way up from an FBO), then reads its
// back buffer into `out` as RGBA floats, row 0 = top, and makes the test context current
// again. False when no such window can be drawn to.
bool drawIntoWindow(int width, int height, const std::function<void()>& draw,
                    std::vector<float>& out);
