// Render components: slots, the main camera, the sun and the scene lighting.
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using render::Camera;
using render::Light;
using render::MeshRenderer;
using render::RenderSettings;

// Sets up small scenes in code or from JSON and checks what the render components answer, with no
// look at a drawn picture. The main camera, the sun and the lighting are worked out from the
// world's state at the time of the call, so tests switch objects on and off and simply ask again.
// Scene data names component types as text, so this function has to run before a scene is loaded;
// tests that add components directly do without it. Bad values are expected to be refused with a
// logged error or moved into range.
void ensureRegistered() {
    if (!core::registry().find("MeshRenderer")) render::registerClasses(core::registry());
}

TEST(MeshRenderer, SlotsFallBackToTheLastMaterialAndCanBeReplaced) {
    TestGame g;
    auto* r = g.world().createObject("Soldier")->addComponent<MeshRenderer>();
    r->mesh = "soldier"; // four slots
    EXPECT_EQ(r->materialCount(), 4u);
    EXPECT_EQ(r->material(0), ""); // nothing named: default grey
    // Two names for four slots: slot 0 has its own, and slots 2 and 3 use the last entry, "skin".
    r->materials = {"uniform_camo", "skin"};
    EXPECT_EQ(r->material(0), "uniform_camo");
    EXPECT_EQ(r->material(3), "skin");

    // Writing slot 3 makes the list grow from two entries to four, so slot 2 has to be filled in
    // as well.
    ASSERT_TRUE(r->setMaterial(3, "gun_metal"));
    // Slot 2 showed the last entry and still does.
    EXPECT_EQ(r->materials, (std::vector<std::string>{"uniform_camo", "skin", "skin", "gun_metal"}));
    ASSERT_TRUE(r->setMaterial(0, "uniform_enemy"));
    EXPECT_EQ(r->material(0), "uniform_enemy");

    // Valid slots are 0 to 3. One past the end and a negative index are both refused, each with an
    // error, and the list stays as it was.
    EXPECT_FALSE(r->setMaterial(4, "red"));
    EXPECT_FALSE(r->setMaterialByIndex(-1, "red"));
    EXPECT_EQ(r->materials.size(), 4u);
    ASSERT_EQ(g.log.errors().size(), 2u);
    EXPECT_NE(g.log.errors()[0].find("material slot 4 is outside its 4 slots"), std::string::npos);

    // An unknown mesh is one error, however often it is asked for, and has no bounds.
    r->mesh = "sodlier";
    EXPECT_EQ(r->materialCount(), 4u); // the list still counts
    EXPECT_EQ(r->meshData(), nullptr);
    EXPECT_EQ(r->meshData(), nullptr);
    EXPECT_FALSE(r->worldBounds().valid);
    // Two refused slots plus one unknown mesh make three, although the mesh was asked for several
    // times.
    EXPECT_EQ(g.log.errors().size(), 3u);
}

TEST(MeshRenderer, WorldBoundsFollowTheTransform) {
    TestGame g;
    core::SceneObject* o = g.world().createObject("Crate");
    auto* r = o->addComponent<MeshRenderer>();
    r->mesh = "box";
    o->transform().setLocalPosition({10, 1, 0});
    o->transform().setLocalScale({2, 2, 2});
    // The box reaches half a metre each way from its centre. Scaled by 2 that is 1 m, so x starts
    // at 10 - 1 = 9 and y ends at 1 + 1 = 2.
    const mesh::Bounds b = r->worldBounds();
    EXPECT_NEAR(b.min.x, 9, 1e-5f);
    EXPECT_NEAR(b.max.y, 2, 1e-5f);
}

