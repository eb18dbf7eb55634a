// Aiming down the sights on the real player rig in the test range: the field
// of view narrows per weapon and comes back, the weapon rises to its sights,
// the look slows with the zoom, and the sniper rifle looks through its scope.
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/shooter/shooter.h"
#include "view/camera_control.h"
#include "view/scope_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rl::test {
namespace {

// Loads the Range scene in a headless engine and looks up the parts of its player rig once, so
// that the tests can play it like a user. A test selects a weapon on the rack, sets virtual
// buttons, steps the engine for a while and then compares the camera, the look controller, the
// weapon's position and the scope overlay. Time passes only through run() and frames(), so each
// wait must be long enough for the motion it covers. The buttons are static state outside the
// game, which is why they are released again.
struct RangeAim : ::testing::Test {
    TestGame g;
    game::CameraControl* cam = nullptr;
    render::Camera* camera = nullptr;
    shooter::WeaponRack* rack = nullptr;
    shooter::AimDownSights* ads = nullptr;
    shooter::LookController* look = nullptr;
    shooter::WeaponSway* sway = nullptr;
    game::ScopeOverlay* scope = nullptr;

    // The asserts stop a test before it follows a null pointer, and the half second at the end
    // lets the rig settle before anything is measured.
    void SetUp() override {
        ASSERT_TRUE(g.engine->scenes().loadNow("Range")) << (g.log.errors().empty() ? "" : g.log.errors()[0]);
        cam = g.world().findComponent<game::CameraControl>();
        camera = g.world().findComponent<render::Camera>();
        rack = g.world().findComponent<shooter::WeaponRack>();
        ads = g.world().findComponent<shooter::AimDownSights>();
        look = g.world().findComponent<shooter::LookController>();
        sway = g.world().findComponent<shooter::WeaponSway>();
        scope = g.world().findComponent<game::ScopeOverlay>();
        ASSERT_TRUE(cam && camera && rack && ads && look && sway && scope);
        g.run(0.5);
    }
    // The button state is static and outlives the game, so an aim still held here would carry over
    // into the next test.
    void TearDown() override { input::TouchInput::setButton("Aim", false); }

    // Waits out the switch before pressing, so the aim starts with a weapon that can raise its
    // sights. The button stays down on return.
    void hold(int weapon) {
        rack->selectWeapon(weapon);
        g.run(1.0); // ready
        input::TouchInput::setButton("Aim", true);
    }
    math::Vec3 weaponAt() { return rack->object().transform().localPosition(); }
    // One enabled renderer under the rack is enough for true, so false means that every one of
    // them is off.
    bool modelShown() {
        std::vector<render::MeshRenderer*> views;
        rack->object().getComponentsInChildren(views, true);
        bool any = false;
        for (auto* r : views)
            any = any || r->enabled();
        return any;
    }
    // The size of the view at `fov` relative to 65 degrees, as a ratio of half-angle tangents, not
    // of angles. For 20 degrees it is tan(10) / tan(32.5), about 0.277, where 20 / 65 would give
    // 0.308; for 65 it is 1.
    float zoomShare(float fov) { return std::tan(fov * 0.5f * math::kDeg2Rad) / std::tan(65 * 0.5f * math::kDeg2Rad); }
};

TEST_F(RangeAim, EachWeaponNarrowsTheViewRaisesItsSightsAndComesBack) {
    EXPECT_FLOAT_EQ(cam->baseFieldOfView, 65) << "the camera's own field of view is the base";
    std::vector<float> fov(5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        hold(i);
        const shooter::WeaponUnit& w = *rack->currentWeapon;
        ASSERT_EQ(w.weaponIndex, i);
        // Stops half way through the weapon's own aim time, where the view must lie strictly
        // between 65 and the weapon's field. The second half gets 0.1 s extra so that frame
        // rounding cannot leave it short.
        g.run(w.aimTime * 0.5);
        EXPECT_LT(camera->fieldOfView, 65) << "half way up";
        EXPECT_GT(camera->fieldOfView, w.aimFieldOfView);
        g.run(w.aimTime * 0.5 + 0.1);
        fov[i] = camera->fieldOfView;
        EXPECT_NEAR(fov[i], w.aimFieldOfView, 0.01f) << "at the sights within " << w.aimTime << " s";
        EXPECT_NEAR(look->zoomSensitivity, zoomShare(fov[i]), 1e-4f) << "the look slows with the zoom";
        EXPECT_NEAR(glm::length(weaponAt() - w.sightPosition), 0, 0.01f) << "the sights are at the eye";
        EXPECT_NEAR(weaponAt().x, 0, 0.01f) << "centred";
        // The weapon's own flag decides which outcome is expected: the scope shown and the model
        // hidden, or the reverse.
        const bool scoped = w.fpViewWhenAiming;
        EXPECT_EQ(ads->scoped, scoped);
        EXPECT_EQ(scope->shown, scoped);
        EXPECT_EQ(modelShown(), !scoped) << "the model hides only behind a scope";

        input::TouchInput::setButton("Aim", false);
        g.run(0.5);
        EXPECT_FLOAT_EQ(camera->fieldOfView, 65);
        EXPECT_FLOAT_EQ(look->zoomSensitivity, 1);
        EXPECT_NEAR(glm::length(weaponAt() - sway->restPosition), 0, 0.01f) << "back at rest";
        EXPECT_FALSE(scope->shown);
        EXPECT_TRUE(modelShown());
    }
    // A rifle a little, pistol and SMG a little less, the shotgun least, the scope most.
    EXPECT_LT(fov[2], 25);
    // Gives the order 2, 0, then 1 and 3, then 4, from narrowest to widest. Weapons 1 and 3 are
    // not compared with each other.
    EXPECT_LT(fov[2], fov[0]);
    EXPECT_LT(fov[0], fov[1]);
    EXPECT_LT(fov[0], fov[3]);
    EXPECT_LT(fov[1], fov[4]);
    EXPECT_LT(fov[3], fov[4]);
    EXPECT_LT(fov[4], 65);
}

// Each weapon is held: gloved hands on its grip and fore end, in the weapon's
// frame so they follow kick, sway and sights, and hidden with it behind the scope.
TEST_F(RangeAim, EveryWeaponIsHeldByHandsThatGoWithIt) {
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        rack->selectWeapon(i);
        g.run(1.0);
        core::SceneObject& model = rack->currentWeapon->object();
        const core::SceneObject* hands = model.findChild("Hands");
        ASSERT_NE(hands, nullptr);
        const auto* r = hands->getComponent<render::MeshRenderer>();
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(hands->activeInHierarchy() && r->enabled());
        const auto* weaponMesh = model.getComponent<render::MeshRenderer>()->meshData();
        const mesh::Mesh* m = r->meshData();
        ASSERT_TRUE(m && weaponMesh) << "the hands' mesh exists";
        // The hands' mesh is tied to the weapon's by name, so renaming one without the other fails
        // here.
        EXPECT_EQ(m->name, weaponMesh->name + "_hands");
        // The fists reach the weapon; the elbows stay below and behind it.
        EXPECT_LT(m->bounds.min.y, -0.25f);
        EXPECT_GT(m->bounds.max.z, weaponMesh->bounds.min.z);
        EXPECT_LT(m->bounds.max.z, weaponMesh->bounds.max.z);
    }
    // Weapon 2 is the one that looks through a scope, which the assert confirms before the hands
    // are checked.
    hold(2);
    g.run(0.6);
    ASSERT_TRUE(ads->scoped);
    EXPECT_FALSE(rack->currentWeapon->object().findChild("Hands")->getComponent<render::MeshRenderer>()->enabled())
        << "no hands in the lens";
}

