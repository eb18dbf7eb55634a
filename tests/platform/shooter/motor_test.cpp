// The player motor against real colliders: controls, gaits, jumps, falls, stances, lean, recentring.
#include "player_rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

// ---- Controls ------------------------------------------------------------------------

TEST_F(PlayerRig, InputStateCopiesTouchInputPressesForOneFrameAndAimOnChange) {
    using input::TouchInput;
    // Makes the input state take its values from the static TouchInput, where the other tests
    // write its fields directly.
    in->readFromTouchInput = true;
    TouchInput::setAxis("Vertical", 1);
    TouchInput::setButton("Fire", true);
    TouchInput::setButton("LeanLeft", true);
    TouchInput::pressKey(50); // "2"
    TouchInput::setAxis("Aim Yaw", 30);
    frames(1);
    EXPECT_EQ(in->moveY, 1);
    EXPECT_TRUE(in->fireHeld);
    EXPECT_TRUE(in->firePressed);
    EXPECT_EQ(in->leanInput, -1);
    // Weapon slots count from zero, so the "2" key selects slot 1. With no key pressed the field
    // goes back to -1, as the next frame checks.
    EXPECT_EQ(in->selectWeapon, 1);
    EXPECT_TRUE(in->aimChanged);
    // The aim axis sets the yaw outright; it is not added to the present one as lookX is.
    EXPECT_EQ(look->yaw, 30);
    frames(1);
    EXPECT_TRUE(in->fireHeld);
    EXPECT_FALSE(in->firePressed);
    EXPECT_EQ(in->selectWeapon, -1);
    EXPECT_FALSE(in->aimChanged); // the axis holds its value: no new aim
    TouchInput::setButton("Fire", false);
    TouchInput::setAxis("Vertical", 0);
    frames(1);
    EXPECT_FALSE(in->fireHeld);
    EXPECT_EQ(in->moveY, 0);
}

// ---- Movement ------------------------------------------------------------------------

TEST_F(PlayerRig, WalkingFollowsTheYawAtTheGaitsSpeed) {
    // Yaw 0 faces +z and yaw 90 faces +x, so a step to the left at yaw 90 goes along +z. Speeds
    // are in metres per second, and the 60 frames walked make one second, so the distance covered
    // equals the speed.
    struct Case {
        float yaw, moveX, moveY;
        bool sprint;
        Vec3 direction;
        float speed;
    } cases[] = {
        {0, 0, 1, false, {0, 0, 1}, 4},  {90, 0, 1, false, {1, 0, 0}, 4},  {180, 0, 1, false, {0, 0, -1}, 4},
        {0, 1, 0, false, {1, 0, 0}, 4},  {90, -1, 0, false, {0, 0, 1}, 4}, {0, 0, 1, true, {0, 0, 1}, 7},
        {0, 0, -1, true, {0, 0, -1}, 4}, // sprinting only forward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " move " << c.moveX << "," << c.moveY);
        look->yaw = c.yaw;
        in->sprintHeld = c.sprint;
        // Lets the new yaw take hold before the start is noted. Each case begins where the last
        // one ended, so only the difference in position counts.
        frames(1);
        Vec3 start = pos();
        in->moveX = c.moveX;
        in->moveY = c.moveY;
        frames(60);
        in->moveX = in->moveY = 0;
        Vec3 d = pos() - start;
        EXPECT_NEAR(d.x, c.direction.x * c.speed, 0.25f);
        EXPECT_NEAR(d.z, c.direction.z * c.speed, 0.25f);
        EXPECT_NEAR(d.y, 0, 0.05f);
        EXPECT_TRUE(motor->moving);
        EXPECT_EQ(motor->sprinting, c.sprint && c.moveY > 0);
        // `moving` must be read while the walk is fresh, above, and must fall back soon after the
        // input stops.
        frames(2);
        EXPECT_FALSE(motor->moving);
        in->sprintHeld = false;
    }
}

TEST_F(PlayerRig, AWallStopsTheWalk) {
    box("Wall", Vec3(0, 1, 2), Vec3(10, 2, 0.2f));
    in->moveY = 1;
    frames(120);
    // The wall's near face is at 2 - 0.1 = 1.9 and the capsule's radius is 0.3, so the centre
    // stops at 1.6, with 0.02 of slack. Unhindered, two seconds at 4 m/s would have reached 8.
    EXPECT_LT(pos().z, 2 - 0.1f - 0.3f + 0.02f);
    // Guards against passing without having walked at all.
    EXPECT_GT(pos().z, 1.3f);
    EXPECT_FALSE(motor->moving); // pressing into the wall is not moving
    EXPECT_TRUE(motor->grounded);
}

