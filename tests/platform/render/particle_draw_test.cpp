// Particles and flashes drawn with GL (under a virtual X server; skipped
// without one): a particle reaches the screen in the batch, a wall in front
// hides it, and a flash lights a surface the sun does not.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='ParticleDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <array>

namespace rl::test {
namespace {

constexpr int kSize = 128;

// The summed red, green and blue of the middle pixel.
int centreSum(const GlTarget& gl) {
    const std::array<int, 3> c = gl.centre();
    return c[0] + c[1] + c[2];
}

TEST(ParticleDraw, ABatchReachesTheScreenBehindWhatCoversItAndFlashesLightSurfaces) {
    GlTarget gl(kSize);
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
    EXPECT_GT(centreSum(gl), 600);

    // A dark wall in front: depth testing hides the particle behind it.
    core::SceneObject* wall = w.createObject("Wall");
    wall->transform().setPosition(math::Vec3(0, 0, 3));
    wall->transform().setLocalScale(math::Vec3(4, 4, 0.1f));
    auto* mr = wall->addComponent<render::MeshRenderer>();
    mr->mesh = "box";
    mr->materials = {"grey"};
    draw();
    EXPECT_LT(centreSum(gl), 30);

    // A flash in front of the wall lights it.
    ps->clear();
    ps->addFlash(math::Vec3(0, 0, 2), math::Vec3(1, 0.8f, 0.5f), 3, 4, 1);
    draw();
    EXPECT_EQ(renderer.stats().pointLights, 1);
    EXPECT_GT(centreSum(gl), 100);
}

} // namespace
} // namespace rl::test
