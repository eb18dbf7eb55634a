// The test range plays: the player walks, the sniper rifle drops a target, third person comes and goes;
// the real rig's eye, animated angles and orbit pitch.
#include "support/test_game.h"

#include "platform/anim/anim.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/shooter/shooter.h"
#include "view/camera_control.h"

#include <gtest/gtest.h>

#include <cmath>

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
    // Thrown level from the eye, 22 m short of the middle target, it rolls to the target's feet.
    shooter::teleportPlayer(g.world(), {0, 1, 10});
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

namespace rl::test {
namespace {

// The range with the real player rig, standing still and looking level.
struct RangeRig : ::testing::Test {
    TestGame g;
    shooter::PlayerMotor* motor = nullptr;
    shooter::LookController* look = nullptr;
    game::CameraControl* cam = nullptr;
    core::SceneObject* camera = nullptr;

    void SetUp() override {
        ASSERT_TRUE(g.engine->scenes().loadNow("Range"));
        motor = g.world().findComponent<shooter::PlayerMotor>();
        look = g.world().findComponent<shooter::LookController>();
        cam = g.world().findComponent<game::CameraControl>();
        ASSERT_TRUE(motor && look && cam);
        camera = &cam->object();
    }
    void tap(const char* button) {
        input::TouchInput::setButton(button, true);
        g.frames(1);
        input::TouchInput::setButton(button, false);
    }
    // The camera's height above the player's feet.
    float eye() { return camera->transform().position().y - (motor->transform().position().y + motor->feetHeight); }
};

TEST_F(RangeRig, TheEyeSitsWhereASoldiersEyesAreInFirstPersonAndBackFromThirdPerson) {
    // From the first frame: no rise from the feet as the scene starts.
    for (int i = 0; i < 10; ++i) {
        g.frames(1);
        ASSERT_NEAR(eye(), 1.6f, 0.03f) << "frame " << i + 1;
    }
    // Behind the 1.2 m cover wall at (3, 0, 9), facing it from 0.8 m.
    shooter::teleportPlayer(g.world(), {3, 0.05f, 8});
    g.run(1.0);
    physics::PhysicsWorld* phys = physics::physicsWorld();
    const physics::LayerMask notThePlayer = ~(1 << 8);
    struct {
        const char* stance;
        const char* button;
        float eye;
        bool overTheWall;
    } cases[] = {
        {"standing", nullptr, 1.6f, true}, {"crouched", "Crouch", 1.0f, false}, {"prone", "Prone", 0.35f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stance);
        if (c.button) tap(c.button);
        g.run(1.5);
        EXPECT_NEAR(eye(), c.eye, 0.03f) << "first person";
        physics::RaycastHit hit;
        bool blocked = phys->raycast(camera->transform().position(), {0, 0, 1}, 3, hit, notThePlayer);
        EXPECT_EQ(!blocked, c.overTheWall) << "a level look across the wall";

        tap("Camera");
        g.run(1.5);
        ASSERT_TRUE(cam->thirdPersonActive);
        tap("Camera"); // a tap in third person glides back
        float glideEnd = -1;
        for (int i = 0; i < 120 && cam->thirdPersonActive; ++i) {
            g.frames(1);
            glideEnd = eye();
        }
        ASSERT_FALSE(cam->thirdPersonActive);
        EXPECT_NEAR(glideEnd, c.eye, 0.06f) << "the glide's last frame, still placed as third person";
        g.run(1.0);
        EXPECT_NEAR(eye(), c.eye, 0.03f) << "back in first person";
    }
}

// The camera's animator loops its idle state; once it has played through, the
// animated angles are cleared every frame, in every later loop too.
TEST_F(RangeRig, TheAnimatedAnglesResetOnceTheCamerasLoopingStateHasPlayedOut) {
    auto* animator = camera->getComponent<anim::Animator>();
    ASSERT_TRUE(animator && animator->currentStateLoops());
    const math::Vec3 angles(1, 2, 3), none(0.0f);
    g.run(0.5);
    cam->CameraAnglesAnim = angles;
    g.frames(1);
    EXPECT_EQ(cam->CameraAnglesAnim, angles) << "half way through the first loop";
    g.run(0.6);
    EXPECT_EQ(cam->CameraAnglesAnim, none);
    g.run(1.2);
    float n = animator->currentStateNormalizedTime(0);
    ASSERT_GT(n, 2.0f);
    ASSERT_LT(n - std::floor(n), 0.9f) << "early in a later loop";
    cam->CameraAnglesAnim = angles;
    g.frames(1);
    EXPECT_EQ(cam->CameraAnglesAnim, none);
}

TEST_F(RangeRig, TheOrbitPitchesFrom25DownTo85UpAndFirstPersonKeepsItsOwnLimits) {
    g.run(0.5);
    tap("Camera");
    g.run(0.5);
    ASSERT_TRUE(cam->thirdPersonActive);
    struct {
        float aim, orbit;
    } cases[] = {{85, 85}, {89, 85}, {-60, -25}, {40, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aim);
        input::TouchInput::setAxis("Aim Pitch", c.aim);
        g.run(1.0);
        EXPECT_NEAR(look->pitch, c.orbit, 1e-3f);
        // Standing still, the camera orbits on its own and looks along the orbit.
        float cameraPitch = std::asin(camera->transform().forward().y) * math::kRad2Deg;
        EXPECT_NEAR(cameraPitch, c.orbit, 0.5f);
    }
    // The range is the camera's, not the look controller's.
    cam->verticalMax = 60;
    input::TouchInput::setAxis("Aim Pitch", 80);
    g.run(1.0);
    EXPECT_NEAR(look->pitch, 60, 1e-3f);
    tap("Camera");
    g.run(2.0);
    ASSERT_FALSE(cam->thirdPersonActive);
    input::TouchInput::setAxis("Aim Pitch", 85);
    g.run(0.2);
    EXPECT_NEAR(look->pitch, look->maxPitch, 1e-3f) << "first person looks up to its own limit";
    input::TouchInput::setAxis("Aim Pitch", 0);
}

} // namespace
} // namespace rl::test
