// The yardstick for the game window's memory: an SDL2 window with the same
// OpenGL 3.3 core context and nothing else, cleared and swapped for a while.
//   empty_window [frames] [--triangle]   (default 120 frames)
// --triangle also draws one shaded triangle a frame: under software GL the
// first draw call brings in the shader compiler, a fixed cost of any 3D.
// Compare its peak resident size with the game's, under the same Xvfb:
// Built as build/rl_empty_window; tools/window_memory runs both and prints the ratio:
//   xvfb-run -a -s "-screen 0 1280x720x24" /usr/bin/time -v build/rl_empty_window
//   xvfb-run -a -s "-screen 0 1280x720x24" /usr/bin/time -v build/ridgeline --scene GamePlay --seconds 10
#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

int main(int argc, char** argv) {
    int frames = 120;
    bool triangle = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--triangle") == 0)
            triangle = true;
        else
            frames = std::atoi(argv[i]);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "empty_window: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("empty", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "empty_window: no GL window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetSwapInterval(1);
    GLuint program = 0, vao = 0;
    if (triangle) {
        const char* vs = "#version 330 core\nvoid main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) "
                         "* 2.0 - 0.5, 0.0, 1.0); }\n";
        const char* fs =
            "#version 330 core\nout vec4 c; void main() { c = vec4(gl_FragCoord.xy / 1280.0, 0.5, 1.0); }\n";
        program = glCreateProgram();
        for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            const GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(program, s);
            glDeleteShader(s);
        }
        glLinkProgram(program);
        glGenVertexArrays(1, &vao);
    }
    for (int i = 0; i < frames; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (triangle) {
            glUseProgram(program);
            glBindVertexArray(vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        SDL_GL_SwapWindow(window);
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
