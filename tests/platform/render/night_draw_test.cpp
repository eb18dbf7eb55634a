// The lighting model drawn with GL (under a virtual X server; skipped
// without one): a day scene comes out as its settings say, a night mission's
// settings give a moonlit, bluish surface, and a flash lights it warm.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='NightDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <array>

namespace rl::test {
namespace {

constexpr int kSize = 128;

// A grey wall facing the camera, lit head-on by the sun.
TEST(NightDraw, DayIsDrawnAsSetAndTheNightIsMoonlitAndAFlashWarmsIt) {
    GlTarget gl(kSize);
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
