// The lighting model drawn with GL (under a virtual X server; skipped
// without one): a day scene comes out as its settings say, a night mission's
// settings give a moonlit, bluish surface, and a flash lights it warm.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='NightDraw*'
#include "support/test_game.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>

namespace rl::test {
namespace {

constexpr int kSize = 128;

struct Gl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0;
    Gl() {
        if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window = SDL_CreateWindow("night", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) return;
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    bool ok() const { return context && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    ~Gl() {
        if (context) {
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(1, &colour);
            glDeleteRenderbuffers(1, &depth);
            SDL_GL_DeleteContext(context);
        }
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // The middle pixel's red, green and blue, 0..255.
    std::array<int, 3> centre() const {
        uint8_t px[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
};

// A grey wall facing the camera, lit head-on by the sun.
TEST(NightDraw, DayIsDrawnAsSetAndTheNightIsMoonlitAndAFlashWarmsIt) {
    Gl gl;
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    auto* lighting = w.createObject("Lighting")->addComponent<render::RenderSettings>();
    auto* sun = w.createObject("Sun")->addComponent<render::Light>(); // travels +z: onto the wall's face
    auto* cam = w.createObject("Camera")->addComponent<render::Camera>();
    cam->clearFlags = render::Camera::Clear::SolidColor;
    cam->clearColor = math::Vec4(0, 0, 0, 1);
    core::SceneObject* wall = w.createObject("Wall");
    wall->transform().setPosition(math::Vec3(0, 0, 4));
    wall->transform().setLocalScale(math::Vec3(6, 6, 0.1f));
    auto* mr = wall->addComponent<render::MeshRenderer>();
    mr->mesh = "box";
    mr->materials = {"grey"};
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto draw = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        renderer.draw(w, 0, 0, kSize, kSize);
        return gl.centre();
    };

    // By day the plain lighting sum: grey x (ambient x 0.8 + sun) + the sun's highlight x 0.1.
    const float grey = 128.0f / 255.0f;
    const math::Vec3 ambient(lighting->ambientSkyColor), light(sun->color);
    const std::array<int, 3> day = draw();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(day[static_cast<size_t>(c)], (grey * (ambient[c] * 0.8f + light[c]) + 0.1f * light[c]) * 255.0f,
                    2.0f)
            << "channel " << c;

    // What MissionAI leaves at night. Unadapted, the wall would show about
    // grey x 0.1 x sun + its highlight: some 17 of 255.
    sun->intensity = 0.1f;
    lighting->skybox = "sky-night";
    lighting->ambientSkyColor = math::Vec4(0, 0, 0, 1);
    const std::array<int, 3> night = draw();
    EXPECT_GT(night[1], 40) << "the moonlit sky and the adaptation light it";
    EXPECT_LT(night[1], 140) << "and it is still night";
    EXPECT_GT(night[2], night[0]) << "moonlight is blue";

    // A weak flash 2 m off lights it in its own warm colour (a strong one burns it white).
    render::ParticleSystem::of(w)->addFlash(math::Vec3(0, 0, 2), math::Vec3(1, 0.75f, 0.45f), 0.5f, 4, 1);
    const std::array<int, 3> flash = draw();
    EXPECT_GT(flash[0], night[0] + 30);
    EXPECT_GT(flash[0] - flash[2], night[0] - night[2] + 15) << "the flash warms what it lights";
}

} // namespace
} // namespace rl::test
