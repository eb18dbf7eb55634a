// Sun shadows and the sky drawn with GL (under a virtual X server; skipped
// without one): a box and a soldier shade the ground away from the sun and
// not towards it, the option turns them off, a flat ground alone is evenly
// lit (no acne), and the sun's disc stands out of the day sky.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='ShadowDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace rl::test {
namespace {

constexpr int kSize = 192;
// The sun travels down at 45 degrees towards +x: shadows fall on the +x side.
const math::Vec3 kSunTravel = glm::normalize(math::Vec3(1.0f, -1.0f, 0.0f));

// A grey ground 60 m across, a sun, and a camera looking down on the middle.
struct Yard {
    TestGame& game;
    render::Camera* cam = nullptr;
    render::Light* sun = nullptr;

    explicit Yard(TestGame& g) : game(g) {
        core::World& w = game.world();
        w.createObject("Lighting")->addComponent<render::RenderSettings>()->skybox = "";
        core::SceneObject* s = w.createObject("Sun");
        s->transform().setRotation(math::lookRotation(kSunTravel));
        sun = s->addComponent<render::Light>();
        core::SceneObject* c = w.createObject("Camera");
        c->tag = "MainCamera";
        c->transform().setPosition(math::Vec3(0, 9, -9));
        c->transform().setRotation(math::lookRotation(glm::normalize(math::Vec3(0, -9, 9))));
        cam = c->addComponent<render::Camera>();
        cam->clearFlags = render::Camera::Clear::SolidColor;
        cam->clearColor = math::Vec4(0, 0, 0, 1);
        add("Ground", math::Vec3(0, -0.05f, 0), math::Vec3(60, 0.1f, 60));
    }
    render::MeshRenderer* add(const char* name, math::Vec3 at, math::Vec3 size) {
        return addBox(game.world(), name, at, size);
    }
};

TEST(ShadowDraw, ABoxShadesTheGroundAwayFromTheSunAndTheOptionTurnsItOff) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame game;
    Yard yard(game);
    // A box 1 m square and 2 m tall: its shadow reaches 2 m along +x.
    render::MeshRenderer* box = yard.add("Box", math::Vec3(0, 1, 0), math::Vec3(1, 2, 1));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    ASSERT_TRUE(renderer.shadows()) << "on unless turned off";
    auto draw = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(yard.game.world(), 0, 0, kSize, kSize));
    };
    const math::Vec3 far(1.4f, 0, 0), foot(0.65f, 0, 0), near(-1.4f, 0, 0), aside(1.4f, 0, 2.5f);

    draw();
    EXPECT_GT(renderer.stats().shadowCasters, 0);
    EXPECT_GT(renderer.stats().shadowDrawCalls, 0);
    const float lit = brightnessAt(gl, *yard.cam, near);
    EXPECT_GT(lit, 150.0f);
    EXPECT_LT(brightnessAt(gl, *yard.cam, far), lit * 0.75f) << "the far side lies in the box's shadow";
    EXPECT_LT(brightnessAt(gl, *yard.cam, foot), lit * 0.75f) << "the shadow starts at the box's foot";
    EXPECT_NEAR(brightnessAt(gl, *yard.cam, aside), lit, 6.0f) << "beside the shadow the ground is lit";

    box->castShadows = false;
    draw();
    EXPECT_NEAR(brightnessAt(gl, *yard.cam, far), lit, 6.0f) << "a box that casts no shadow";
    box->castShadows = true;

    renderer.setShadows(false);
    draw();
    EXPECT_EQ(renderer.stats().shadowCasters, 0) << "no shadow pass at all";
    EXPECT_EQ(renderer.stats().shadowDrawCalls, 0);
    EXPECT_NEAR(brightnessAt(gl, *yard.cam, far), lit, 6.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShadowDraw, AFlatGroundWithNothingOnItIsEvenlyLitAndWhatRidesOnTheCameraCastsNothing) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame game;
    Yard yard(game);
    // A gun held just in front of the eye, under the camera as the player's is.
    core::SceneObject* gun = yard.game.world().createObject("Gun");
    gun->setParent(&yard.cam->object());
    gun->transform().setLocalPosition(math::Vec3(0.3f, -0.3f, 0.4f));
    gun->transform().setLocalScale(math::Vec3(0.1f, 0.1f, 0.6f));
    gun->addComponent<render::MeshRenderer>()->mesh = "box";
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    // The ground across the lower half of the view, near and far, with
    // shadows and without: the highlight moves over it, the shadow map must not.
    std::vector<math::Vec3> points;
    for (float z = -4; z <= 8; z += 1.5f)
        for (float x = -5; x <= 5; x += 2.5f)
            points.emplace_back(x, 0, z);
    std::vector<float> plain;
    for (bool shadows : {false, true}) {
        renderer.setShadows(shadows);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(yard.game.world(), 0, 0, kSize, kSize));
        for (size_t i = 0; i < points.size(); ++i) {
            const float b = brightnessAt(gl, *yard.cam, points[i]);
            if (!shadows) {
                EXPECT_GT(b, 150.0f);
                plain.push_back(b);
            } else {
                EXPECT_NEAR(b, plain[i], 3.0f) << "the ground shadows itself at " << points[i].x << ", " << points[i].z;
            }
        }
    }
    EXPECT_EQ(renderer.stats().shadowCasters, 1) << "the ground only";
}

