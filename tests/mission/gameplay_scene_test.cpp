// The generated "GamePlay" scene: every mission can be won and lost.
#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "npc/ai.h"
#include "support/test_game.h"

#include "platform/minimap/minimap.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/shooter.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace rl::test {
namespace {

using game::GameManager;

struct GamePlay : ::testing::Test {
    std::unique_ptr<TestGame> game;
    GameManager* gm = nullptr;
    void start(int mission) {
        game.reset();
        game = std::make_unique<TestGame>();
        store::settings().setInt("_Level", mission);
        ASSERT_TRUE(game->engine->scenes().loadNow("GamePlay"));
        gm = GameManager::instance.get();
        ASSERT_NE(gm, nullptr);
        game->frames(1);
        ASSERT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    }
    core::SceneObject* level(int mission) { return game->world().find("Levels/L" + std::to_string(mission)); }
    core::SceneObject* enemy(int mission, int i) { return level(mission)->findChild("Enemy" + std::to_string(i)); }
    int enemyCount(int mission) {
        int n = 0;
        while (enemy(mission, n + 1))
            ++n;
        return n;
    }
    void killEnemies(int mission, int count) {
        for (int i = 1; i <= count; ++i)
            level(mission)
                ->findChild("Enemy" + std::to_string(i))
                ->getComponent<shooter::DamageReceiver>()
                ->applyDamage(1000);
    }
    void walkInto(core::SceneObject* o) {
        shooter::teleportPlayer(game->world(), o->transform().position() + math::Vec3(0, 0.1f, 0));
        game->frames(3);
    }
};

TEST(GamePlayScene, TheCommittedSceneMatchesTheMissionTable) {
    std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_gameplay.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_gameplay.py after changing tools/missions.json";
}

bool callsMethod(const core::Event& e, const core::Component* target, const std::string& method) {
    return std::any_of(e.calls().begin(), e.calls().end(), [&](const core::Event::Call& c) {
        return c.target.get() == target && c.method && c.method->name == method;
    });
}

// Every mission's soldiers against what the mission needs of them: the kills
// it asks for can be made, the routes can be walked, friends never count,
// and nobody starts close enough to see the player arrive.
TEST_F(GamePlay, EveryMissionsSoldiersCanBeFoughtAndCounted) {
    start(1);
    std::set<int> withFriends;
    for (int m = 1; m <= 38; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m));
        core::SceneObject* l = level(m);
        auto* counter = l->getComponent<game::LevelComplete>();
        ASSERT_NE(counter, nullptr);
        ASSERT_EQ(counter->levelEnemyDeadTarget.size(), 38u);
        auto* relay = l->getComponent<game::LastEnemyRelay>();
        const math::Vec3 slot = game->world().find("Slots/Slot" + std::to_string(m % 10 ? m % 10 : 10))->transform().position();
        std::vector<game::AI*> brains;
        l->getComponentsInChildren(brains, true);
        int counted = 0;
        for (game::AI* ai : brains) {
            core::SceneObject& o = ai->object();
            auto* dr = o.getComponent<shooter::DamageReceiver>();
            ASSERT_NE(dr, nullptr) << o.path();
            const bool counts = callsMethod(dr->onDeath, counter, "OnDieEnemy");
            const bool relayed = relay && std::any_of(relay->enemies.begin(), relay->enemies.end(),
                                                      [&](const auto& r) { return r.get() == &o; });
            math::Vec3 off = o.transform().position() - slot;
            const float d = std::hypot(off.x, off.z);
            if (ai->factionNum == 1) {
                withFriends.insert(m);
                EXPECT_FALSE(counts) << o.path() << ": a friend's death counts as a kill";
                EXPECT_FALSE(relayed) << o.path() << ": a friend holds the bomb points shut";
                EXPECT_TRUE(ai->followOnUse) << o.path();
                EXPECT_LT(d, 10.0f) << o.path() << ": a friend starts beside the player";
                continue;
            }
            ++counted;
            EXPECT_TRUE(counts) << o.path() << ": an enemy whose death is not counted";
            EXPECT_EQ(ai->randomSpawnChance, 1.0f) << o.path() << ": a counted enemy may leave the level";
            EXPECT_FALSE(ai->huntPlayer) << o.path();
            EXPECT_GE(d, 25.0f) << o.path();
            EXPECT_LE(d, 60.0f) << o.path();
            EXPECT_GT(d, ai->attackRange) << o.path() << ": sees the player at the start, under the wait cover";
            if (relay) {
                EXPECT_TRUE(relayed) << o.path() << ": the bomb points open before this one dies";
            }
            if (shooter::WaypointSet* route = ai->waypointSet.get()) {
                // Routes sit in inactive levels, so their lists fill only when the level starts: count the children.
                const int n = static_cast<int>(route->object().children().size());
                EXPECT_GE(n, 1) << o.path();
                EXPECT_GE(ai->firstWaypoint, 1) << o.path();
                EXPECT_LE(ai->firstWaypoint, n) << o.path();
            }
        }
        const int target = counter->levelEnemyDeadTarget[static_cast<size_t>(m - 1)];
        if (target != 99) {
            EXPECT_LE(target, counted) << "a kill target no run can reach";
        }
        if (relay) {
            EXPECT_EQ(static_cast<int>(relay->enemies.size()), counted);
            EXPECT_GE(counted, 4) << "the bomb opens only after four counted deaths";
        }
        EXPECT_EQ(counted, enemyCount(m));
        // Missions above 20 run on the clock and send hunters; their deaths are never wired.
        std::vector<shooter::NpcSpawnSource*> sources;
        l->getComponentsInChildren(sources, true);
        EXPECT_EQ(!sources.empty(), m > 20);
        for (auto* src : sources)
            EXPECT_TRUE(src->huntPlayer);
    }
    EXPECT_GE(withFriends.size(), 5u) << "friendly soldiers in a handful of missions";
}

