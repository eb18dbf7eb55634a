// Instanced drawing with GL (under a virtual X server; skipped without one):
// a field of boxes looks the same drawn in shared calls as drawn one by one,
// in far fewer calls; what differs per renderer (material, an override, a
// mirror, castShadows, a gun on the camera) is never merged away; culled
// boxes are not drawn, nor casters whose shadow falls where nothing is seen.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='InstancingDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rl::test {
namespace {

constexpr int kSize = 160;

// A ground, an oblique sun and a camera over a field of `side` x `side` boxes
// a metre across, 2 m apart, all grey unless a test changes them. The ground
// is a green box: in the shadow map, where colour does not count, it joins the boxes.
struct Field {
    TestGame game;
    render::Camera* cam = nullptr;
    std::vector<render::MeshRenderer*> boxes;

    explicit Field(int side) {
        core::World& w = game.world();
        w.createObject("Lighting")->addComponent<render::RenderSettings>()->skybox = "";
        core::SceneObject* sun = w.createObject("Sun");
        sun->transform().setRotation(math::lookRotation(glm::normalize(math::Vec3(1.0f, -1.2f, 0.4f))));
        sun->addComponent<render::Light>();
        core::SceneObject* c = w.createObject("Camera");
        c->tag = "MainCamera";
        c->transform().setPosition(math::Vec3(0, 12, -11));
        c->transform().setRotation(math::lookRotation(glm::normalize(math::Vec3(0, -12, 11))));
        cam = c->addComponent<render::Camera>();
        cam->clearFlags = render::Camera::Clear::SolidColor;
        cam->clearColor = math::Vec4(0, 0, 0, 1);
        add("Ground", math::Vec3(0, -0.05f, 0), math::Vec3(60, 0.1f, 60))->materials = {"green"};
        const float start = -static_cast<float>(side - 1);
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                boxes.push_back(add("Box", math::Vec3(start + 2.0f * x, 0.5f, start + 2.0f * z), math::Vec3(1)));
    }
    render::MeshRenderer* add(const char* name, math::Vec3 at, math::Vec3 size) {
        return addBox(game.world(), name, at, size);
    }
};

struct Picture {
    std::vector<uint8_t> pixels;
    render::Renderer::Stats stats;
};

Picture draw(const GlTarget& gl, render::Renderer& renderer, core::World& world, bool instancing) {
    renderer.setInstancing(instancing);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    EXPECT_TRUE(renderer.draw(world, 0, 0, kSize, kSize));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return Picture{gl.pixels(), renderer.stats()};
}

// Both pictures alike to a rounding step, and how many pixels are lit at all.
void expectSamePicture(const Picture& a, const Picture& b, const char* what) {
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    int worst = 0, differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        worst = std::max(worst, d);
        differ += d > 0;
    }
    EXPECT_LE(worst, 2) << what << ": " << differ << " channels differ";
}

// The summed RGB at world point `p`.
int rgbAt(const Picture& pic, const render::Camera& cam, math::Vec3 p) {
    const math::Vec3 v = cam.worldToViewportPoint(p, 1.0f);
    const int x = static_cast<int>(v.x * kSize), y = static_cast<int>(v.y * kSize);
    EXPECT_TRUE(v.z > 0 && x >= 0 && y >= 0 && x < kSize && y < kSize) << "off the picture";
    const size_t at = (static_cast<size_t>(std::clamp(y, 0, kSize - 1)) * kSize + std::clamp(x, 0, kSize - 1)) * 4;
    return pic.pixels[at] + pic.pixels[at + 1] + pic.pixels[at + 2];
}

TEST(InstancingDraw, AFieldOfBoxesLooksTheSameInFarFewerCalls) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    Field field(6);
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    ASSERT_TRUE(renderer.instancing() && renderer.culling()) << "both on unless turned off";
    const Picture alone = draw(gl, renderer, field.game.world(), false);
    const Picture shared = draw(gl, renderer, field.game.world(), true);
    expectSamePicture(alone, shared, "the field");
    EXPECT_EQ(alone.stats.instancedBatches, 0);
    EXPECT_EQ(alone.stats.objects, 37);
    EXPECT_EQ(shared.stats.objects, 37);
    EXPECT_EQ(shared.stats.triangles, alone.stats.triangles);
    // 36 boxes and the ground, in the view and in the shadow map: in the
    // view the boxes go in one call and the ground alone, in the map all in one.
    EXPECT_EQ(alone.stats.drawCalls, 2 * 37);
    EXPECT_EQ(shared.stats.drawCalls, 3);
    EXPECT_EQ(shared.stats.instancedBatches, 2);
    EXPECT_EQ(shared.stats.instances, 36 + 37);
    EXPECT_EQ(shared.stats.shadowDrawCalls, 1);
    // The boxes do throw shadows: the ground just past one, away from the sun, is darker than before it.
    const math::Vec3 box = field.boxes[14]->transform().position();
    EXPECT_LT(rgbAt(shared, *field.cam, box + math::Vec3(0.75f, -0.5f, 0)) + 40,
              rgbAt(shared, *field.cam, box + math::Vec3(-0.75f, -0.5f, 0)));
}

