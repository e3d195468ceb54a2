/*
 * Builds GL shader programs from source and asks the current context about its extensions.
 * compileGlProgram compiles each stage through compileStage and then links them. On any failure it
 * deletes the GL objects it created, copies the relevant info log into the caller's string and
 * returns 0. Every call needs a GL context current on the calling thread.
 */
#include "platform/gl_program.h"

#include <cstring>
#include <vector>

#include "platform/gl.h"

namespace platform {
namespace {

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null. With a length of 0 the buffer still holds
    // one null, so data() is an empty string rather than unset memory.
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

GLuint compileStage(GLenum type, const char* source, std::string* error) {
    GLuint shader = glCreateShader(type);
    if (shader == 0) {
        if (error)
            *error = "glCreateShader failed";
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (error)
            *error = shaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

unsigned compileGlProgram(const char* vertexSource, const char* fragmentSource,
                          std::string* error) {
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertexSource, error);
    if (vs == 0)
        return 0;
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A linked program keeps its own copy of the code, so the stages are detached and deleted here
    // on both the success and the failure path.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (error) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1), '\0');
            glGetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, text.data());
            *error = text.data();
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool glExtensionAvailable(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // Only an exact match counts, so asking for a prefix of a longer extension name returns
        // false. Null entries are skipped.
        if (extension && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

}  // namespace platform
