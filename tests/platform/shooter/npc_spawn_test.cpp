// Patrol routes and spawn sources: the set-up of a spawned soldier, the source's limits, bad prefabs.
#include "npc_fixture.h"
#include "platform/scene/prefab_spawn.h"
#include "platform/scene/scene_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace rl::test {
namespace {

// Tests write prefab files into a temporary folder and let a spawn source load them as the game
// would, then read what the fake brain recorded.
struct NpcSpawn : NpcWorld {
    // Declared before `scenes`, which is given its path: members are destroyed in reverse order,
    // so the folder outlives the manager.
    TempDir data;
    std::unique_ptr<scene::SceneManager> scenes;
    shooter::WaypointSet* route = nullptr;
    std::vector<core::SceneObject*> wp;

    void SetUp() override {
        // The base set-up comes first because it creates the world and registers the fake brain
        // that the prefab below names.
        NpcWorld::SetUp();
        // Prefabs loaded by an earlier test must not stand in for the files written here under the
        // same names.
        scene::clearPrefabCache();
        writeFile(data.path / "prefabs" / "TestSoldier.json",
                  R"({"name": "TestSoldier", "layer": 11,
                      "components": [{"type": "NpcFakeBrain", "eyeHeight": 0.5}, {"type": "DamageReceiver"}]})");
        // Loads without trouble but carries no brain, for the bad-prefab test.
        writeFile(data.path / "prefabs" / "Crate.json", R"({"name": "Crate"})");
        scenes = std::make_unique<scene::SceneManager>(world, data.path, std::vector<std::string>{}, true);
        // A route given by its children, in order.
        core::SceneObject* r = world.createObject("Route", nullptr, false);
        // The children have to exist before the route wakes, since it is given no other list of
        // waypoints. They stand at x = 60, 70 and 80.
        for (int i = 0; i < 3; ++i) {
            wp.push_back(world.createObject("W" + std::to_string(i + 1), r));
            wp.back()->transform().setPosition(Vec3(60 + 10 * i, 0, 60));
        }
        route = r->addComponent<shooter::WaypointSet>();
        world.awaken(*r);
    }
    // A source at `at`; `setUp` sets its scene data before it wakes.
    shooter::NpcSpawnSource* source(Vec3 at, bool hunters,
                                    const std::function<void(shooter::NpcSpawnSource&)>& setUp = {}) {
        core::SceneObject* o = world.createObject("Gate", nullptr, false);
        o->transform().setPosition(at);
        // A turn away from the default, so that a soldier that failed to take over the source's
        // rotation would be noticed.
        o->transform().setEulerAngles(Vec3(0, 90, 0));
        auto* s = o->addComponent<shooter::NpcSpawnSource>();
        s->npcPrefab = "TestSoldier";
        s->huntPlayer = hunters;
        s->waypointSet = route;
        // Switches off the wait for a distant player unless a test asks for it.
        s->playerMinDistance = 0;
        // Runs last, so a test can override the defaults above, and still before the source wakes.
        if (setUp) setUp(*s);
        world.awaken(*o);
        return s;
    }
    // Gives null for a failed spawn as well as for a brain of another type, so check the result
    // before using it.
    static FakeBrain* fake(shooter::NpcBrain* b) { return dynamic_cast<FakeBrain*>(b); }
};

// Indices here count from 0. Outside the route `at` gives null, and `indexOf` gives -1 for an
// object that is no waypoint.
TEST_F(NpcSpawn, ARouteIsItsChildrenInOrder) {
    ASSERT_EQ(route->count(), 3);
    EXPECT_EQ(route->at(1), wp[1]);
    EXPECT_EQ(route->indexOf(wp[2]), 2);
    EXPECT_EQ(route->at(3), nullptr);
    EXPECT_EQ(route->at(-1), nullptr);
    EXPECT_EQ(route->indexOf(player), -1);
}

TEST_F(NpcSpawn, ASpawnedSoldierIsSetUpBeforeItWakesAndSentOff) {
    for (bool hunters : {false, true}) {
        SCOPED_TRACE(hunters ? "hunters" : "route walkers");
        shooter::NpcSpawnSource* src = source(Vec3(30, 0, 30), hunters);
        // Counts from 1, unlike `at`: 2 means `wp[1]`, the point a route walker is sent to below.
        src->firstWaypoint = 2;
        FakeBrain* b = fake(src->spawn());
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->eyeHeight, 0.5f); // the prefab's data
        EXPECT_TRUE(b->spawned);
        EXPECT_EQ(b->huntPlayer, hunters);
        EXPECT_EQ(b->waypointSet.get(), route);
        EXPECT_EQ(b->firstWaypoint, 2);
        EXPECT_FALSE(b->walkOnPatrol);
        EXPECT_FALSE(b->standWatch);
        EXPECT_EQ(b->npcSpawnSource.get(), src);
        EXPECT_EQ(b->activationSpawns, 0); // its activation saw `spawned`
        EXPECT_EQ(b->spawnCalls, 1);
        ASSERT_EQ(b->moves.size(), 1u);
        // A hunter is sent to where the player stands, even though it holds the same route.
        EXPECT_EQ(b->moves[0].first, hunters ? player->transform().position() : wp[1]->transform().position());
        EXPECT_TRUE(b->moves[0].second);
        EXPECT_EQ(b->transform().position(), Vec3(30, 0, 30));
        EXPECT_NEAR(math::angle(b->transform().rotation(), src->transform().rotation()), 0, 1e-3f);
        EXPECT_EQ(b->object().layer, 11);
        EXPECT_EQ(src->aliveCount(), 1);
        world.destroyNow(src->object());
    }
}

