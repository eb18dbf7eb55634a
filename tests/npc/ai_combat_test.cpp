// The attack routine: voice lines, when it fires, giving up, and turning.
#include "npc/ai_fixture.h"

namespace rl::test {
namespace {

// An enemy guard at the origin facing +z; its routines are stopped so a test
// can run one attack pass at a time.
struct Combat : NpcLevel {
    AI* a = nullptr;
    void SetUp() override {
        NpcLevel::SetUp();
        placePlayer(Vec3(80, 0, 80)); // out of sight until a test brings the player in
        a = npc("Enemy", Vec3(0, 0, 0), 0, [](AI& ai) { ai.factionNum = 2; });
        run(1.1); // past the spawn's settle second
        a->stopAllRoutines();
    }
    void aimAt(float degreesOff, float distance) {
        const float r = glm::radians(degreesOff);
        // Chest level with the NPC's eye (1.6): feet at 1.6 - 0.45 - 0.9.
        placePlayer(Vec3(distance * std::sin(r), 0.25f, distance * std::cos(r)));
        a->target = player;
        a->targetEyeHeight = 0.45f;
    }
};

TEST_F(Combat, FiresOnlyWithinThreeDegreesAndShootRange) {
    struct Case {
        float degrees, distance;
        bool fires;
    };
    for (Case c : {Case{2, 10, true}, Case{5, 10, false}, Case{2, 20, false}}) {
        a->stopAllRoutines();
        AIProbe{*a}.attackFinished() = true;
        AIProbe{*a}.turning() = false;
        a->object().transform().setRotation(math::euler(0, 0, 0));
        aimAt(c.degrees, c.distance);
        a->startRoutine(a->AttackTarget()); // its first pass runs now
        EXPECT_EQ(!AIProbe{*a}.attackFinished(), c.fires) << c.degrees << " deg at " << c.distance;
        EXPECT_EQ(animState(*a) == 3, c.fires);
        if (c.distance > a->shootRange) // chasing: the agent heads for the player at a run
            EXPECT_GT(a->agent->destination().z, 15);
        else
            EXPECT_EQ(a->agent->speed, 0); // stands and turns
    }
}

TEST_F(Combat, AShotTakesItsTimeAndOpensTheBusyWindow) {
    aimAt(0, 8);
    a->startRoutine(a->AttackTarget());
    ASSERT_FALSE(AIProbe{*a}.attackFinished());
    EXPECT_TRUE(a->AnimatorComponent->isTriggerSet("Attack"));
    const float start = now();
    run(0.3);
    EXPECT_EQ(a->NpcGunComponent->shotsFired, 0);
    run(0.1);
    EXPECT_EQ(a->NpcGunComponent->shotsFired, 1);
    EXPECT_NEAR(a->attackTime, start + 0.35f + 2, 0.02f);
    while (!AIProbe{*a}.attackFinished() && now() < start + 3)
        frames(1);
    const float took = now() - start;
    EXPECT_GE(took, 0.7f - 0.02f);
    EXPECT_LE(took, 1.45f + 0.02f);
}

TEST_F(Combat, AlertOnceThenTauntsAtMostEveryTauntDelay) {
    a->alertSnds = {"alert_a"};
    a->tauntSnds = {"taunt_a"};
    a->tauntChance = 1;
    a->tauntDelay = 2;
    a->shootRange = 0; // keep it chasing, no shots in the voice track
    aimAt(0, 12);
    a->startRoutine(a->AttackTarget());
    run(7);
    auto said = sounds("Enemy");
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[0], "alert_a");
    EXPECT_EQ(std::count(said.begin(), said.end(), "alert_a"), 1);
    // 7 s at one taunt per 2 s at most, the first 2 s after the alert.
    EXPECT_LE(std::count(said.begin(), said.end(), "taunt_a"), 3);
    EXPECT_GE(std::count(said.begin(), said.end(), "taunt_a"), 2);
}

TEST_F(Combat, GivesUpOutOfRangeAndWhenUnseenPastTheAlert) {
    // Out of range: dropped at once, at walking speed. The NPC's run is
    // held at 0 so its chase cannot take it round the wall below.
    a->runSpeed = 0;
    aimAt(0, 12);
    a->shootRange = 0;
    auto attack = a->startRoutine(a->AttackTarget());
    placePlayer(Vec3(0, 0, 40));
    run(0.4);
    EXPECT_FALSE(attack.running());
    EXPECT_EQ(a->target.get(), nullptr);
    EXPECT_EQ(AIProbe{*a}.speedAmt(), a->walkSpeed);

    // Hidden behind a wall: it searches for 6 s, then forgets.
    aimAt(0, 12);
    attack = a->startRoutine(a->AttackTarget());
    wall(Vec3(0, 1.5f, 6), Vec3(8, 3, 0.5f));
    const float hid = now();
    while (attack.running() && now() < hid + 10)
        frames(1);
    EXPECT_FALSE(attack.running());
    EXPECT_GT(now() - hid, 5.7f);
    EXPECT_LT(now() - hid, 6.7f);
    EXPECT_EQ(a->target.get(), nullptr);
    EXPECT_FALSE(a->heardPlayer);
    EXPECT_TRUE(a->agent->isStopped());

    auto lost = events("lost");
    std::vector<std::string> reasons;
    for (auto& e : lost)
        if (e["npc"] == "Enemy") reasons.push_back(e["reason"]);
    EXPECT_EQ(reasons, (std::vector<std::string>{"range", "unseen"}));
}

TEST_F(Combat, GuardSeesThePlayerAndTracesTheDetection) {
    a->stopAllRoutines();
    a->SpawnNPC();
    AIProbe{*a}.spawnTime() = now() - 2;
    aimAt(0, 10);
    a->target.reset();
    run(1.0); // the roster's search picks the player, the next pass sees it
    EXPECT_EQ(a->target.get(), player);
    EXPECT_GT(a->timeout, now());
    auto detect = events("detect");
    ASSERT_GE(detect.size(), 1u);
    EXPECT_EQ(detect[0]["npc"], "Enemy");
    EXPECT_EQ(detect[0]["target"], "player");
    EXPECT_EQ(detect[0]["cause"], "sight");
    EXPECT_NEAR(detect[0]["distance"].get<double>(), 10, 0.2);
}

TEST_F(Combat, RotateTowardsAPointStraightAheadEndsAtOnce) {
    const math::Quat before = a->object().transform().rotation();
    auto turn = a->startRoutine(a->RotateTowards(Vec3(0, 0, 9), 10, 2, false)); // dx = 0
    EXPECT_FALSE(turn.running());
    EXPECT_FALSE(AIProbe{*a}.turning());
    EXPECT_TRUE(a->agent->isStopped());
    EXPECT_EQ(a->object().transform().rotation(), before);

    turn = a->startRoutine(a->RotateTowards(Vec3(9, 0, 9), 10, 2, false));
    EXPECT_TRUE(AIProbe{*a}.turning());
    run(1.5);
    EXPECT_NEAR(math::eulerAngles(a->object().transform().rotation()).y, 45, 1);
    a->GoToPosition(Vec3(0, 0, 0), false); // an order cancels the turn
    frames(2);
    EXPECT_FALSE(turn.running());
    EXPECT_FALSE(a->cancelRotate);
}

} // namespace
} // namespace rl::test
