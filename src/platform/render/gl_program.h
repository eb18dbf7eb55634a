// render/gl_program: the GLSL header every program of the renderer starts
// with, and building a program from its two stages. Inside the GL context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace rl::render {

#if defined(RL_GLES)
inline constexpr const char* kGlslVersionLine = "#version 300 es\nprecision highp float;\n";
#else
inline constexpr const char* kGlslVersionLine = "#version 330 core\n";
#endif

// The linked program of `vertex` and `fragment` (bodies without the version
// line), or 0 after one error line naming `what` and the compiler's or
// linker's words.
GLuint linkProgram(const char* vertex, const char* fragment, const char* what);

} // namespace rl::render