TEST_F(RangeAim, AReloadOrASwitchLowersTheSights) {
    hold(0);
    g.run(0.4);
    // Weapon 0 aims at 50 degrees, so anything under 51 shows that the sights are practically up
    // before the reload starts.
    ASSERT_LT(camera->fieldOfView, 51);
    rack->currentWeapon->roundsLeft = 1;
    // Reload is down for a single frame while Aim stays held throughout. That is why the view can
    // narrow again later without a second press of Aim.
    input::TouchInput::setButton("Reload", true);
    g.frames(1);
    input::TouchInput::setButton("Reload", false);
    g.run(0.4);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 65) << "no sights while reloading";
    g.run(2.0);
    EXPECT_NEAR(camera->fieldOfView, 50, 0.01f) << "up again once loaded, still aiming";

    rack->selectWeapon(3);
    // One frame only: with Aim still held, a longer wait would let the new weapon start narrowing
    // the view.
    g.frames(1);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 65) << "the new weapon comes up from rest";
}

TEST_F(RangeAim, TheScopeTakesOverFromThirdPersonAndHandsItBack) {
    rack->selectWeapon(2);
    g.run(1.0);
    // A one-frame tap switches to third person, and the second that follows lets the switch finish
    // before it is checked.
    input::TouchInput::setButton("Camera", true);
    g.frames(1);
    input::TouchInput::setButton("Camera", false);
    g.run(1.0);
    ASSERT_TRUE(cam->thirdPersonActive);
    EXPECT_FALSE(modelShown()) << "the body carries its own rifle";

    // The first-person models stay hidden through the whole test, but for changing reasons: first
    // the third-person body, then the scope, then the body again.
    input::TouchInput::setButton("Aim", true);
    g.run(0.5);
    EXPECT_FALSE(cam->thirdPersonActive);
    EXPECT_TRUE(scope->shown);
    EXPECT_NEAR(camera->fieldOfView, 20, 0.01f);
    EXPECT_FALSE(modelShown());

    input::TouchInput::setButton("Aim", false);
    g.run(0.5);
    EXPECT_TRUE(cam->thirdPersonActive);
    EXPECT_FALSE(scope->shown);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 65) << "third person zooms by distance, not by the field of view";
    EXPECT_FALSE(modelShown()) << "back in third person the first-person models stay hidden";
    EXPECT_TRUE(g.world().find("PlayerRig/Player/Body")->activeSelf());
}

TEST_F(RangeAim, TheWindowSaysWhichDeviceLooks) {
    EXPECT_FALSE(look->mouseLook) << "touch until a mouse looks";
    EXPECT_TRUE(look->aimAssistOn());
    // The axis serves as a flag here: 1 while a mouse looks, 0 for touch. Aim assist follows it
    // both ways without being set itself.
    input::TouchInput::setAxis("Mouse Look", 1);
    g.frames(2);
    EXPECT_TRUE(look->mouseLook);
    EXPECT_FALSE(look->aimAssistOn()) << "off for the mouse by default";
    input::TouchInput::setAxis("Mouse Look", 0);
    g.frames(2);
    EXPECT_TRUE(look->aimAssistOn());
}

} // namespace
} // namespace rl::test
