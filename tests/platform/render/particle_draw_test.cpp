// Particles and flashes drawn with GL (under a virtual X server; skipped
// without one): a particle reaches the screen in the batch, a wall in front
// hides it, and a flash lights a surface the sun does not.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='ParticleDraw*'
#include "support/test_game.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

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
        window = SDL_CreateWindow("particles", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
    // The summed red, green and blue of the middle pixel.
    int centre() const {
        uint8_t px[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return px[0] + px[1] + px[2];
    }
};

TEST(ParticleDraw, ABatchReachesTheScreenBehindWhatCoversItAndFlashesLightSurfaces) {
    Gl gl;
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    render::ParticleSystem* ps = render::ParticleSystem::of(w);
    ASSERT_NE(ps, nullptr);
    if (auto* s = w.createObject("Lighting")->addComponent<render::RenderSettings>()) {
        s->ambientSkyColor = math::Vec4(0, 0, 0, 1); // no sun, no sky: only flashes light anything
        s->skybox = "";
    }
    auto* cam = w.createObject("Camera")->addComponent<render::Camera>();
    cam->clearFlags = render::Camera::Clear::SolidColor;
    cam->clearColor = math::Vec4(0, 0, 0, 1);
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto draw = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        renderer.draw(w, 0, 0, kSize, kSize);
    };

    render::ParticleLayer l;
    l.speedMin = l.speedMax = 0;
    l.lifeMin = l.lifeMax = 10;
    l.sizeStart = l.sizeEnd = 1.0f;
    l.colorStart = l.colorEnd = math::Vec4(1, 1, 1, 1);
    l.blend = render::ParticleBlend::Additive;
    ps->emit(render::ParticleEffect{"", {l}}, math::Vec3(0, 0, 5), math::kUp);
    draw();
    EXPECT_EQ(renderer.stats().particles, 1);
    EXPECT_GT(gl.centre(), 600);

    // A dark wall in front: depth testing hides the particle behind it.
    core::SceneObject* wall = w.createObject("Wall");
    wall->transform().setPosition(math::Vec3(0, 0, 3));
    wall->transform().setLocalScale(math::Vec3(4, 4, 0.1f));
    auto* mr = wall->addComponent<render::MeshRenderer>();
    mr->mesh = "box";
    mr->materials = {"grey"};
    draw();
    EXPECT_LT(gl.centre(), 30);

    // A flash in front of the wall lights it.
    ps->clear();
    ps->addFlash(math::Vec3(0, 0, 2), math::Vec3(1, 0.8f, 0.5f), 3, 4, 1);
    draw();
    EXPECT_EQ(renderer.stats().pointLights, 1);
    EXPECT_GT(gl.centre(), 100);
}

} // namespace
} // namespace rl::test