TEST(Camera, MainIsTheTaggedOneElseTheFirstActive) {
    TestGame g;
    EXPECT_EQ(render::mainCamera(g.world()), nullptr);
    core::SceneObject* a = g.world().createObject("A");
    auto* ca = a->addComponent<Camera>();
    core::SceneObject* b = g.world().createObject("B");
    auto* cb = b->addComponent<Camera>();
    g.frames(1);
    EXPECT_EQ(render::mainCamera(g.world()), ca);
    // The tag outranks scene order: the second camera wins as soon as it has it.
    b->tag = "MainCamera";
    EXPECT_EQ(render::mainCamera(g.world()), cb);
    // Disabling the component and deactivating its object, as done further down, both take a
    // camera out of the choice, even a tagged one.
    cb->setEnabled(false);
    EXPECT_EQ(render::mainCamera(g.world()), ca);
    cb->setEnabled(true);
    b->setActive(false);
    EXPECT_EQ(render::mainCamera(g.world()), ca);
    b->setActive(true);

    // Drawing order is by depth, scene order among equals.
    ca->depth = 5;
    core::SceneObject* c = g.world().createObject("C");
    auto* cc = c->addComponent<Camera>();
    EXPECT_EQ(render::activeCameras(g.world()), (std::vector<Camera*>{cb, cc, ca}));
}

TEST(Camera, ViewportPointsAndRaysAgree) {
    TestGame g;
    core::SceneObject* o = g.world().createObject("Cam");
    auto* cam = o->addComponent<Camera>();
    o->transform().setLocalPosition({3, 2, 1});
    o->transform().setLocalEulerAngles({20, 130, 0});
    const float aspect = 16.0f / 9.0f;
    // A round trip: each viewport point becomes a ray, a point 25 m along it is projected back,
    // and the same viewport point must come out. The camera is moved and turned so that an error
    // in either transform would show.
    for (math::Vec2 v : {math::Vec2(0.5f, 0.5f), math::Vec2(0.1f, 0.9f), math::Vec2(1, 0)}) {
        const render::Ray ray = cam->viewportPointToRay(v, aspect);
        const math::Vec3 p = cam->worldToViewportPoint(ray.at(25), aspect);
        EXPECT_NEAR(p.x, v.x, 1e-4f);
        EXPECT_NEAR(p.y, v.y, 1e-4f);
        // A positive depth means that the ray runs forwards. A point behind the camera could
        // project to the same x and y.
        EXPECT_GT(p.z, 0);
    }
    const render::Ray centre = cam->viewportPointToRay({0.5f, 0.5f}, aspect);
    EXPECT_NEAR(glm::length(centre.direction - o->transform().forward()), 0, 1e-5f);
}

TEST(Light, TheSunIsTheFirstActiveDirectionalLight) {
    TestGame g;
    EXPECT_EQ(render::mainLight(g.world()), nullptr);
    auto* point = g.world().createObject("Lamp")->addComponent<Light>();
    // The lamp comes first in the scene, so it would be picked if the type were ignored. The sun's
    // type is not set and is directional by default.
    point->type = Light::Type::Point;
    core::SceneObject* s = g.world().createObject("Sun");
    auto* sun = s->addComponent<Light>();
    s->transform().setLocalEulerAngles({90, 0, 0});
    EXPECT_EQ(render::mainLight(g.world()), sun);
    EXPECT_NEAR(sun->direction().y, -1, 1e-5f); // pitched down: shines downwards
    sun->setEnabled(false);
    EXPECT_EQ(render::mainLight(g.world()), nullptr);
}

TEST(RenderSettings, LightingIsTheScenesOwnAndWritableForNightMode) {
    TestGame g;
    // With no RenderSettings in the world this is the shared fallback, the same object that
    // lighting() returns without a world.
    render::SceneLighting& fallback = render::lighting(g.world());
    EXPECT_EQ(&fallback, &render::lighting());
    core::SceneObject* o = g.world().createObject("RenderSettings");
    auto* settings = o->addComponent<RenderSettings>();
    render::SceneLighting& l = render::lighting(g.world());
    // Compares addresses: the component is itself the SceneLighting handed out, not a copy, so
    // what is written through `l` shows up in `settings`.
    EXPECT_EQ(&l, static_cast<render::SceneLighting*>(settings));
    l.skybox = "sky-night";
    l.ambientSkyColor = math::Vec4(0, 0, 0, 1);
    EXPECT_EQ(settings->skybox, "sky-night");
    EXPECT_EQ(settings->ambientSkyColor, math::Vec4(0, 0, 0, 1));
    // An inactive RenderSettings no longer counts, and the fallback takes over again.
    o->setActive(false);
    EXPECT_EQ(&render::lighting(g.world()), &fallback);
}

