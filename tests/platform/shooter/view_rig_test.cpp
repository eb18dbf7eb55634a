// The view rig: bob, look and recoil, the third-person body.
#include "platform/render/render.h"
#include "player_rig_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rl::test {
namespace {

// ---- Bob ----

TEST_F(PlayerRig, BobSwingsWithTheGaitSettlesStandingAndTheDipMovesTheWeapon) {
    auto* ads = player->getComponent<AimDownSights>();
    // Peak sideways bob of one gait. The first 30 frames let the swing build up, then the largest
    // |x| of the next 60 is kept, since a single sample could land near a zero crossing. The input
    // stays held on return, so it has to be released before a standing check.
    auto swing = [&](bool sprint) {
        in->sprintHeld = sprint;
        in->moveY = 1;
        frames(30);
        float most = 0;
        for (int i = 0; i < 60; ++i) {
            frames(1);
            most = std::max(most, std::abs(ads->camPositionBob.x));
        }
        return most;
    };
    // The declarators run left to right: the walk is measured first and the sprint carries on from
    // it without a stop.
    float walk = swing(false), sprint = swing(true);
    EXPECT_GT(walk, ads->bobAmount * 0.8f);
    EXPECT_GT(sprint, walk * 1.5f);
    in->sprintHeld = false;
    in->moveY = 0;
    frames(60);
    // Compared exactly: within 60 frames of standing the bob has to land on zero, not just fade
    // towards it.
    EXPECT_EQ(ads->camPositionBob, math::Vec2(0.0f));
    EXPECT_EQ(ads->camAngleBob, Vec3(0.0f));

    // Taken once the bob is zero, so the dip is the one thing left to move the weapon. It is an
    // offset from this height and must not add up: back at 0, the weapon is back at rest.
    float rest = weapon->transform().localPosition().y;
    ads->jumpAmt = -0.05f; // the camera's landing dip
    frames(1);
    EXPECT_NEAR(weapon->transform().localPosition().y, rest - 0.05f, 1e-5f);
    ads->jumpAmt = 0;
    frames(1);
    EXPECT_NEAR(weapon->transform().localPosition().y, rest, 1e-5f);
}

// ---- View ----------------------------------------------------------------------------

TEST_F(PlayerRig, LookInputTurnsPlayerAndRigAndMouseUpLooksUp) {
    in->lookX = 10;
    in->lookY = 5;
    frames(1);
    in->lookX = in->lookY = 0;
    EXPECT_FLOAT_EQ(look->lookDeltaX, 20);
    EXPECT_FLOAT_EQ(look->pitch, 10); // sensitivity 2, up is positive pitch
    EXPECT_NEAR(player->transform().eulerAngles().y, 20, 1e-3f);
    // Yaw 20 and pitch 10 give about sin 10° = 0.17 up and cos 10° · sin 20° = 0.34 to the right,
    // so both clear 0.1 if the rig took both turns.
    Vec3 f = rig->transform().forward();
    EXPECT_GT(f.y, 0.1f);
    EXPECT_GT(f.x, 0.1f);

    // 1000 times the sensitivity is far past the limit; the pitch has to stop exactly on it.
    in->lookY = 1000;
    frames(1);
    in->lookY = 0;
    EXPECT_EQ(look->pitch, look->maxPitch);

    // The runner's absolute aim, once per change; and look input is ignored
    // just after the camera moved the player.
    in->aimYaw = 45;
    in->aimPitch = 10;
    in->aimChanged = true;
    frames(1);
    // Lowered before look input is tried again, so the absolute aim cannot be what holds the yaw
    // at 45 below.
    in->aimChanged = false;
    EXPECT_EQ(look->yaw, 45);
    EXPECT_EQ(look->pitch, 10);
    // Opens a short window. lookX stays at 10 all along: after three frames the yaw has not moved,
    // after eight it has, so the window must end in between.
    look->movedStamp = static_cast<float>(world.time().time);
    in->lookX = 10;
    frames(3);
    EXPECT_EQ(look->yaw, 45);
    frames(5);
    EXPECT_GT(look->yaw, 45);
}

// ---- Body ----

// The camera writes thirdPersonActive; the body follows it and publishes constantLooking.
TEST_F(PlayerRig, BodyShowsWhileInThirdPersonInPlaceOfTheFirstPersonWeapons) {
    core::SceneObject* model = world.createObject("Body", player);
    auto* body = player->addComponent<PlayerBody>();
    body->model = model;
    auto* rifleView = rifle->object().addComponent<render::MeshRenderer>();
    frames(1);
    EXPECT_FALSE(model->activeSelf());
    EXPECT_EQ(body->cameraObj.get(), camera) << "found by its tag";

    // The test plays the camera's part by setting the flag itself.
    body->thirdPersonActive = true;
    frames(1);
    EXPECT_TRUE(model->activeSelf());
    EXPECT_TRUE(body->shown);
    EXPECT_FALSE(rifleView->enabled()) << "the body carries its own rifle";

    body->thirdPersonActive = false;
    frames(1);
    EXPECT_FALSE(model->activeSelf());
    EXPECT_FALSE(body->shown);
    EXPECT_TRUE(rifleView->enabled());

    // constantLooking is aim or fire. The flag for third person is already false here, so the
    // value is kept up while the body is hidden too.
    struct {
        bool aim, fire, looking;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (auto& c : cases) {
        in->aimHeld = c.aim;
        in->fireHeld = c.fire;
        frames(1);
        EXPECT_EQ(body->constantLooking, c.looking) << "aim " << c.aim << " fire " << c.fire;
    }
}

} // namespace
} // namespace rl::test
