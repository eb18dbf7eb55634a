// Aiming on the shooter side: spread at the sights, look speed with the zoom,
// and the aim assist near a visible enemy soldier.
#include "npc_fixture.h"

#include "platform/shooter/vitals.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

// A target 20 m ahead spanning 1.5 degrees either way of the crosshair.
TEST_F(PlayerRig, TheSightsTightenTheSpread) {
    // The half width of 0.525 m at 20 m gives atan(0.525 / 20), about 1.5 degrees. That lies
    // between the two spreads tried here, 6 and 1.2 degrees, so the sights can hit every time
    // while the hip can't.
    core::SceneObject* target = box("Target", Vec3(0, 1.7f, 20), Vec3(1.05f, 1.05f, 0.2f));
    auto* d = target->addComponent<DamageReceiver>();
    // Enough hit points to outlast both runs of 60 rounds, since a dead target takes no more hits
    // and the count would stop short.
    d->hitPoints = d->initialHitPoints = 1e6f;
    rifle->spread = 6;
    rifle->aimSpread = 0.2f; // 1.2 degrees at the sights
    // Without this the view would climb from round to round, and the misses would measure recoil,
    // not spread.
    rifle->recoilPitch = rifle->recoilYaw = 0;
    // All 60 rounds are fired within one frame, so no interval may stand between them.
    rifle->fireInterval = 0;
    auto* ads = player->getComponent<AimDownSights>();
    auto hits = [&](float aim) {
        ads->aimAmount = aim;
        // The rack's count keeps growing over both runs, so each run reports only its own
        // difference.
        int before = rack->hitsLanded;
        for (int i = 0; i < 60; ++i) {
            // Topped up before each shot so that an empty magazine never makes fire() return
            // false.
            rifle->roundsLeft = 5;
            EXPECT_TRUE(rifle->fire());
        }
        return rack->hitsLanded - before;
    };
    EXPECT_LT(hits(0), 30) << "from the hip most rounds miss";
    EXPECT_EQ(hits(1), 60) << "at the sights every round hits";
}

TEST_F(PlayerRig, TheZoomSlowsTheLook) {
    // Keeps the aim assist out of the measurement, leaving the zoom as the one thing that scales
    // the look.
    look->aimAssistTouch = false;
    float yaw = look->yaw;
    in->lookX = 10;
    frames(1);
    float full = look->yaw - yaw;
    EXPECT_NEAR(full, 10 * look->sensitivity, 1e-3f);
    // lookX is still 10 from the first frame, so both frames turn on the same input and differ
    // only by this factor.
    look->zoomSensitivity = 0.3f;
    yaw = look->yaw;
    frames(1);
    EXPECT_NEAR(look->yaw - yaw, full * 0.3f, 1e-3f);
    in->lookX = 0;
}

TEST_F(PlayerRig, AtTheSightsTheWeaponHardlyLagsTheLook) {
    look->aimAssistTouch = false;
    auto* sway = weapon->getComponent<WeaponSway>();
    auto* ads = player->getComponent<AimDownSights>();
    auto lag = [&](float aim) {
        ads->aimAmount = aim;
        in->lookX = 3;
        frames(20);
        in->lookX = 0;
        // Read before any further frame runs, while the weapon still trails the turn. The 120
        // frames after it let the sway settle, so the next call starts from rest.
        float side = sway->localSide;
        frames(120);
        return side;
    };
    float hip = lag(0);
    EXPECT_LT(hip, -0.001f) << "turning right leaves the weapon to the left";
    // A quarter of the hip's lag is left at full aim: -0.004 at the hip would have to become
    // -0.001.
    EXPECT_NEAR(lag(1), hip * 0.25f, 1e-4f);
}

// One soldier 20 m ahead of the crosshair, the player turning slowly right.
struct AimAssist : NpcWorld {
    // Places a soldier `side` metres off the line, gives one frame of look input and returns the
    // degrees turned. The target the assist chose in that frame is left in `target`, null if there
    // was none.
    float turned(int32_t faction, bool wall = false, float side = 0, bool mouse = false) {
        FakeBrain* s = soldier("Soldier", Vec3(side, 0, 20), faction, true);
        s->eyeHeight = 1.6f;
        // Stands halfway and reaches from the ground to 3 m, so it covers the line from the
        // player's eye to the soldier.
        if (wall) box("Wall", Vec3(0, 1.5f, 10), Vec3(6, 3, 0.4f));
        // With no pull, a change in the turn can only come from the slowdown.
        look->aimAssistPull = 0;
        look->mouseLook = mouse;
        nextFrame();
        float yaw = look->yaw;
        in->lookX = 0.5f;
        frames(1);
        in->lookX = 0;
        target = look->aimAssistTarget.get();
        return look->yaw - yaw;
    }
    core::SceneObject* target = nullptr;
};