TEST(RenderComponents, LoadFromSceneDataWithTheirFields) {
    ensureRegistered();
    TestData data(TestData::Files{{"Range", R"({"objects": [
        {"name": "RenderSettings", "components": [{"type": "RenderSettings", "ambientSkyColor": "#202830ff",
            "skybox": "sky-night", "fog": true, "fogColor": [0.1, 0.1, 0.2], "fogStart": 20, "fogEnd": 90}]},
        {"name": "Sun", "transform": {"rotation": [50, 30, 0]},
         "components": [{"type": "Light", "intensity": 0.2, "color": "#aabbffff"}]},
        {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 1.7, -8]},
         "components": [{"type": "Camera", "fieldOfView": 70, "farClip": 400, "clearFlags": 1, "cullingMask": 255}]},
        {"name": "Enemy", "components": [{"type": "MeshRenderer", "mesh": "soldier",
            "materials": ["uniform_enemy", "skin", "gear_tan", "gun_metal"]}]}
    ]})"}});
    // Written before the game is created on this data root. The library holds "skin" alone, and
    // naming other materials in the scene still logs no error on load.
    writeFile(data.root() / "materials" / "materials.json", R"({"materials": [{"name": "skin"}]})");
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("Range")) << g.log.errors()[0];
    EXPECT_TRUE(g.log.errors().empty()) << g.log.errors()[0];

    Camera* cam = render::mainCamera(g.world());
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->fieldOfView, 70);
    EXPECT_FLOAT_EQ(cam->farClip, 400);
    // The scene stores the enum as a number; 1 is read back as SolidColor.
    EXPECT_EQ(cam->clearFlags, Camera::Clear::SolidColor);
    EXPECT_EQ(cam->cullingMask, 255);
    // The light in the scene data gives no type, so it is found as the sun through the directional
    // default.
    Light* sun = render::mainLight(g.world());
    ASSERT_NE(sun, nullptr);
    EXPECT_FLOAT_EQ(sun->intensity, 0.2f);
    const render::SceneLighting& l = render::lighting(g.world());
    EXPECT_TRUE(l.fog);
    EXPECT_EQ(l.skybox, "sky-night");
    EXPECT_FLOAT_EQ(l.fogEnd, 90);
    auto* r = g.world().findComponent<MeshRenderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->material(2), "gear_tan");

    // The material library follows the engine's data root.
    EXPECT_EQ(render::materials().names(), (std::vector<std::string>{"skin"}));
    EXPECT_TRUE(g.log.errors().empty());
}

TEST(RenderComponents, OutOfRangeCameraValuesAreKeptSane) {
    ensureRegistered();
    TestData data(TestData::Files{{"S", R"({"objects": [{"name": "Cam", "components": [
        {"type": "Camera", "fieldOfView": 500, "nearClip": -1, "farClip": 0}]},
        {"name": "Sun", "components": [{"type": "Light", "intensity": -3}]}]})"}});
    writeFile(data.root() / "materials" / "materials.json", R"({"materials": []})");
    TestGame g(data.root());
    ASSERT_TRUE(g.engine->scenes().loadNow("S")) << g.log.errors()[0];
    Camera* cam = render::mainCamera(g.world());
    ASSERT_NE(cam, nullptr);
    // The tangent of half the angle grows without limit towards 180 degrees, so the field of view
    // has to stop short of it.
    EXPECT_FLOAT_EQ(cam->fieldOfView, 179);
    EXPECT_GT(cam->nearClip, 0);
    // The far plane was given as 0, which is not beyond any positive near plane. The exact
    // replacements are left open; what counts is that near is above zero and far lies behind it.
    EXPECT_GT(cam->farClip, cam->nearClip);
    EXPECT_FLOAT_EQ(render::mainLight(g.world())->intensity, 0);
}

} // namespace
} // namespace rl::test
