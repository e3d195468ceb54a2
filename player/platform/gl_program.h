#pragma once
// Shader programs compiled at run time on the current context, and what it offers them.

#include <string>

namespace platform {

// Compiles and links a vertex and a fragment stage. Returns the program name, or 0 with
// the compiler's or linker's log in `error`.
unsigned compileGlProgram(const char* vertexSource, const char* fragmentSource, std::string* error);
// True when the current context lists the extension `name` (for example
// "GL_ARB_derivative_control").
bool glExtensionAvailable(const char* name);

}  // namespace platform