// Left alone for a while, guards stay at their posts and patrols walk their
// routes; a soldier that dies drops its pin from the minimap.
TEST_F(GamePlay, GuardsHoldTheirPostsPatrolsWalkAndTheDeadLeaveTheMap) {
    start(1);
    const int enemies = enemyCount(1);
    ASSERT_GE(enemies, 3);
    std::vector<math::Vec3> from;
    for (int i = 1; i <= enemies; ++i)
        from.push_back(enemy(1, i)->transform().position());
    game->run(12);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    for (int i = 1; i <= enemies; ++i) {
        auto* ai = enemy(1, i)->getComponent<game::AI>();
        const float moved = math::distance(enemy(1, i)->transform().position(), from[static_cast<size_t>(i - 1)]);
        if (ai->waypointSet) {
            EXPECT_GT(moved, 5.0f) << "Enemy" << i << " patrols";
        } else {
            EXPECT_LT(moved, ai->pickNextDestDist) << "Enemy" << i << " guards";
        }
    }
    EXPECT_FALSE(gm->isFinished) << "nobody saw the player at the start";
    auto* pin = enemy(1, 1)->getComponent<minimap::MinimapPin>();
    ASSERT_TRUE(pin->showing);
    killEnemies(1, 1);
    EXPECT_FALSE(pin->showing);
}

// Hunters come from the spawn source of a clock mission and go for the
// player, but the kill count never waits on them (nor counts them).
TEST_F(GamePlay, HuntersChaseThePlayerAndAreNotCounted) {
    start(25);
    auto* src = level(25)->findChild("HunterSource")->getComponent<shooter::NpcSpawnSource>();
    ASSERT_NE(src, nullptr);
    shooter::NpcBrain* hunter = src->spawn();
    ASSERT_NE(hunter, nullptr);
    auto* ai = hunter->brainObject().getComponent<game::AI>();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->factionNum, 2);
    auto* player = game->world().findComponent<shooter::PlayerMotor>();
    const float before = math::distance(hunter->brainObject().transform().position(), player->transform().position());
    game->run(4);
    const float after = math::distance(hunter->brainObject().transform().position(), player->transform().position());
    EXPECT_LT(after, before - 5.0f) << "the hunter runs at the player";
    hunter->brainObject().getComponent<shooter::DamageReceiver>()->applyDamage(1000);
    game->frames(2);
    EXPECT_EQ(game::LevelComplete::enemyDeadCount, 0);
    EXPECT_EQ(src->aliveCount(), 0);
}

