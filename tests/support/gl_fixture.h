// Test support: a GL 3.3 context on a hidden window and an offscreen target
// for the drawing tests and benchmarks. Without a display ok() is false (and
// error says why) and the test skips; under xvfb-run it draws with software GL.
#pragma once

#include "platform/core/world.h"
#include "platform/render/render.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rl::test {

// A plain box of `size` centred at `at` in `world`: the drawing tests' furniture.
inline render::MeshRenderer* addBox(core::World& world, const char* name, math::Vec3 at, math::Vec3 size,
                                    const char* material = "grey") {
    core::SceneObject* o = world.createObject(name);
    o->transform().setPosition(at);
    o->transform().setLocalScale(size);
    auto* mr = o->addComponent<render::MeshRenderer>();
    mr->mesh = "box";
    mr->materials = {material};
    return mr;
}

struct GlTarget {
    int size;          // the width (a square target's side)
    int width, height;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0;
    std::string error; // why ok() is false

    explicit GlTarget(int side) : GlTarget(side, side) {}
    GlTarget(int w, int h) : size(w), width(w), height(h) {
        if (!std::getenv("DISPLAY")) {
            error = "no DISPLAY";
            return;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window = SDL_CreateWindow("rl_tests", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) {
            error = std::string("no GL 3.3 window: ") + SDL_GetError();
            return;
        }
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) error = "offscreen target incomplete";
    }
    GlTarget(const GlTarget&) = delete;
    GlTarget& operator=(const GlTarget&) = delete;
    ~GlTarget() {
        if (context) {
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(1, &colour);
            glDeleteRenderbuffers(1, &depth);
            SDL_GL_DeleteContext(context);
        }
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    bool ok() const { return context && error.empty(); }

    // The whole target as RGBA bytes, bottom row first.
    std::vector<uint8_t> pixels() const {
        std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    // The middle pixel's red, green and blue, 0..255.
    std::array<int, 3> centre() const {
        uint8_t px[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
};

// The summed RGB of a 5x5 patch of `gl`'s pixels round world point `p` as
// `cam` sees it, 0..765; a point off the picture fails the test.
inline float brightnessAt(const GlTarget& gl, const render::Camera& cam, math::Vec3 p) {
    const math::Vec3 v = cam.worldToViewportPoint(p, static_cast<float>(gl.width) / static_cast<float>(gl.height));
    const int cx = static_cast<int>(v.x * static_cast<float>(gl.width)),
              cy = static_cast<int>(v.y * static_cast<float>(gl.height));
    EXPECT_TRUE(v.z > 0 && cx >= 2 && cy >= 2 && cx < gl.width - 2 && cy < gl.height - 2) << "off the picture";
    const std::vector<uint8_t> px = gl.pixels();
    float sum = 0;
    const int x0 = std::clamp(cx, 2, gl.width - 3), y0 = std::clamp(cy, 2, gl.height - 3);
    for (int y = y0 - 2; y <= y0 + 2; ++y)
        for (int x = x0 - 2; x <= x0 + 2; ++x)
            for (int c = 0; c < 3; ++c)
                sum += px[static_cast<size_t>((y * gl.width + x) * 4 + c)];
    return sum / 25.0f;
}

} // namespace rl::test
