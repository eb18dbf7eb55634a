// Skinned soldiers drawn with GL (under a virtual X server; skipped without
// one): poses reach the screen, and each soldier's palette goes up once a
// frame however many cameras see it.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='SkinnedDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

constexpr int kSize = 256;

// Lit pixels in the top half of the target (the clear colour is black).
int litAbove(const GlTarget& gl) {
    const std::vector<uint8_t> px = gl.pixels();
    int lit = 0;
    for (int y = kSize / 2; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (px[(y * kSize + x) * 4] + px[(y * kSize + x) * 4 + 1] + px[(y * kSize + x) * 4 + 2] > 30) ++lit;
    return lit;
}

TEST(SkinnedDraw, PosesReachTheScreenAndPalettesGoUpOncePerSoldier) {
    GlTarget gl(kSize);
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
    const int standing = litAbove(gl);
    EXPECT_GT(standing, 500);

    for (int i = 0; i < 3; ++i)
        game.world().find("S" + std::to_string(i))->getComponent<anim::Animator>()->play("Die");
    game.frames(120);
    frame();
    EXPECT_EQ(renderer.stats().paletteUploads, 3);
    EXPECT_LT(litAbove(gl), standing / 4) << "the dead lie below the middle of the picture";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace rl::test
