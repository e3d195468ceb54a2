#pragma once
// Shader programs compiled at run time on the current context.

#include <string>

namespace platform {

// Compiles and links a vertex and a fragment stage. Returns the program name, or 0 with
// the compiler's or linker's log in `error`.
unsigned compileGlProgram(const char* vertexSource, const char* fragmentSource, std::string* error);

}  // namespace platform
