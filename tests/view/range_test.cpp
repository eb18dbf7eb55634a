// The test range plays: the player walks, the sniper rifle drops a target, third person comes and goes.
#include "support/test_game.h"

#include "platform/input/input.h"
#include "platform/shooter/shooter.h"
#include "view/camera_control.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

TEST(Range, WalkShootATargetDownAndVisitThirdPerson) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Range")) << (g.log.errors().empty() ? "" : g.log.errors()[0]);
    EXPECT_TRUE(g.log.errors().empty()) << g.log.errors()[0];
    g.run(0.5);
    auto* motor = g.world().findComponent<shooter::PlayerMotor>();
    auto* rack = g.world().findComponent<shooter::WeaponRack>();
    auto* cam = g.world().findComponent<game::CameraControl>();
    ASSERT_TRUE(motor && rack && cam);
    EXPECT_TRUE(motor->grounded);

    input::TouchInput::setAxis("Vertical", 1);
    g.run(1.0);
    input::TouchInput::setAxis("Vertical", 0);
    EXPECT_GT(motor->transform().position().z, 2.5f) << "walked forward";

    // Back to the start, rifle 3 (the scoped one), aim at the middle target 32 m ahead.
    shooter::teleportPlayer(g.world(), {0, 1, 0});
    input::TouchInput::pressKey('3');
    g.run(1.0);
    ASSERT_EQ(rack->currentWeapon->weaponIndex, 2);
    input::TouchInput::setAxis("Aim Yaw", 0);
    input::TouchInput::setAxis("Aim Pitch", -1.2f);
    g.run(0.2);
    auto* target = g.world().find("Target2")->getComponent<shooter::DamageReceiver>();
    input::TouchInput::setButton("Fire", true);
    g.frames(2);
    input::TouchInput::setButton("Fire", false);
    g.run(1.0);
    EXPECT_TRUE(target->dead) << "hit points left: " << target->hitPoints;
    EXPECT_LT(target->transform().up().y, 0.5f) << "a killed target falls";

    input::TouchInput::setButton("Camera", true);
    g.frames(1);
    input::TouchInput::setButton("Camera", false);
    g.run(1.0);
    EXPECT_TRUE(cam->thirdPersonActive);
    EXPECT_TRUE(g.world().find("PlayerRig/Player/Body")->activeSelf()) << "the body shows in third person";
    input::TouchInput::setButton("Camera", true);
    g.frames(2);
    input::TouchInput::setButton("Camera", false);
    g.run(2.0);
    EXPECT_FALSE(cam->thirdPersonActive) << "a tap glides back to first person";
}

} // namespace
} // namespace rl::test

namespace rl::test {
namespace {

TEST(Range, AGrenadeIsThrownOffHandAndTakesTargetsWithIt) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Range"));
    g.run(0.5);
    auto* rack = g.world().findComponent<shooter::WeaponRack>();
    // Stand close to the middle target and lob one at its feet.
    shooter::teleportPlayer(g.world(), {0, 1, 20});
    input::TouchInput::setAxis("Aim Yaw", 0);
    input::TouchInput::setAxis("Aim Pitch", 0);
    g.run(0.3);
    int before = rack->grenades;
    input::TouchInput::setButton("Grenade", true);
    g.frames(1);
    input::TouchInput::setButton("Grenade", false);
    g.frames(1);
    EXPECT_TRUE(rack->offhandThrowing);
    g.run(1.0);
    EXPECT_FALSE(rack->offhandThrowing);
    EXPECT_EQ(rack->grenades, before - 1);
    auto* grenade = g.world().findComponent<shooter::Grenade>();
    ASSERT_NE(grenade, nullptr) << "in flight";
    g.run(1.0);
    math::Vec3 landed = grenade->transform().position();
    g.run(2.0);
    auto* target = g.world().find("Target2")->getComponent<shooter::DamageReceiver>();
    EXPECT_LT(target->hitPoints, target->initialHitPoints)
        << "the blast reached the target; the grenade lay at " << landed.x << ", " << landed.y << ", " << landed.z;
    g.run(2.0);
    EXPECT_EQ(g.world().findComponent<shooter::Grenade>(true), nullptr) << "gone once the bang played out";
}

} // namespace
} // namespace rl::test