TEST_F(GamePlay, OnlyTheMissionsLevelIsActiveAndThePlayerStartsAtItsSlot) {
    start(14);
    for (int m = 1; m <= 38; ++m)
        EXPECT_EQ(level(m)->activeSelf(), m == 14) << m;
    math::Vec3 slot = game->world().find("Slots/Slot4")->transform().position();
    EXPECT_NEAR(math::distance(game->world().find("PlayerRig")->transform().position(), slot), 0.0f, 1e-3f);
    EXPECT_EQ(game->world().find("HUD/Briefing/Statement")->getComponent<ui::Text>()->text, "Sweep the farm houses.");
}

TEST_F(GamePlay, KillsReachingTheTargetWinThreeSecondsLater) {
    start(14); // a target of 5 kills
    killEnemies(14, 4);
    game->run(4);
    EXPECT_FALSE(gm->isLC);
    killEnemies(14, 5);
    game->run(2.9);
    EXPECT_FALSE(gm->isLC);
    game->run(0.2);
    EXPECT_TRUE(gm->isLC);
    game->run(2.1);
    EXPECT_EQ(game->world().timeScale(), 0.0f);
}

TEST_F(GamePlay, TheObjectiveZoneWinsSevenSecondsAfterTheEntry) {
    start(2);
    walkInto(level(2)->findChild("Zone"));
    game->run(6.8);
    EXPECT_FALSE(gm->isLC);
    game->run(0.3);
    EXPECT_TRUE(gm->isLC);
}

TEST_F(GamePlay, TheBombPointsOpenAfterTheLastEnemyAndTheSafePointWins) {
    start(5);
    EXPECT_FALSE(level(5)->findChild("BombPoint1")->activeSelf());
    killEnemies(5, enemyCount(5));
    ASSERT_TRUE(level(5)->findChild("BombPoint1")->activeSelf());
    walkInto(level(5)->findChild("BombPoint1"));
    EXPECT_FALSE(level(5)->findChild("BombPoint1")->activeSelf());
    EXPECT_TRUE(level(5)->findChild("Safe")->activeSelf());
    walkInto(level(5)->findChild("Safe"));
    game->run(7.1);
    EXPECT_TRUE(gm->isLC);
}

// The bomb places open when the last enemy standing dies, whichever it is:
// wiring them to the enemy listed last would shut them for good when that one
// fell among the first three.
TEST_F(GamePlay, TheBombPointsOpenOnTheLastDeathInAnyOrder) {
    for (int mission : {5, 35}) {
        start(mission);
        const int enemies = enemyCount(mission);
        ASSERT_GE(enemies, 4);
        std::vector<int> forward(static_cast<size_t>(enemies));
        for (int i = 0; i < enemies; ++i)
            forward[static_cast<size_t>(i)] = i + 1;
        std::vector<int> reverse(forward.rbegin(), forward.rend());
        std::vector<int> lastFirst = forward;
        std::rotate(lastFirst.rbegin(), lastFirst.rbegin() + 1, lastFirst.rend()); // n, 1, 2, ...
        std::vector<int> interleaved;
        for (int i = 0; i < enemies; i += 2)
            interleaved.push_back(forward[static_cast<size_t>(i)]);
        for (int i = 1; i < enemies; i += 2)
            interleaved.push_back(forward[static_cast<size_t>(i)]);
        for (const auto& order : {forward, reverse, lastFirst, interleaved}) {
            start(mission);
            core::SceneObject* point = level(mission)->findChild("BombPoint1");
            for (size_t k = 0; k < order.size(); ++k) {
                EXPECT_FALSE(point->activeSelf()) << "mission " << mission << ": open before kill " << k + 1;
                level(mission)
                    ->findChild("Enemy" + std::to_string(order[k]))
                    ->getComponent<shooter::DamageReceiver>()
                    ->applyDamage(1000);
            }
            EXPECT_TRUE(point->activeSelf()) << "mission " << mission << ": shut after every enemy died";
            EXPECT_TRUE(game->log.errors().empty());
        }
    }
}