TEST_F(PlayerRig, JumpIsJumpingUntilGroundedAgain) {
    float y0 = pos().y;
    // Runs the frame that takes the press, so the player is already off the ground in the checks
    // below.
    press(&InputState::jumpPressed);
    EXPECT_TRUE(motor->jumping);
    EXPECT_FALSE(motor->grounded);
    float top = y0;
    int airFrames = 0;
    // The cap of 120 frames ends the loop if the player never lands; the check for grounded after
    // it then fails.
    while (!motor->grounded && airFrames < 120) {
        EXPECT_TRUE(motor->jumping);
        top = std::max(top, pos().y);
        frames(1);
        ++airFrames;
    }
    EXPECT_TRUE(motor->grounded);
    EXPECT_FALSE(motor->jumping);
    // v^2 / 2g and 2v / g for the defaults.
    EXPECT_NEAR(top - y0, 5.0f * 5.0f / (2 * 18.0f), 0.08f);
    // With a jump speed of 5 and gravity of 18 the top is 25 / 36, about 0.69 m up, and the flight
    // lasts 10 / 18, about 0.56 s or 33 frames.
    EXPECT_NEAR(airFrames * kShooterDt, 2 * 5.0f / 18.0f, 0.1f);
    EXPECT_NEAR(pos().y, y0, 0.03f);
}

TEST_F(PlayerRig, FallingDistanceGrowsOffALedgeIsReadOnLandingAndClearedAfter) {
    box("Ledge", Vec3(0, 1.5f, 0), Vec3(2, 3, 2)); // top at 3
    // The origin is 0.9 above the feet, so this puts them 0.05 over the ledge's top and settle()
    // lets them come down onto it.
    motor->warp(Vec3(0, 3.95f, 0));
    settle();
    in->moveY = 1;
    float last = 0;
    int frame = 0;
    bool fell = false;
    // Being grounded ends the loop only after a fall, because the first frames are still spent
    // walking on the ledge. The frame cap stops a walk that never leaves it.
    while (!(fell && motor->grounded) && frame++ < 300) {
        frames(1);
        if (!motor->grounded) {
            fell = true;
            EXPECT_FALSE(motor->jumping); // walked off, did not jump
            EXPECT_GE(motor->fallingDistance, last);
            last = motor->fallingDistance;
        }
    }
    in->moveY = 0;
    ASSERT_TRUE(fell);
    ASSERT_TRUE(motor->grounded);
    // The landing frame still holds the fall: the ledge's height, less what
    // the round foot slid down over its edge before it left it.
    EXPECT_GT(motor->fallingDistance, 3.0f - capsule->radius);
    EXPECT_LT(motor->fallingDistance, 3.05f);
    frames(1);
    // Whoever wants the height of a fall has to read it in the landing frame; one frame later it
    // is gone.
    EXPECT_EQ(motor->fallingDistance, 0);
}

TEST_F(PlayerRig, CrouchLowersEyeAndCapsuleAndWaitsForHeadroomToStand) {
    // The capsule's bottom in world space, taken once while standing. The eye heights below are
    // all measured from it, so they hold only as long as the feet don't move.
    float feet = pos().y + capsule->center.y - capsule->height / 2;
    // This rig's origin is the capsule's centre: the eye is measured from the feet all the same.
    EXPECT_FLOAT_EQ(motor->feetHeight, -0.9f);
    // eyeHeightTarget is relative to the player's origin, so the origin's height is added and the
    // feet's taken away to compare it with the motor's eye heights, which count from the feet.
    auto eyeAboveFeet = [&] { return pos().y + motor->eyeHeightTarget - feet; };
    EXPECT_NEAR(eyeAboveFeet(), motor->standEyeHeight, 1e-4f);
    press(&InputState::crouchPressed);
    EXPECT_TRUE(motor->crouched);
    EXPECT_NEAR(eyeAboveFeet(), motor->crouchEyeHeight, 1e-4f);
    EXPECT_EQ(motor->eyeSmoothTime, motor->crouchEyeSmooth);
    EXPECT_FLOAT_EQ(capsule->height, motor->crouchHeight);
    // A shorter capsule about the same centre would lift its bottom off the ground, so the centre
    // has to come down by half the height lost.
    EXPECT_NEAR(pos().y + capsule->center.y - capsule->height / 2, feet, 1e-4f); // the feet stay
    EXPECT_FLOAT_EQ(motor->capsuleHeight(), motor->crouchHeight);

    // A ceiling at 1.4: too low to stand.
    core::SceneObject* ceiling = box("Ceiling", Vec3(0, 1.5f, 0), Vec3(4, 0.2f, 4));
    frames(2);
    // The same press that crouches also asks to stand up, and it is refused while the ceiling is
    // in the way.
    press(&InputState::crouchPressed);
    EXPECT_TRUE(motor->crouched);
    // A jump from a crouch needs the headroom too: with none, it neither stands the player up nor
    // leaves the ground.
    press(&InputState::jumpPressed);
    EXPECT_TRUE(motor->crouched);
    EXPECT_FALSE(motor->jumping);

    world.destroyNow(*ceiling);
    frames(2);
    // A refused request is not kept for later. Had the player stood up by himself once the ceiling
    // went, this press would crouch him again and the next check would fail.
    press(&InputState::crouchPressed);
    EXPECT_FALSE(motor->crouched);
    EXPECT_NEAR(eyeAboveFeet(), motor->standEyeHeight, 1e-4f);
    EXPECT_FLOAT_EQ(capsule->height, motor->standHeight);

    press(&InputState::pronePressed);
    EXPECT_TRUE(motor->prone);
    EXPECT_NEAR(eyeAboveFeet(), motor->proneEyeHeight, 1e-4f);
    EXPECT_GT(motor->proneEyeHeight, 0.0f) << "above the ground";
    EXPECT_LT(capsule->height, motor->crouchHeight);
}