TEST(ShadowDraw, ASoldierCastsItsShadow) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestData data({{"S", std::string(R"({"objects": [{"prefab": "SoldierBody", "name": "Soldier"}]})")}});
    for (const char* dir : {"models", "prefabs", "materials"})
        fs::create_directory_symlink(repoData() / dir, data.root() / dir);
    TestGame game(data.root());
    ASSERT_TRUE(game.engine->scenes().loadNow("S"));
    game.frames(10);
    Yard yard(game);
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto at = [&](bool shadows, math::Vec3 p) {
        renderer.setShadows(shadows);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        EXPECT_TRUE(renderer.draw(yard.game.world(), 0, 0, kSize, kSize));
        return brightnessAt(gl, *yard.cam, p);
    };
    // The body's shadow about a metre off its feet, away from the sun; the
    // same ground on the sun's side.
    const math::Vec3 behind(0.9f, 0, 0), before(-0.9f, 0, 0);
    const float off = at(false, behind);
    const float on = at(true, behind);
    EXPECT_GT(renderer.stats().skinned, 0);
    EXPECT_LT(on, off * 0.8f) << "the soldier's body shades the ground";
    EXPECT_NEAR(at(true, before), at(false, before), 6.0f) << "not on the sun's side";
}

TEST(ShadowDraw, TheSunsDiscIsBrighterThanTheDaySkyAroundIt) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    w.createObject("Lighting")->addComponent<render::RenderSettings>();
    const math::Vec3 travel = glm::normalize(math::Vec3(0.2f, -0.5f, 1.0f));
    w.createObject("Sun")->addComponent<render::Light>()->transform().setRotation(math::lookRotation(travel));
    core::SceneObject* c = w.createObject("Camera");
    c->transform().setRotation(math::lookRotation(-travel)); // at the sun
    auto* cam = c->addComponent<render::Camera>();
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    const std::array<int, 3> disc = gl.centre();
    const math::Vec3 eye = c->transform().position();
    const math::Vec3 sunward = -travel;
    // Sky 12 degrees off the sun, to either side.
    const math::Vec3 side = glm::normalize(glm::cross(sunward, math::Vec3(0, 1, 0)));
    for (float s : {-1.0f, 1.0f}) {
        const math::Vec3 away = eye + (sunward * std::cos(0.21f) + side * (s * std::sin(0.21f))) * 100.0f;
        EXPECT_GT(disc[0] + disc[1] + disc[2], brightnessAt(gl, *cam, away) + 80.0f);
    }
    EXPECT_GT(disc[0] + disc[1] + disc[2], 700) << "the disc is near white";
}

} // namespace
} // namespace rl::test