TEST(InstancingDraw, WhatDiffersPerRendererSplitsTheBatch) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    Field field(6);
    // Rows of two materials, one box overriding its row's, one mirrored, one
    // casting no shadow, one of glass (drawn blended, alone), and a gun on the camera.
    for (size_t i = 0; i < field.boxes.size(); ++i)
        field.boxes[i]->materials = {(i / 6) % 2 ? "red" : "grey"};
    ASSERT_TRUE(field.boxes[8]->setMaterial(0, "blue"));
    field.boxes[20]->transform().setLocalScale(math::Vec3(-1.4f, 1, 1));
    field.boxes[27]->castShadows = false;
    field.boxes[33]->materials = {"glass"};
    core::SceneObject* gun = field.game.world().createObject("Gun");
    gun->setParent(&field.cam->object());
    gun->transform().setLocalPosition(math::Vec3(0.3f, -0.3f, 0.6f));
    gun->transform().setLocalScale(math::Vec3(0.1f, 0.1f, 0.6f));
    gun->addComponent<render::MeshRenderer>()->mesh = "box";

    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    const Picture alone = draw(gl, renderer, field.game.world(), false);
    const Picture shared = draw(gl, renderer, field.game.world(), true);
    expectSamePicture(alone, shared, "mixed field");
    // The view: a grey batch (18) and a red one (18 less the three odd ones),
    // then the blue box, the mirrored box, the glass, the ground and the gun
    // alone. The shadow map: one call for all that cast (34 boxes, the
    // ground); the glass and the gun cast nothing.
    const int mainCalls = shared.stats.drawCalls - shared.stats.shadowDrawCalls;
    EXPECT_EQ(mainCalls, 2 + 5);
    EXPECT_EQ(shared.stats.shadowDrawCalls, 1);
    EXPECT_EQ(shared.stats.instances, (18 + 15) + 35);
    const math::Vec3 blue = field.boxes[8]->transform().position() + math::Vec3(0, 0.5f, 0);
    const math::Vec3 grey = field.boxes[7]->transform().position() + math::Vec3(0, 0.5f, 0);
    EXPECT_NE(rgbAt(shared, *field.cam, blue), rgbAt(shared, *field.cam, grey)) << "the override shows";
}

TEST(InstancingDraw, CulledBoxesAreNotDrawnAndMovedOnesFollow) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    Field field(6);
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    renderer.setShadows(false);
    draw(gl, renderer, field.game.world(), true);
    // Every other box goes far behind the camera, one box steps aside in view.
    for (size_t i = 0; i < field.boxes.size(); i += 2)
        field.boxes[i]->transform().setPosition(math::Vec3(static_cast<float>(i), 0.5f, -80.0f));
    field.boxes[9]->transform().setPosition(math::Vec3(0.5f, 1.5f, 0.5f));
    const Picture alone = draw(gl, renderer, field.game.world(), false);
    const Picture shared = draw(gl, renderer, field.game.world(), true);
    expectSamePicture(alone, shared, "half the field gone");
    EXPECT_EQ(shared.stats.culled, 18);
    EXPECT_EQ(shared.stats.instances, 18) << "only the boxes in view";
    EXPECT_EQ(shared.stats.instancedBatches, 1);

    renderer.setCulling(false);
    const Picture unculled = draw(gl, renderer, field.game.world(), true);
    EXPECT_EQ(unculled.stats.culled, 0);
    EXPECT_EQ(unculled.stats.instances, 36);
    expectSamePicture(shared, unculled, "culling off");
}

TEST(InstancingDraw, OnlyCastersWhoseShadowReachesTheViewAreDrawnIntoTheMap) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    Field field(6);
    // A sun behind the camera, so shadows run into the view. An 18 m pole
    // behind the camera throws its shadow in; a low box beside it and one far
    // to the side throw theirs where nothing is seen.
    field.game.world().find("Sun")->transform().setRotation(
        math::lookRotation(glm::normalize(math::Vec3(0.15f, -1.0f, 1.0f))));
    render::MeshRenderer* pole = field.add("Pole", math::Vec3(-3, 9, -20), math::Vec3(1, 18, 1));
    field.add("Low", math::Vec3(3, 0.5f, -20), math::Vec3(1));
    field.add("Aside", math::Vec3(-40, 0.5f, 10), math::Vec3(1));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    const Picture culled = draw(gl, renderer, field.game.world(), true);
    EXPECT_EQ(culled.stats.shadowCasters, 36 + 2) << "the field, the ground and the pole";
    renderer.setCulling(false);
    const Picture all = draw(gl, renderer, field.game.world(), true);
    EXPECT_EQ(all.stats.shadowCasters, 36 + 4);
    expectSamePicture(culled, all, "casters left out");
    renderer.setCulling(true);
    // The pole's shadow is in the picture, so leaving the pole out would show.
    const math::Vec3 inShadow(-1.0f, 0, -6.5f);
    pole->castShadows = false;
    const Picture noPole = draw(gl, renderer, field.game.world(), true);
    EXPECT_LT(rgbAt(culled, *field.cam, inShadow) + 40, rgbAt(noPole, *field.cam, inShadow));
}

} // namespace
} // namespace rl::test
