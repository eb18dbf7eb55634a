// Skinned soldiers drawn with GL (under a virtual X server; skipped without
// one): poses reach the screen, and each soldier's palette goes up once a
// frame however many cameras see it.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='SkinnedDraw*'
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/render/render.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

namespace rl::test {
namespace {

constexpr int kSize = 256;

// A hidden window for the context and an offscreen target.
struct Gl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0;
    Gl() {
        if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window = SDL_CreateWindow("skinned", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
    // Lit pixels in the top half of the target (the clear colour is black).
    int litAbove() const {
        std::vector<uint8_t> px(kSize * kSize * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int lit = 0;
        for (int y = kSize / 2; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (px[(y * kSize + x) * 4] + px[(y * kSize + x) * 4 + 1] + px[(y * kSize + x) * 4 + 2] > 30) ++lit;
        return lit;
    }
};

TEST(SkinnedDraw, PosesReachTheScreenAndPalettesGoUpOncePerSoldier) {
    Gl gl;
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    // Three soldiers seen by two cameras: the second draws over the first.
    std::string soldiers;
    for (int i = 0; i < 3; ++i)
        soldiers += R"({"prefab": "SoldierBody", "name": "S)" + std::to_string(i) + R"(", "transform": {"position": [)" +
                    std::to_string(i - 1) + R"(, 0, 0]}},)";
    const std::string cam = R"({"type": "Camera", "clearFlags": 1, "clearColor": [0, 0, 0, 1], "fieldOfView": 50)";
    TestData data({{"S", R"({"objects": [)" + soldiers + R"(
        {"name": "Sun", "transform": {"rotation": [40, 160, 0]}, "components": [{"type": "Light"}]},
        {"name": "Far", "transform": {"position": [0, 1, 5], "rotation": [0, 180, 0]}, "components": [)" + cam + R"(, "depth": 0}]},
        {"name": "Near", "tag": "MainCamera", "transform": {"position": [0, 1, 3.5], "rotation": [0, 180, 0]},
         "components": [)" + cam + R"(, "depth": 1}]}]})"}});
    for (const char* dir : {"models", "prefabs", "materials"})
        fs::create_directory_symlink(repoData() / dir, data.root() / dir);
    TestGame game(data.root());
    ASSERT_TRUE(game.engine->scenes().loadNow("S"));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());

    auto frame = [&] {
        game.frames(1);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(game.world(), 0, 0, kSize, kSize));
    };
    game.frames(30);
    frame();
    EXPECT_EQ(renderer.stats().skinned, 6) << "three soldiers, two cameras";
    EXPECT_EQ(renderer.stats().paletteUploads, 3) << "one palette per soldier and frame";
    const int standing = gl.litAbove();
    EXPECT_GT(standing, 500);

    for (int i = 0; i < 3; ++i)
        game.world().find("S" + std::to_string(i))->getComponent<anim::Animator>()->play("Die");
    game.frames(120);
    frame();
    EXPECT_EQ(renderer.stats().paletteUploads, 3);
    EXPECT_LT(gl.litAbove(), standing / 4) << "the dead lie below the middle of the picture";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace rl::test
