// The NPC brain's core: activation, spawn chance, spawn off the mesh, hunters,
// the movement primitives and the faction order.
#include "npc/ai_fixture.h"

namespace rl::test {
namespace {

TEST_F(NpcLevel, ActivationSetsUpSourcesMaskAndPlayerAndAddsTwoSourcesEachTime) {
    // The mask is set to 7 before the soldier wakes, so the check against kSearchMask below proves
    // that activation overwrites whatever value was there.
    AI* a = npc("Guard", Vec3(5, 0, 5), 0, [](AI& ai) { ai.searchMask = 7; });
    frames(1);
    core::SceneObject& o = a->object();
    std::vector<audio::AudioSource*> sources;
    o.getComponentsInChildren(sources, true);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(a->searchMask, AI::kSearchMask);
    EXPECT_EQ(a->playerObj.get(), player);
    EXPECT_EQ(a->PlayerMotorComponent.get(), motor);
    EXPECT_NE(a->WeaponRackComponent.get(), nullptr);
    EXPECT_EQ(a->attackedTime, -16);
    EXPECT_EQ(a->vocalFx->volume, a->vocalVol);
    EXPECT_EQ(a->vocalFx->maxDistance, 10);
    EXPECT_EQ(a->vocalFx->rolloffMode, audio::Rolloff::Linear);
    EXPECT_EQ(a->vocalFx->dopplerLevel, 0);
    EXPECT_TRUE(roster->contains(*a));

    // Switching the object off and on runs activation again. It adds two new sources and leaves
    // the old ones in place, so the count goes from 2 to 4.
    o.setActive(false);
    o.setActive(true);
    sources.clear();
    o.getComponentsInChildren(sources, true);
    EXPECT_EQ(sources.size(), 4u);
}

TEST_F(NpcLevel, ASoldierWakingWhileTheRigIsOffStillKnowsThePlayer) {
    // Driving switches the on-foot rig off and another camera is the main one.
    world().find("Rig")->setActive(false);
    // With the rig off, the active object tagged MainCamera has no weapon rack beneath it. The
    // rack the soldier must end up with is the one under the inactive rig.
    core::SceneObject* truckCam = world().createObject("TruckCamera");
    truckCam->tag = "MainCamera";
    AI* a = npc("Latecomer", Vec3(5, 0, 5), 0);
    frames(1);
    EXPECT_EQ(a->playerObj.get(), player);
    EXPECT_EQ(a->PlayerMotorComponent.get(), motor);
    EXPECT_NE(a->WeaponRackComponent.get(), nullptr);
    // The message is evaluated only when the check fails, so errors()[0] is not read while the
    // list is empty.
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
}

TEST_F(NpcLevel, SpawnChanceKeepsItsShareAndTheRemovedLeaveTheRoster) {
    struct Case {
        float chance;
        int lo, hi;
    };
    // A chance of 0.25 over 200 soldiers gives 50 on average with a standard deviation of about
    // 6.1, so 32 to 68 allows roughly three deviations either way.
    for (Case c : {Case{1.0f, 200, 200}, Case{0.25f, 32, 68}, Case{0.0f, 0, 2}}) {
        // Refs are held instead of raw pointers because get() yields null once a soldier has been
        // destroyed, which is how the survivors are counted.
        std::vector<core::Ref<AI>> made;
        // Twenty columns and ten rows, 9 apart: x runs from -90 to 81 and z from -90 to -9, inside
        // the ground's 100 each way.
        for (int i = 0; i < 200; ++i)
            made.emplace_back(npc("Soldier", Vec3(-90 + (i % 20) * 9, 0, -90 + (i / 20) * 9), 0,
                                  [&](AI& ai) { ai.randomSpawnChance = c.chance; }));
        frames(2); // onBegin, then the destruction at the frame's end
        int kept = 0;
        for (auto& r : made)
            if (AI* a = r.get()) {
                ++kept;
                EXPECT_TRUE(roster->contains(*a));
            }
        EXPECT_GE(kept, c.lo) << "chance " << c.chance;
        EXPECT_LE(kept, c.hi) << "chance " << c.chance;
        EXPECT_EQ(roster->members().size(), static_cast<size_t>(kept));
        // The survivors must go before the next case, since the roster's size is compared with
        // that case's count alone.
        for (auto& r : made)
            if (AI* a = r.get()) world().destroyNow(a->object());
        frames(1);
    }
}

TEST_F(NpcLevel, OffTheMeshLogsOncePerAttemptAndStaysInert) {
    // The ground ends at 100 on each axis, so this position has no mesh under it.
    AI* a = npc("Lost", Vec3(150, 0, 150), 0, [](AI& ai) { ai.factionNum = 2; });
    EXPECT_EQ(game->log.count(AI::kNoNavmeshLine), 1u);
    // The player stands 10 away and fires, which gives an enemy something to hear and shoot at if
    // it were active.
    placePlayer(Vec3(150, 0, 140));
    playerFires();
    run(3);
    EXPECT_FALSE(a->heardPlayer);
    EXPECT_EQ(a->NpcGunComponent->shotsFired, 0);
    EXPECT_EQ(a->object().transform().position(), Vec3(150, 0, 150));
    // Three seconds of running added no line; only a second spawn attempt does.
    a->SpawnNPC();
    EXPECT_EQ(game->log.count(AI::kNoNavmeshLine), 2u);
}

TEST_F(NpcLevel, HunterIsFactionTwoWithLongRangeAndNeverGivesUpWhilePlayerIsThere) {
    placePlayer(Vec3(0, 0, 60));
    AI* a = npc("Hunter", Vec3(0, 0, 0), 0, [](AI& ai) {
        ai.huntPlayer = true;
        ai.factionNum = 1;
    });
    // No frame has run since npc() woke the hunter, so faction, range and target must all be set
    // during waking.
    EXPECT_EQ(a->factionNum, 2);
    EXPECT_EQ(a->attackRange, 2048);
    EXPECT_EQ(a->attackRangeAmt, 30); // the copy taken at activation
    EXPECT_EQ(a->target.get(), player);
    run(6);
    EXPECT_EQ(a->target.get(), player); // far out of sight, still hunting
    EXPECT_GT(a->object().transform().position().z, 20); // running at the player
    EXPECT_EQ(animState(*a), 2);

    // Activation copies attackRange again. By now it is 2048, so the working copy leaves 30
    // behind.
    a->object().setActive(false);
    a->object().setActive(true);
    EXPECT_EQ(a->attackRangeAmt, 2048);

    player->setActive(false); // the target goes: the next passes end the hunt
    run(2);
    EXPECT_EQ(a->target.get(), nullptr);
    player->setActive(true);

    auto detect = events("detect");
    ASSERT_GE(detect.size(), 1u);
    EXPECT_EQ(detect[0]["npc"], "Hunter");
    EXPECT_EQ(detect[0]["target"], "player");
    EXPECT_EQ(detect[0]["cause"], "order");
    EXPECT_NEAR(detect[0]["distance"].get<double>(), 60.0, 0.1); // NPC's feet to the player's centre
    auto lost = events("lost");
    // Switching the hunter itself off and on above must not be logged as a loss; only the player's
    // going counts.
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0]["reason"], "dead");
}

