// Water volumes and teleports.
#include "player_rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

// ---- Water, teleport ---------------------------------------------------------

TEST_F(PlayerRig, WaterMakesThePlayerSwimWithoutGravity) {
    core::SceneObject* water = box("Water", Vec3(0, 5, 20), Vec3(10, 10, 10), true);
    water->addComponent<WaterVolume>();
    motor->warp(Vec3(0, 5, 20));
    // The rig is placed separately from the player: swimming is judged by the player,
    // cameraUnderwater by the camera.
    rig->transform().setPosition(Vec3(0, 5.5f, 20));
    frames(30);
    EXPECT_EQ(motor->waterVolumes, 1);
    EXPECT_TRUE(motor->swimming);
    // Half a second of free fall would cost about 1.2 m, so staying within 0.05 shows that gravity
    // is off.
    EXPECT_NEAR(pos().y, 5, 0.05f);
    EXPECT_FLOAT_EQ(motor->eyeHeightTarget, motor->feetHeight + motor->swimEyeHeight);
    EXPECT_TRUE(motor->cameraUnderwater);

    // The player has not moved out, so switching the volume off has to take back its count and the
    // camera flag by itself.
    water->setActive(false);
    frames(20);
    EXPECT_EQ(motor->waterVolumes, 0);
    EXPECT_FALSE(motor->cameraUnderwater);
    EXPECT_LT(pos().y, 4.9f); // falling again
}

// The volume keeps the camera it found: switched off it is out of the water,
// destroyed it is replaced by the next camera with the tag.
TEST_F(PlayerRig, WaterFollowsTheMainCameraThroughDeactivationAndReplacement) {
    core::SceneObject* water = box("Water", Vec3(0, 5, 20), Vec3(10, 10, 10), true);
    auto* volume = water->addComponent<WaterVolume>();
    // The rig alone goes in while the player stays at the start, which shows that these flags
    // follow the camera.
    rig->transform().setPosition(Vec3(0, 5.5f, 20));
    frames(2);
    ASSERT_TRUE(volume->cameraInside);

    camera->setActive(false);
    frames(2);
    EXPECT_FALSE(volume->cameraInside);
    EXPECT_FALSE(motor->cameraUnderwater);
    camera->setActive(true);
    frames(2);
    EXPECT_TRUE(motor->cameraUnderwater);

    world.destroy(*camera);
    core::SceneObject* dry = world.createObject("DryCamera");
    dry->tag = "MainCamera";
    // Well outside the water, whose centre is at z = 20. A volume still holding the old camera's
    // state would report it as inside.
    dry->transform().setPosition(Vec3(0, 1.7f, 0));
    frames(2);
    EXPECT_FALSE(volume->cameraInside) << "the new camera is out of the water";
    EXPECT_FALSE(motor->cameraUnderwater);
    dry->transform().setPosition(Vec3(0, 5, 20));
    frames(2);
    EXPECT_TRUE(motor->cameraUnderwater);
}

TEST_F(PlayerRig, TeleportMovesPlayerAndRigTogetherAndStampsTheTime) {
    frames(10);
    // The offset before the jump, which the teleport has to carry over unchanged.
    Vec3 rigFromPlayer = rig->transform().position() - pos();
    ASSERT_TRUE(teleportPlayer(world, Vec3(30, 0.95f, -12)));
    EXPECT_EQ(pos(), Vec3(30, 0.95f, -12));
    Vec3 d = rig->transform().position() - pos() - rigFromPlayer;
    EXPECT_NEAR(glm::length(d), 0, 1e-4f);
    // No frame has run since the teleport, so the stamp and the world time must be equal exactly.
    EXPECT_EQ(motor->teleportTime, static_cast<float>(world.time().time));
    // Half a second later the player must stand on the ground there and not have been pulled back.
    frames(30);
    EXPECT_TRUE(motor->grounded);
    EXPECT_NEAR(pos().x, 30, 0.01f);

    // With the player inactive there is nobody to move: the call returns false and logs one error.
    player->setActive(false);
    log.clear();
    EXPECT_FALSE(teleportPlayer(world, Vec3(0)));
    EXPECT_EQ(log.errors().size(), 1u);
}

} // namespace
} // namespace rl::test