struct AssistCase {
    // Also used as the test's name, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* what;
    int32_t faction;
    bool wall;
    float side;
    bool mouse;
    bool slowed;
};

// AimAssist already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would add a second Test base.
struct AimAssistCases : AimAssist, ::testing::WithParamInterface<AssistCase> {};

TEST_P(AimAssistCases, SlowsTheLookOnlyNearAVisibleEnemy) {
    const AssistCase& c = GetParam();
    const float full = 0.5f * look->sensitivity;
    float t = turned(c.faction, c.wall, c.side, c.mouse);
    if (c.slowed) {
        EXPECT_LT(t, full * 0.9f);
        // The slowdown factor is the strongest braking allowed; one percent is left for rounding.
        EXPECT_GT(t, full * look->aimAssistSlowdown * 0.99f);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->name, "Soldier");
    } else {
        EXPECT_NEAR(t, full, 1e-4f);
        EXPECT_EQ(target, nullptr);
    }
}

// Half a metre off at 20 m is about 1.4 degrees and still slows the look; five metres is about 14
// degrees and does not. Faction 1 is the player's side here.
INSTANTIATE_TEST_SUITE_P(All, AimAssistCases,
                         ::testing::Values(AssistCase{"EnemyOnTheCrosshair", 2, false, 0, false, true},
                                           AssistCase{"EnemyHalfAMetreOff", 3, false, 0.5f, false, true},
                                           AssistCase{"Friend", 1, false, 0, false, false},
                                           AssistCase{"EnemyBehindAWall", 2, true, 0, false, false},
                                           AssistCase{"EnemyFiveMetresOff", 2, false, 5, false, false},
                                           AssistCase{"EnemyLookingWithTheMouse", 2, false, 0, true, false}),
                         [](const auto& p) { return std::string(p.param.what); });

TEST_F(AimAssist, AFriendWhoWasShotAtCountsAsAnEnemyAndTheMouseCanHaveItToo) {
    FakeBrain* s = soldier("Soldier", Vec3(0, 0, 20), 1, true);
    s->eyeHeight = 1.6f;
    // Faction 1 alone gets no assist, as the Friend case shows, so the slower turn below needs
    // both this flag and aimAssistMouse to take effect.
    s->playerAttacked = true;
    look->aimAssistMouse = true;
    look->mouseLook = true;
    look->aimAssistPull = 0;
    nextFrame();
    float yaw = look->yaw;
    in->lookX = 0.5f;
    frames(1);
    EXPECT_LT(look->yaw - yaw, 0.5f * look->sensitivity * 0.8f);
}

TEST_F(AimAssist, ThePullDrawsTheCrosshairOntoHimWhileThePlayerTurns) {
    // 0.4 m to the right at 20 m: a little over one degree.
    FakeBrain* s = soldier("Soldier", Vec3(0.4f, 0, 20), 2, true);
    s->eyeHeight = 1.6f;
    look->aimAssistPull = 6;
    look->aimAssistSlowdown = 1; // the pull alone
    nextFrame();
    float yaw = look->yaw;
    // The pull needs some look input to act. This is the least that counts: 30 frames of it add
    // only 0.03 times the sensitivity, so nearly all the turn measured is the pull's.
    in->lookX = 0.001f;
    frames(30);
    in->lookX = 0;
    float onHim = std::atan2(0.4f, 20.0f) * math::kRad2Deg;
    EXPECT_GT(look->yaw - yaw, 30 * 0.001f * look->sensitivity + 0.5f) << "pulled toward him";
    EXPECT_LT(look->yaw - yaw, onHim + 0.1f) << "but not past him";
    // Without look input nothing moves the view.
    yaw = look->yaw;
    // The pull is still set to 6 and the soldier is still there, so a view that stays put shows
    // that the input is what lets the pull work.
    frames(10);
    EXPECT_FLOAT_EQ(look->yaw, yaw);
}

} // namespace
} // namespace rl::test