TEST_F(NpcLevel, PickNextWaypointWalksTheRouteBackAndForth) {
    struct Case {
        int count;
        std::vector<int> expect;
    };
    // Starting at index 0 of three points, the walk climbs to 2, turns, comes down to 0 and turns
    // again.
    for (const Case& c : {Case{3, {1, 2, 1, 0, 1, 2, 1}}, Case{2, {1, 0, 1, 0}}}) {
        core::SceneObject* route = world().createObject("Route");
        auto* set = route->addComponent<shooter::WaypointSet>();
        for (int i = 0; i < c.count; ++i)
            set->wayPoints.emplace_back(world().createObject("WP" + std::to_string(i), route));
        AI* a = npc("Walker", Vec3(5, 0, 5), 0, [&](AI& ai) { ai.standWatch = true; });
        a->waypointSet = set;
        AI::ObjRef wp = set->at(0);
        std::vector<int> got;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            // Index 1 leads to 2 on the way up and to 0 on the way down, so the arguments alone
            // cannot decide the result. The direction is remembered between calls, and each case
            // therefore uses a new soldier.
            wp = a->PickNextWaypoint(wp, set->indexOf(wp.get()));
            got.push_back(set->indexOf(wp.get()));
        }
        EXPECT_EQ(got, c.expect) << c.count << " waypoints";
        world().destroyNow(a->object());
        world().destroyNow(*route);
    }
}