// 5 on a route of three becomes the third waypoint. The mistake is logged, but the soldier still
// comes and sets off.
TEST_F(NpcSpawn, FirstWaypointOutsideTheRouteStartsAtItsNearestEnd) {
    shooter::NpcSpawnSource* src = source(Vec3(30, 0, 30), false);
    src->firstWaypoint = 5;
    log.clear();
    FakeBrain* b = fake(src->spawn());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->moves.size(), 1u);
    EXPECT_EQ(b->moves[0].first, wp[2]->transform().position());
    EXPECT_EQ(log.errors().size(), 1u);
}

// Spawns fall due at 1 s and then every 2 s. Two living soldiers hold the source back until one
// dies, and after the third spawn it stops for good.
TEST_F(NpcSpawn, TheSourceKeepsToItsDelayIntervalAliveAndTotalLimits) {
    shooter::NpcSpawnSource* src = source(Vec3(30, 0, 30), true, [](shooter::NpcSpawnSource& s) {
        s.firstDelay = 1;
        s.spawnInterval = 2;
        s.maxAlive = 2;
        s.totalToSpawn = 3;
    });
    std::vector<double> at;
    std::vector<FakeBrain*> made;
    src->onSpawn.addListener([&] { at.push_back(world.time().time); });
    auto runFor = [&](double seconds) {
        double end = world.time().time + seconds;
        // The small margin keeps rounding in the summed frame times from adding one frame too
        // many.
        while (world.time().time < end - 1e-9)
            frames(1);
    };
    const double start = world.time().time;
    runFor(0.9);
    EXPECT_TRUE(at.empty());
    runFor(3.2); // t = 4.1: spawns at 1 and 3
    ASSERT_EQ(at.size(), 2u);
    // The tolerance is a little over one frame of 1/60 s, as a spawn can only happen on a frame.
    EXPECT_NEAR(at[0] - start, 1, 0.02);
    EXPECT_NEAR(at[1] - start, 3, 0.02);
    // Runs to 7.1 s, past both times at which a source with room would have spawned.
    runFor(3); // full: nothing more at 5 and 7
    EXPECT_EQ(at.size(), 2u);
    EXPECT_EQ(src->aliveCount(), 2);

    // A death frees a place; the soldier is forgotten by its source.
    for (auto& r : world.roots())
        if (auto* b = dynamic_cast<FakeBrain*>(shooter::brainOf(r.get()))) made.push_back(b);
    ASSERT_EQ(made.size(), 2u);
    made[0]->object().getComponent<shooter::DamageReceiver>()->applyDamage(1000, player);
    // The count drops within the killing call itself, before any frame runs.
    EXPECT_EQ(src->aliveCount(), 1);
    // The spawn due at 5 s was only held back, so it comes at once and does not wait for another
    // interval.
    frames(2);
    EXPECT_EQ(at.size(), 3u);
    // The total is reached: further deaths bring no one.
    made[1]->object().getComponent<shooter::DamageReceiver>()->applyDamage(1000, player);
    // One soldier is left of two allowed and more than two intervals pass, so only the total can
    // be holding the source back.
    runFor(5);
    EXPECT_EQ(at.size(), 3u);
    EXPECT_EQ(src->spawnedCount, 3);
}

TEST_F(NpcSpawn, ADueSpawnWaitsWhileThePlayerIsNear) {
    shooter::NpcSpawnSource* src =
        source(player->transform().position() + Vec3(10, 0, 0), true, [](shooter::NpcSpawnSource& s) {
            s.firstDelay = 0;
            s.playerMinDistance = 25;
        });
    // Two seconds with no delay set: the spawn is due all along, and only the distance of 10 m
    // against 25 stops it.
    frames(120);
    EXPECT_EQ(src->spawnedCount, 0);
    src->transform().setPosition(player->transform().position() + Vec3(30, 0, 0));
    // Once the source is 30 m away the waiting spawn follows within two frames, without a new
    // delay.
    frames(2);
    EXPECT_EQ(src->spawnedCount, 1);
}

TEST_F(NpcSpawn, ABadPrefabIsReportedOnceAndSpawnsNothing) {
    // The first has no file at all; the second loads but has no soldier brain. Each gets its own
    // source, so each is reported afresh.
    for (const char* prefab : {"Missing", "Crate"}) {
        SCOPED_TRACE(prefab);
        shooter::NpcSpawnSource* src = source(Vec3(30, 0, 30), true);
        src->npcPrefab = prefab;
        log.clear();
        EXPECT_EQ(src->spawn(), nullptr);
        size_t errors = log.errors().size();
        EXPECT_GE(errors, 1u);
        EXPECT_EQ(src->spawn(), nullptr);
        // The repeated attempt fails silently, so a source that keeps trying does not fill the
        // log.
        EXPECT_EQ(log.errors().size(), errors);
        EXPECT_EQ(src->spawnedCount, 0);
        // Gives a deferred destruction time to happen: the crate that was loaded and rejected must
        // not stay in the world.
        frames(1);
        EXPECT_EQ(world.findActiveByName("Crate"), nullptr);
        world.destroyNow(src->object());
    }
}

} // namespace
} // namespace rl::test