TEST_F(PlayerRig, TimeScaleZeroFreezesMotorAndView) {
    world.setTimeScale(0);
    Vec3 start = pos();
    float yaw = look->yaw;
    in->moveY = 1;
    in->lookX = 5;
    // Left set for all 30 frames, so a motor that took input while time stands still would surely
    // jump.
    in->jumpPressed = true;
    frames(30);
    EXPECT_EQ(pos(), start);
    EXPECT_EQ(look->yaw, yaw);
    EXPECT_FALSE(motor->jumping);
    // Jump and look are cleared before time runs again; otherwise the player would jump and turn
    // off the straight line measured next.
    in->jumpPressed = false;
    in->lookX = 0;
    world.setTimeScale(1);
    frames(30);
    // moveY is still 1: half a second at 4 m/s is about 2 m, well over the one metre asked for.
    EXPECT_GT(pos().z, start.z + 1);
}

TEST_F(PlayerRig, LeanEasesToTheInputOnlyStandingAndAWallCutsItShort) {
    core::SceneObject* leanPoint = world.createObject("LeanPoint", player);
    leanPoint->transform().setLocalPosition(Vec3(0, 0.8f, 0));
    motor->leanObj = leanPoint;
    in->leanInput = 1;
    frames(90);
    // leanAmt is the signed share of a full lean, 1 to the right and -1 to the left, and
    // leanOffset is the sideways distance it comes to. The 90 frames give it time to ease all the
    // way.
    EXPECT_FLOAT_EQ(motor->leanAmt, 1);
    EXPECT_FLOAT_EQ(motor->leanOffset, motor->leanDistance);
    EXPECT_NEAR(leanPoint->transform().localPosition().x, motor->leanDistance, 1e-5f);
    EXPECT_NEAR(leanPoint->transform().localPosition().y, 0.8f, 1e-5f);

    in->sprintHeld = true; // no lean while sprinting
    in->moveY = 1;
    frames(90);
    EXPECT_EQ(motor->leanAmt, 0);
    // leanInput has stayed at 1 throughout, so the lean comes back by itself once the sprint ends.
    in->sprintHeld = false;
    in->moveY = 0;
    frames(10);

    // A wall 0.4 to the right leaves 0.15 for the head.
    box("Wall", pos() + Vec3(0.5f, 0, 0), Vec3(0.2f, 4, 4));
    frames(90);
    // The wall's near face is at 0.5 - 0.1 = 0.4 from the player, and the clearance is kept
    // between it and the head.
    EXPECT_NEAR(motor->leanOffset, 0.4f - PlayerMotor::kLeanClearance, 0.02f);
    in->leanInput = -1; // the other side is open
    frames(90);
    EXPECT_FLOAT_EQ(motor->leanAmt, -1);

    // Lower stances take the head, and so the lean point, down as far as the eye.
    for (bool InputState::*stance : {&InputState::crouchPressed, &InputState::pronePressed}) {
        press(stance);
        // Measured from the standing eye for both stances, because 0.8 is the lean point's
        // standing height; the drops don't add up from crouch to prone.
        float drop = (motor->prone ? motor->proneEyeHeight : motor->crouchEyeHeight) - motor->standEyeHeight;
        EXPECT_NEAR(leanPoint->transform().localPosition().y, 0.8f + drop, 1e-5f);
    }
}

// ---- Recentring ----

TEST_F(PlayerRig, OriginShifterRecentresEveryRootAroundThePlayer) {
    auto* shifter = player->addComponent<OriginShifter>();
    // The first warp, to 40, stays inside this distance and must not shift. The second lies about
    // 61 from the origin, sqrt(60² + 10²), and must.
    shifter->threshold = 50;
    frames(1);
    motor->warp(Vec3(40, 0.95f, 0));
    frames(2);
    EXPECT_EQ(shifter->shiftCount, 0);
    motor->warp(Vec3(60, 0.95f, 10));
    frames(1);
    EXPECT_EQ(shifter->shiftCount, 1);
    EXPECT_NEAR(pos().x, 0, 0.2f);
    EXPECT_NEAR(pos().z, 0, 0.2f);
    // The ground began at the origin, so it moves by the opposite of the player's position, to -60
    // and -10, and the two keep their places relative to each other.
    EXPECT_NEAR(ground->transform().position().x, -60, 0.2f);
    EXPECT_NEAR(ground->transform().position().z, -10, 0.2f);
    EXPECT_EQ(shifter->lastShiftTime, static_cast<float>(world.time().time));
    frames(10);
    EXPECT_TRUE(motor->grounded); // the ground's collider followed
}

} // namespace
} // namespace rl::test