TEST_F(NpcLevel, SetSpeedAndTravelWaitForTheShot) {
    AI* a = npc("Guard", Vec3(0, 0, 10));
    AIProbe p{*a};
    a->TravelToPoint(Vec3(0, 0, 20));
    p.speedAmt() = 6;
    a->TravelToPoint(Vec3(0, 0, 20));
    EXPECT_EQ(animState(*a), 2);
    EXPECT_EQ(p.stepInterval(), a->runStepTime);

    // A shot runs: travel orders are ignored and the stance is kept.
    a->AnimatorComponent->setInteger("AnimState", 3);
    p.attackFinished() = false;
    a->TravelToPoint(Vec3(10, 0, 10));
    // The destination still has the x of the earlier order to (0, 0, 20); an accepted order would
    // have made it 10.
    EXPECT_EQ(a->agent->destination().x, 0);
    a->SetSpeed(0);
    EXPECT_EQ(animState(*a), 3);
    // Only the stance is held back during a shot: the step interval changes at once.
    EXPECT_EQ(p.stepInterval(), -1);
    // Shot over, busy window still open.
    p.attackFinished() = true;
    // A finished shot is not enough to release the stance. While attackTime lies ahead it stays at
    // 3, and it drops to 0 once that time has passed.
    a->attackTime = now() + 2;
    a->SetSpeed(0);
    EXPECT_EQ(animState(*a), 3);
    a->attackTime = now() - 0.01f;
    a->SetSpeed(0);
    EXPECT_EQ(animState(*a), 0);
}

TEST_F(NpcLevel, ChangeFactionDropsTheTargetButKeepsTheNpcTarget) {
    AI* a = npc("Blue", Vec3(0, 0, 10));
    AI* b = npc("Red", Vec3(0, 0, 20), 180, [](AI& ai) { ai.factionNum = 2; });
    a->target = &b->object();
    a->TargetAIComponent = b;
    a->ChangeFaction(3);
    EXPECT_EQ(a->factionNum, 3);
    EXPECT_EQ(a->target.get(), nullptr);
    EXPECT_EQ(a->TargetAIComponent.get(), b);
    // The two stand 10 apart and face each other, and factions 3 and 2 are hostile, so the search
    // can find the same NPC again.
    run(1.5); // passes search again and pick the hostile NPC
    EXPECT_EQ(a->target.get(), &b->object());
}

TEST_F(NpcLevel, MethodsAreCallableByName) {
    AI* a = npc("Blue", Vec3(0, 0, 10));
    const core::ClassInfoBase* info = core::registry().of(*a);
    ASSERT_NE(info, nullptr);
    for (const char* m : {"SpawnNPC", "GoToPosition", "ChangeFaction", "CommandNPC", "RotateTowards"})
        EXPECT_NE(info->findMethod(m), nullptr) << m;
    std::vector<core::Value> args{core::Value(int64_t{3})};
    EXPECT_EQ(info->findMethod("ChangeFaction")->invoke(*a, args), "");
    EXPECT_EQ(a->factionNum, 3);
    // The first argument is an object, where other callers pass a point; the object's position
    // becomes the start position.
    std::vector<core::Value> go{core::Value(core::Ref<core::SceneObject>(player)), core::Value(true)};
    EXPECT_EQ(info->findMethod("GoToPosition")->invoke(*a, go), "");
    EXPECT_TRUE(a->orderedMove);
    EXPECT_EQ(AIProbe{*a}.startPosition(), player->transform().position());
}

} // namespace
} // namespace rl::test
