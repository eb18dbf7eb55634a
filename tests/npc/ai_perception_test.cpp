// The NPC's sight and hearing: the settle second, hearing loud and silent
// shots, the player behind, the lean point, range, walls and an NPC target's shots.
#include "npc/ai_fixture.h"

namespace rl::test {
namespace {

// A standing enemy whose routines are stopped, so each test drives CanSeeTarget itself.
struct Perception : NpcLevel {
    AI* a = nullptr;
    void SetUp() override {
        NpcLevel::SetUp();
        a = npc("Enemy", Vec3(0, 0, 0), 0, [](AI& ai) { ai.factionNum = 2; });
        a->stopAllRoutines();
        AIProbe{*a}.spawnTime() = now() - 5;
    }
};

TEST_F(Perception, NothingChangesInTheFirstSecondAfterSpawn) {
    placePlayer(Vec3(0, 0, 10));
    a->target = player;
    a->targetEyeHeight = 0.45f;
    AIProbe{*a}.spawnTime() = now() - 0.9f;
    a->CanSeeTarget();
    EXPECT_FALSE(a->targetVisible);
    AIProbe{*a}.spawnTime() = now() - 1.01f;
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible);
}

TEST_F(Perception, HearsLoudShotsWithinRangeOnly) {
    wall(Vec3(0, 1.5f, 5), Vec3(6, 3, 0.5f)); // no line of sight: only ears
    struct Case {
        const char* what;
        float distance;
        bool silent;
        float sinceDrop;
        bool heard;
    };
    for (Case c : {Case{"loud, near", 12, false, 100, true}, Case{"silent", 12, true, 100, false},
                   Case{"just after a drop", 12, false, 2.0f, false}, Case{"beyond listenRange", 31, false, 100, false}}) {
        a->heardPlayer = false;
        a->target.reset();
        a->timeout = 0;
        placePlayer(Vec3(0, 0, c.distance));
        motor->dropTime = now() - c.sinceDrop;
        playerFires(c.silent);
        a->CanSeeTarget();
        EXPECT_EQ(a->heardPlayer, c.heard) << c.what;
        if (c.heard) {
            EXPECT_EQ(a->target.get(), player) << c.what;
            EXPECT_FLOAT_EQ(a->timeout, now() + 6) << c.what;
        }
    }
}

TEST_F(Perception, FriendlyNpcNeverListensForThePlayer) {
    a->factionNum = 1;
    placePlayer(Vec3(0, 0, 8));
    playerFires();
    a->CanSeeTarget();
    EXPECT_FALSE(a->heardPlayer);
    a->playerAttacked = true;
    a->CanSeeTarget();
    EXPECT_TRUE(a->heardPlayer);
}

TEST_F(Perception, PlayerBehindACalmNpcIsUnseenUnlessSprinting) {
    a->target = player;
    a->targetEyeHeight = 0.45f;
    // ~116.7 degrees from the facing is the bound; the NPC faces +z.
    struct Case {
        float degrees;
        bool sprinting;
        bool seen;
    };
    for (Case c : {Case{110, false, true}, Case{125, false, false}, Case{180, false, false}, Case{180, true, true}}) {
        const float r = glm::radians(c.degrees);
        placePlayer(Vec3(10 * std::sin(r), 0.7f, 10 * std::cos(r))); // chest near eye height
        motor->sprinting = c.sprinting;
        a->CanSeeTarget();
        EXPECT_EQ(a->targetVisible, c.seen) << c.degrees << (c.sprinting ? " sprinting" : "");
        EXPECT_EQ(a->playerIsBehind, !c.seen) << c.degrees;
    }
    // Once alerted the same player behind is seen.
    motor->sprinting = false;
    a->timeout = now() + 3;
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible);
}

TEST_F(Perception, LeaningOutSwitchesToTheLeanPointAndBack) {
    placePlayer(Vec3(0, 0, 10));
    a->target = player;
    a->heardPlayer = true; // alerted
    motor->leanAmt = 0.5f;
    lean->transform().setLocalPosition(Vec3(0.6f, 0.7f, 0));
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), lean);
    EXPECT_EQ(a->targetEyeHeight, 0);
    EXPECT_TRUE(a->targetVisible);
    EXPECT_TRUE(AIProbe{*a}.pursueTarget());

    motor->leanAmt = 0.05f; // stops leaning
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), player);
    EXPECT_FLOAT_EQ(a->targetEyeHeight, 1.8f * 0.25f);

    // Within 2 units the lean point is ignored.
    motor->leanAmt = 0.5f;
    placePlayer(Vec3(0, 0, 1.2f));
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), player);
}

TEST_F(Perception, RangeWallsAndOwnCollidersDecideSight) {
    a->target = player;
    a->targetEyeHeight = 0.45f;
    placePlayer(Vec3(0, 0, 31)); // beyond attackRangeAmt 30
    a->CanSeeTarget();
    EXPECT_FALSE(a->targetVisible);
    placePlayer(Vec3(0, 0, 20));
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible); // the ray passes its own capsule
    EXPECT_EQ(a->attackHit.collider, player->getComponent<physics::CapsuleCollider>());
    core::SceneObject* w = wall(Vec3(0, 1.5f, 8), Vec3(6, 3, 0.5f));
    frames(1);
    a->CanSeeTarget();
    EXPECT_FALSE(a->targetVisible);
    w->layer = 5; // not in the sight mask
    frames(1);
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible);
}

TEST_F(Perception, HearsItsNpcTargetFireBehindAWallAndDropsADeadOne) {
    AI* b = npc("Friend", Vec3(0, 0, 12), 180);
    b->stopAllRoutines();
    wall(Vec3(0, 1.5f, 6), Vec3(6, 3, 0.5f));
    frames(1);
    a->target = &b->object();
    a->TargetAIComponent = b;
    a->targetEyeHeight = b->eyeHeight;
    a->CanSeeTarget();
    EXPECT_FALSE(a->heardTarget);
    b->attackTime = now() + 2; // it just fired
    a->CanSeeTarget();
    EXPECT_TRUE(a->heardTarget);
    EXPECT_FLOAT_EQ(a->timeout, now() + 6);

    b->setEnabled(false); // dead
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), nullptr);
    EXPECT_EQ(a->TargetAIComponent.get(), nullptr);
    EXPECT_FALSE(a->heardTarget);
}

} // namespace
} // namespace rl::test
