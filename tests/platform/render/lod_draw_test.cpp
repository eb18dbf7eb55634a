// Levels of detail with GL (under a virtual X server; skipped without one):
// far walls of sandbags draw coarser levels and a near one its whole mesh,
// and the picture is the same as with every mesh drawn whole.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='LodDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rl::test {
namespace {

constexpr int kSize = 480; // tall enough that a wall at its switch distance fills some pixels

TEST(LodDraw, FarWallsDrawFewerTrianglesAndLookTheSame) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame game;
    core::World& w = game.world();
    w.createObject("Lighting")->addComponent<render::RenderSettings>()->skybox = "";
    core::SceneObject* sun = w.createObject("Sun");
    sun->transform().setRotation(math::lookRotation(glm::normalize(math::Vec3(0.4f, -1.0f, 0.6f))));
    sun->addComponent<render::Light>();
    core::SceneObject* c = w.createObject("Camera");
    c->tag = "MainCamera";
    c->transform().setPosition(math::Vec3(0, 1.2f, 0));
    auto* cam = c->addComponent<render::Camera>();
    cam->farClip = 500;
    cam->clearFlags = render::Camera::Clear::SolidColor;
    addBox(w, "Ground", math::Vec3(0, -0.05f, 100), math::Vec3(60, 0.1f, 220), "grass");
    auto wall = [&](const char* name, math::Vec3 at) {
        core::SceneObject* o = w.createObject(name);
        o->transform().setPosition(at);
        auto* r = o->addComponent<render::MeshRenderer>();
        r->mesh = "sandbag_wall";
        r->materials = {"sandbag"};
        return r;
    };
    render::MeshRenderer* nearWall = wall("Near", math::Vec3(-1.2f, 0, 6));
    render::MeshRenderer* midWall = wall("Middle", math::Vec3(0.5f, 0, 24));
    render::MeshRenderer* farWall = wall("Far", math::Vec3(1.0f, 0, 140));
    const size_t whole = nearWall->meshData()->triangleCount();
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto draw = [&](bool lod) {
        renderer.setLod(lod);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        EXPECT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
        return gl.pixels();
    };
    // Alone, the near wall draws whole either way.
    farWall->setEnabled(false);
    midWall->setEnabled(false);
    draw(true);
    const size_t nearOnly = renderer.stats().triangles;
    EXPECT_GE(nearOnly, whole);
    draw(false);
    EXPECT_EQ(renderer.stats().triangles, nearOnly);
    // The one 24 m off draws fewer, the one 140 m off fewer still.
    midWall->setEnabled(true);
    draw(true);
    const size_t withMiddle = renderer.stats().triangles;
    EXPECT_LT(withMiddle, nearOnly + whole);
    EXPECT_GT(withMiddle, nearOnly + whole / 4);
    farWall->setEnabled(true);

    const std::vector<uint8_t> off = draw(false);
    EXPECT_EQ(renderer.stats().triangles, nearOnly + 2 * whole);
    const std::vector<uint8_t> on = draw(true);
    const size_t far = renderer.stats().triangles - withMiddle;
    EXPECT_LT(far, whole / 3) << "the far wall on the coarsest level";
    EXPECT_GT(far, 0u) << "but still drawn";
    // The same picture, but for a few pixels of the far walls' outlines.
    int differ = 0;
    for (size_t i = 0; i < on.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            if (std::abs(on[i + k] - off[i + k]) > 40) {
                ++differ;
                break;
            }
    // (About 140 here; a level drawn from the wrong vertices makes several hundred.)
    EXPECT_LT(differ, 300) << differ << " pixels differ";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace rl::test
