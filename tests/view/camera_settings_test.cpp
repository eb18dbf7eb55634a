// The player's view options on the real rig in the test range: the field of
// view and the touch aim assist follow the store from the next frame.
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"
#include "progress/game_settings.h"
#include "view/camera_control.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

using game::Setting;

struct RangeView : ::testing::Test {
    TestGame g;
    game::CameraControl* cam = nullptr;
    render::Camera* camera = nullptr;
    shooter::WeaponRack* rack = nullptr;
    shooter::LookController* look = nullptr;

    void SetUp() override {
        ASSERT_TRUE(g.engine->scenes().loadNow("Range"));
        cam = g.world().findComponent<game::CameraControl>();
        camera = g.world().findComponent<render::Camera>();
        rack = g.world().findComponent<shooter::WeaponRack>();
        look = g.world().findComponent<shooter::LookController>();
        ASSERT_TRUE(cam && camera && rack && look);
        g.run(0.5);
    }
    void TearDown() override { input::TouchInput::setButton("Aim", false); }
    // Weapon `i` ready and aimed for a second: at its sights.
    void aimWith(int i) {
        rack->selectWeapon(i);
        g.run(1.0);
        input::TouchInput::setButton("Aim", true);
        g.run(1.0);
    }
};

TEST_F(RangeView, TheFieldOfViewFollowsTheOptionFromTheNextFrame) {
    EXPECT_FLOAT_EQ(camera->fieldOfView, 65) << "the default";
    for (int fov : {55, 90, 72}) {
        game::setSetting(Setting::FieldOfView, fov);
        g.frames(1);
        EXPECT_FLOAT_EQ(cam->baseFieldOfView, static_cast<float>(fov));
        EXPECT_FLOAT_EQ(camera->fieldOfView, static_cast<float>(fov));
    }
    // Aiming narrows from the chosen view to the weapon's and comes back to it.
    game::setSetting(Setting::FieldOfView, 90);
    aimWith(0);
    EXPECT_NEAR(camera->fieldOfView, rack->currentWeapon->aimFieldOfView, 0.01f);
    input::TouchInput::setButton("Aim", false);
    g.run(1.0);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 90);
    // A weapon whose sights are wider than the chosen view keeps the view: aiming never widens.
    game::setSetting(Setting::FieldOfView, 55);
    aimWith(4);
    ASSERT_GT(rack->currentWeapon->aimFieldOfView, 55) << "the shotgun's sights are the wide ones";
    EXPECT_FLOAT_EQ(camera->fieldOfView, 55);
    // A damaged value plays at the default.
    input::TouchInput::setButton("Aim", false);
    store::settings().setInt("opt_fov", 500);
    g.run(1.0);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 65);
}

TEST_F(RangeView, TouchAimAssistFollowsTheOption) {
    EXPECT_TRUE(look->aimAssistTouch) << "on by default";
    game::setSetting(Setting::AimAssist, 0);
    g.frames(1);
    EXPECT_FALSE(look->aimAssistTouch);
    EXPECT_FALSE(look->aimAssistMouse) << "the mouse's stays its own";
    game::setSetting(Setting::AimAssist, 1);
    g.frames(1);
    EXPECT_TRUE(look->aimAssistTouch);
}

} // namespace
} // namespace rl::test