TEST_F(GamePlay, TheDecoyDroppedInThePitSwitchesToTheZone) {
    start(8);
    EXPECT_FALSE(level(8)->findChild("Setup2")->activeSelf());
    level(8)->findChild("Setup1/Decoy")->getComponent<shooter::DamageReceiver>()->applyDamage(1000);
    game->run(1.5);
    EXPECT_TRUE(level(8)->findChild("Setup2")->activeSelf()) << "the falling decoy reached the pit";
    game->run(5);
    EXPECT_TRUE(game->world().find("HUD/InPlay/Objective")->activeSelf());
}

TEST_F(GamePlay, FallingHealthAndTheClockEndRuns) {
    start(3);
    walkInto(level(3)->findChild("Ravine"));
    EXPECT_TRUE(gm->isFinished);
    EXPECT_EQ(game->log.count("4"), 1u);

    start(4);
    game->world().findComponent<shooter::PlayerVitals>()->hitPoints = 80;
    game->run(3.1);
    EXPECT_TRUE(gm->isFinished);
    EXPECT_EQ(game->log.count("3"), 1u);

    start(21);
    // The clock alone: the hunters would otherwise end an idle run first.
    level(21)->findChild("HunterSource")->setActive(false);
    game->frames(2);
    EXPECT_EQ(game->world().find("HUD/InPlay/Clock")->getComponent<ui::Text>()->text, "1:59");
    game->run(120);
    EXPECT_EQ(game->log.count("2"), 1u);
    EXPECT_TRUE(gm->isFinished);
}

// A revive after a fall puts the player back on the ground at the start slot;
// before, the revived player went on falling for ever.
TEST_F(GamePlay, ARevivedFallStandsAgainAtTheStartSlot) {
    struct Case {
        int mission;
        const char* volume;
    };
    for (Case c : {Case{3, "Levels/L3/Ravine"}, Case{7, "FallVolume"}}) {
        start(c.mission);
        auto* motor = game->world().findComponent<shooter::PlayerMotor>();
        const math::Vec3 startAt = motor->transform().position();
        walkInto(game->world().find(c.volume));
        ASSERT_TRUE(gm->isFinished) << c.volume;
        game->run(3); // the failure settles: time stops
        gm->RR();
        game->run(2);
        EXPECT_FALSE(gm->isFinished);
        EXPECT_LT(math::magnitude(motor->transform().position() - startAt), 1.0f) << c.volume;
        EXPECT_TRUE(motor->grounded) << c.volume;
        EXPECT_EQ(game->log.count("4"), 1u) << c.volume;
        for (const std::string& e : game->log.errors())
            EXPECT_EQ(e.find("start slot"), std::string::npos) << e;
    }
}

TEST_F(GamePlay, SniperMissionsCarryTheScopedRifleAlone) {
    start(3);
    auto* rack = game->world().findComponent<shooter::WeaponRack>();
    ASSERT_TRUE(rack->currentWeapon);
    EXPECT_EQ(rack->currentWeapon->weaponIndex, 2);
    EXPECT_EQ(rack->currentWeapon->roundsLeft, 6);
    for (auto& w : rack->weapons)
        EXPECT_EQ(w->owned, w->weaponIndex == 2);
}

} // namespace
} // namespace rl::test
