#pragma once
// OpenGL 3.3 core entry points. libGL dispatches every call to the context current
// on the calling thread; context creation lives in gl_context.h.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
