// The generated "GamePlay" scene: every mission can be won and lost.
#include "mission/game_manager.h"
#include "mission/objectives.h"
#include "mission/truck_damage.h"
#include "npc/ai.h"
#include "support/mission_fixture.h"
#include "support/test_game.h"
#include "view/change_controller.h"
#include "view/vehicle_camera.h"

#include "platform/minimap/minimap.h"
#include "platform/physics/vehicle.h"
#include "platform/render/render.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/shooter.h"
#include "platform/shooter/vehicle_driver.h"
#include "platform/store/settings_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace rl::test {
namespace {

using game::GameManager;

// Scene lookups shared by the tests below. They go by path on each call and hold no pointers, so a
// test can call start again and look things up in whatever world is then loaded.
struct GamePlay : MissionFixture {
    // Hides the base start so that each test fails early if loading the mission logged an error.
    // It returns void because the ASSERT_ macros need that.
    void start(int mission) {
        MissionFixture::start(mission);
        // The message after << is evaluated only when the check fails, so errors()[0] is not read
        // from an empty list.
        ASSERT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    }
    // The number is not padded: mission 5 is "Levels/L5", mission 14 is "Levels/L14".
    core::SceneObject* level(int mission) { return game->world().find("Levels/L" + std::to_string(mission)); }
    // Gives null when the level has no such soldier, which is what ends the loop in enemyCount.
    // The level itself must exist, since its pointer is used unchecked.
    core::SceneObject* enemy(int mission, int i) { return level(mission)->findChild("Enemy" + std::to_string(i)); }
    // Counts up from Enemy1 to the first missing name, so the numbering must have no gaps: Enemy1,
    // Enemy2 and Enemy4 would count as 2.
    int enemyCount(int mission) {
        int n = 0;
        while (enemy(mission, n + 1))
            ++n;
        return n;
    }
    // Hits Enemy1 up to Enemy<count> in order. The count must not exceed enemyCount, because the
    // lookup is used without a null check. Calling it again with a larger count hits the earlier
    // ones again, so dead soldiers must still be found under their level.
    void killEnemies(int mission, int count) {
        for (int i = 1; i <= count; ++i)
            level(mission)
                ->findChild("Enemy" + std::to_string(i))
                ->getComponent<shooter::DamageReceiver>()
                ->applyDamage(1000);
    }
    // Teleports instead of walking, so nothing on the way can interfere. The player lands 0.1
    // above the object's origin, and three frames then pass for the trigger to notice the arrival
    // and its handlers to run.
    void walkInto(core::SceneObject* o) {
        shooter::teleportPlayer(game->world(), o->transform().position() + math::Vec3(0, 0.1f, 0));
        game->frames(3);
    }
};

TEST(GamePlayScene, TheCommittedSceneMatchesTheMissionTable) {
    // The path is quoted for the shell in case the source folder has spaces. A non-zero status
    // from the script, or a failure to start it, fails the test.
    std::string cmd = "python3 '" + (sourceDir() / "tools/gen_gameplay.py").string() + "' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_gameplay.py after changing a place in tools/places";
}

// Looks at an event's wiring without firing it. Both the target instance and the method name must
// match, so the same method wired to another level's component does not count. A call with no
// method bound is skipped before its name is read.
bool callsMethod(const core::Event& e, const core::Component* target, const std::string& method) {
    return std::any_of(e.calls().begin(), e.calls().end(), [&](const core::Event::Call& c) {
        return c.target.get() == target && c.method && c.method->name == method;
    });
}

// Every mission's soldiers against what the mission needs of them: the kills
// it asks for can be made, the routes can be walked, friends never count,
// and nobody starts close enough to see the player arrive.
TEST_F(GamePlay, EveryMissionsSoldiersCanBeFoughtAndCounted) {
    // One start is enough for all 38 missions: every level is in the scene whichever mission runs,
    // only inactive, which is why the component searches below pass true.
    start(1);
    std::set<int> withFriends;
    for (int m = 1; m <= 38; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m));
        core::SceneObject* l = level(m);
        auto* counter = l->getComponent<game::LevelComplete>();
        ASSERT_NE(counter, nullptr);
        // One entry per mission, indexed by mission - 1. The size is asserted here because the
        // target is read by index further down.
        ASSERT_EQ(counter->levelEnemyDeadTarget.size(), 38u);
        // Stays null on levels without a relay. The checks on it apply only where one exists.
        auto* relay = l->getComponent<game::LastEnemyRelay>();
        // The ten start slots are shared by last digit, with 0 standing for 10: mission 14 uses
        // Slot4, mission 20 uses Slot10, mission 38 uses Slot8.
        const math::Vec3 slot = game->world().find("Slots/Slot" + std::to_string(m % 10 ? m % 10 : 10))->transform().position();
        std::vector<game::AI*> brains;
        l->getComponentsInChildren(brains, true);
        int counted = 0;
        for (game::AI* ai : brains) {
            core::SceneObject& o = ai->object();
            auto* dr = o.getComponent<shooter::DamageReceiver>();
            ASSERT_NE(dr, nullptr) << o.path();
            // An enemy's death has to reach this level's own counter, and a friend's must not, so
            // the wiring is read once here and judged by faction below.
            const bool counts = callsMethod(dr->onDeath, counter, "OnDieEnemy");
            const bool relayed = relay && std::any_of(relay->enemies.begin(), relay->enemies.end(),
                                                      [&](const auto& r) { return r.get() == &o; });
            // Distances are taken on the ground plane: height is left out, so a soldier on a
            // raised spot is judged by how far away he stands.
            math::Vec3 off = o.transform().position() - slot;
            const float d = std::hypot(off.x, off.z);
            // Faction 1 is the player's side. These soldiers leave the loop early, so they never
            // add to the counted total that the kill target and the relay are compared with.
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
            // The kill target relies on every counted enemy being there. With a chance below 1 the
            // number to kill could differ from run to run.
            EXPECT_EQ(ai->randomSpawnChance, 1.0f) << o.path() << ": a counted enemy may leave the level";
            EXPECT_FALSE(ai->huntPlayer) << o.path();
            EXPECT_GE(d, 25.0f) << o.path();
            EXPECT_LE(d, 60.0f) << o.path();
            EXPECT_GT(d, ai->attackRange) << o.path() << ": sees the player at the start, under the wait cover";
            // With a relay the bomb points wait for its whole list, so an enemy left off it could
            // still be alive when they open.
            if (relay) {
                EXPECT_TRUE(relayed) << o.path() << ": the bomb points open before this one dies";
            }
            if (shooter::WaypointSet* route = ai->waypointSet.get()) {
                // Routes sit in inactive levels, so their lists fill only when the level starts: count the children.
                const int n = static_cast<int>(route->object().children().size());
                EXPECT_GE(n, 1) << o.path();
                // firstWaypoint counts from 1: a route with four children accepts 1 to 4, and 0 is
                // out of range.
                EXPECT_GE(ai->firstWaypoint, 1) << o.path();
                EXPECT_LE(ai->firstWaypoint, n) << o.path();
            }
        }
        const int target = counter->levelEnemyDeadTarget[static_cast<size_t>(m - 1)];
        // A target of 99 is left out of the reach check. Any other target must be no larger than
        // the number of counted enemies, so with 6 of them a target of 6 passes and 7 fails.
        if (target != 99) {
            EXPECT_LE(target, counted) << "a kill target no run can reach";
        }
        if (relay) {
            // Together with the per-soldier check above, equal sizes mean that the relay has no
            // extra or repeated entry that would keep the bomb points shut.
            EXPECT_EQ(static_cast<int>(relay->enemies.size()), counted);
            EXPECT_GE(counted, 4) << "the bomb opens only after four counted deaths";
        }
        // Ties the two ways of counting together: soldiers found by component and soldiers found
        // by name. A gap in the Enemy numbering, or an enemy under another name, shows up here.
        EXPECT_EQ(counted, enemyCount(m));
        // Missions above 20 run on the clock and send hunters; their deaths are never wired.
        std::vector<shooter::NpcSpawnSource*> sources;
        l->getComponentsInChildren(sources, true);
        // Checks both directions: missions 21 to 38 must have a source, and missions 1 to 20 must
        // have none.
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
    // Start positions are stored from index 0 while the soldiers are numbered from 1, hence the i
    // - 1 when they are read back.
    std::vector<math::Vec3> from;
    for (int i = 1; i <= enemies; ++i)
        from.push_back(enemy(1, i)->transform().position());
    game->run(12);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    for (int i = 1; i <= enemies; ++i) {
        auto* ai = enemy(1, i)->getComponent<game::AI>();
        // This is the straight-line distance between start and end, not the length of the path
        // walked.
        const float moved = math::distance(enemy(1, i)->transform().position(), from[static_cast<size_t>(i - 1)]);
        if (ai->waypointSet) {
            EXPECT_GT(moved, 5.0f) << "Enemy" << i << " patrols";
        } else {
            // A guard may shift about, but by less than his own pickNextDestDist, so the limit
            // follows the soldier's setting instead of a fixed number.
            EXPECT_LT(moved, ai->pickNextDestDist) << "Enemy" << i << " guards";
        }
    }
    EXPECT_FALSE(gm->isFinished) << "nobody saw the player at the start";
    auto* pin = enemy(1, 1)->getComponent<minimap::MinimapPin>();
    // The pin must be showing first, or the check after the kill would pass for a pin that had
    // never been shown.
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
    // Spawned by a direct call, so the test does not depend on when the source would send a hunter
    // by itself.
    shooter::NpcBrain* hunter = src->spawn();
    ASSERT_NE(hunter, nullptr);
    auto* ai = hunter->brainObject().getComponent<game::AI>();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->factionNum, 2);
    auto* player = game->world().findComponent<shooter::PlayerMotor>();
    const float before = math::distance(hunter->brainObject().transform().position(), player->transform().position());
    game->run(4);
    const float after = math::distance(hunter->brainObject().transform().position(), player->transform().position());
    // The gap has to close by more than 5 within 4 seconds, an average above 1.25 a second, which
    // is more than drifting about would give.
    EXPECT_LT(after, before - 5.0f) << "the hunter runs at the player";
    hunter->brainObject().getComponent<shooter::DamageReceiver>()->applyDamage(1000);
    game->frames(2);
    // The count belongs to the class and not to one level's component, so it shows a kill reported
    // from anywhere. The hunter must leave it at 0 and also drop out of the source's own list of
    // the living.
    EXPECT_EQ(game::LevelComplete::enemyDeadCount, 0);
    EXPECT_EQ(src->aliveCount(), 0);
}

TEST_F(GamePlay, OnlyTheMissionsLevelIsActiveAndThePlayerStartsAtItsSlot) {
    start(14);
    // Compares each level's own active flag with whether it is the mission's, so a second active
    // level fails as surely as a missing one.
    for (int m = 1; m <= 38; ++m)
        EXPECT_EQ(level(m)->activeSelf(), m == 14) << m;
    math::Vec3 slot = game->world().find("Slots/Slot4")->transform().position();
    EXPECT_NEAR(math::distance(game->world().find("PlayerRig")->transform().position(), slot), 0.0f, 1e-3f);
    EXPECT_EQ(game->world().find("HUD/Briefing/Statement")->getComponent<ui::Text>()->text,
              "A ruined town: a street of broken walls, the old square, two houses.");
}

TEST_F(GamePlay, KillsReachingTheTargetWinThreeSecondsLater) {
    start(14); // a target of 5 kills
    killEnemies(14, 4);
    // Longer than the three-second win delay, so a win wrongly triggered by the fourth kill would
    // have shown by now.
    game->run(4);
    EXPECT_FALSE(gm->isLC);
    // Starts again from Enemy1, so the four dead are hit once more before Enemy5 falls. Only the
    // fifth is a new death, and the delay is timed from here.
    killEnemies(14, 5);
    game->run(2.9);
    EXPECT_FALSE(gm->isLC);
    // The two runs bracket the delay: nothing at 2.9 seconds, won by 3.1.
    game->run(0.2);
    EXPECT_TRUE(gm->isLC);
    // The win does not stop time at once. About 5.2 seconds after the last kill the time scale
    // must be 0.
    game->run(2.1);
    EXPECT_EQ(game->world().timeScale(), 0.0f);
}

TEST_F(GamePlay, TheObjectiveZoneWinsSevenSecondsAfterTheEntry) {
    start(2);
    walkInto(level(2)->findChild("Zone"));
    // walkInto has already used three frames of the delay, so the check stops 0.2 seconds short of
    // seven and the next run goes 0.1 past it.
    game->run(6.8);
    EXPECT_FALSE(gm->isLC);
    game->run(0.3);
    EXPECT_TRUE(gm->isLC);
}

TEST_F(GamePlay, TheBombPointsOpenAfterTheLastEnemyAndTheSafePointWins) {
    start(5);
    // Must be shut at the start, otherwise finding it open after the kills would prove nothing.
    EXPECT_FALSE(level(5)->findChild("BombPoint1")->activeSelf());
    killEnemies(5, enemyCount(5));
    ASSERT_TRUE(level(5)->findChild("BombPoint1")->activeSelf());
    walkInto(level(5)->findChild("BombPoint1"));
    // Entering the point hides it and opens the safe point, so the steps must come in this order:
    // enemies, bomb point, safe point, then the seven-second wait.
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
        // This first start only serves to count the enemies. Each kill order below starts the
        // mission again so that it meets a full set of living soldiers.
        start(mission);
        const int enemies = enemyCount(mission);
        ASSERT_GE(enemies, 4);
        std::vector<int> forward(static_cast<size_t>(enemies));
        for (int i = 0; i < enemies; ++i)
            forward[static_cast<size_t>(i)] = i + 1;
        std::vector<int> reverse(forward.rbegin(), forward.rend());
        std::vector<int> lastFirst = forward;
        // Rotating through reverse iterators shifts everything one place to the right: 1, 2, 3, 4
        // becomes 4, 1, 2, 3. This is the case where the enemy listed last dies first.
        std::rotate(lastFirst.rbegin(), lastFirst.rbegin() + 1, lastFirst.rend()); // n, 1, 2, ...
        // Odd numbers first, then even: five enemies fall in the order 1, 3, 5, 2, 4.
        std::vector<int> interleaved;
        for (int i = 0; i < enemies; i += 2)
            interleaved.push_back(forward[static_cast<size_t>(i)]);
        for (int i = 1; i < enemies; i += 2)
            interleaved.push_back(forward[static_cast<size_t>(i)]);
        for (const auto& order : {forward, reverse, lastFirst, interleaved}) {
            start(mission);
            core::SceneObject* point = level(mission)->findChild("BombPoint1");
            for (size_t k = 0; k < order.size(); ++k) {
                // Checked before every kill, the last one included, so opening even one death too
                // early fails and the message names the kill.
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
    // Killing the decoy is what makes it fall. The switch to Setup2 is looked for 1.5 seconds
    // later, which leaves time for the drop into the pit.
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
    // The log lines tell the ends apart: "4" for a fall, "3" for a killed player, "2" for the
    // clock. A count of exactly 1 also shows that the run ended once.
    EXPECT_EQ(game->log.count("4"), 1u);

    start(4);
    // Set directly so that no soldier has to hit the player. The run must then end within 3.1
    // seconds.
    game->world().findComponent<shooter::PlayerVitals>()->hitPoints = 80;
    game->run(3.1);
    EXPECT_TRUE(gm->isFinished);
    EXPECT_EQ(game->log.count("3"), 1u);

    start(21);
    // The clock alone: the hunters would otherwise end an idle run first.
    level(21)->findChild("HunterSource")->setActive(false);
    game->frames(2);
    // Already below 2:00 after two frames, so the 120 seconds that follow are certain to use up
    // what is left.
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
    // The two falls differ in where the volume lives: mission 3 has a ravine inside its own level,
    // while mission 7 uses the FallVolume at the root of the scene.
    for (Case c : {Case{3, "Levels/L3/Ravine"}, Case{7, "FallVolume"}}) {
        start(c.mission);
        auto* motor = game->world().findComponent<shooter::PlayerMotor>();
        // Taken before the teleport, since walkInto moves the player away from the slot that he
        // must come back to.
        const math::Vec3 startAt = motor->transform().position();
        walkInto(game->world().find(c.volume));
        ASSERT_TRUE(gm->isFinished) << c.volume;
        game->run(3); // the failure settles: time stops
        gm->RR();
        game->run(2);
        EXPECT_FALSE(gm->isFinished);
        EXPECT_LT(math::magnitude(motor->transform().position() - startAt), 1.0f) << c.volume;
        EXPECT_TRUE(motor->grounded) << c.volume;
        // Still 1 two seconds after the revive: a player who dropped through the volume again
        // would have logged a second fall.
        EXPECT_EQ(game->log.count("4"), 1u) << c.volume;
        // Only errors that mention the start slot fail the test here; the loop lets others pass.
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
    // Compares in both directions: the rifle must be owned, and every other weapon in the rack
    // must not be.
    for (auto& w : rack->weapons)
        EXPECT_EQ(w->owned, w->weaponIndex == 2);
}

// ---- The truck ----------------------------------------------------------------------

// Which missions the places' tables give a truck.
std::set<int> truckMissions() {
    // Read from the same tables that the scene is generated from, so the truck tests follow a
    // change there without a list of their own.
    std::set<int> out;
    for (const auto& f : std::filesystem::directory_iterator(sourceDir() / "tools/places")) {
        if (f.path().extension() != ".json") continue;
        std::ifstream in(f.path());
        const nlohmann::json table = nlohmann::json::parse(in);
        // A row without a "truck" key counts as having none. The "missions" key has no such
        // default: the table is const, so every .json file in the folder must have it.
        for (const auto& row : table["missions"])
            if (row.value("truck", false)) out.insert(row["mission"].get<int>());
    }
    return out;
}

// Walks up the parents and counts the object itself as under the root. A null object, or a null
// root, gives false.
bool under(const core::SceneObject* o, const core::SceneObject* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

bool inSet(const core::SceneObject* o, const std::vector<core::Ref<core::SceneObject>>& set) {
    // A set lists only top objects, so a child counts as a member through its parent: the camera
    // deep in the player's rig is in the set that holds the rig. An empty entry matches nothing.
    return std::any_of(set.begin(), set.end(), [&](const auto& r) { return under(o, r.get()); });
}

// Every truck mission has its truck and a switch whose two sets are complete
// and apart: on foot the player's rig, camera and HUD; driving one camera on
// the truck, its driver and the driving HUD. Every start area has one.
TEST_F(GamePlay, EveryTruckMissionHasItsTruckAndACompleteSwitch) {
    start(1);
    const std::set<int> trucks = truckMissions();
    std::set<int> slots;
    core::SceneObject* rig = game->world().find("PlayerRig");
    core::SceneObject* mainCamera = game->world().find("PlayerRig/CameraRig/MainCamera");
    ASSERT_TRUE(rig && mainCamera);
    for (int m = 1; m <= 38; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m));
        core::SceneObject* l = level(m);
        std::vector<game::ChangeController*> switches;
        l->getComponentsInChildren(switches, true);
        core::SceneObject* truck = l->findChild("Truck");
        // Works both ways: a mission that the tables give no truck must have neither a truck nor a
        // switch left over in its level.
        if (!trucks.count(m)) {
            EXPECT_EQ(truck, nullptr);
            EXPECT_TRUE(switches.empty());
            continue;
        }
        slots.insert(m % 10 ? m % 10 : 10);
        ASSERT_NE(truck, nullptr);
        // Exactly one, and asserted, because the next line takes the first element.
        ASSERT_EQ(switches.size(), 1u);
        game::ChangeController& cc = *switches[0];
        // The layer number matters to two masks: the driving camera must leave out bit 13, and the
        // soldiers' searchMask must include it.
        EXPECT_EQ(truck->layer, 13);
        auto* body = truck->getComponent<physics::Rigidbody>();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->isKinematic) << "parked until the player gets in";
        EXPECT_NE(truck->getComponent<physics::Vehicle>(), nullptr);
        auto* damage = truck->getComponent<game::TruckDamage>();
        ASSERT_NE(damage, nullptr);
        EXPECT_NE(damage->healthBar.get(), nullptr);
        EXPECT_NE(truck->getComponent<shooter::DamageReceiver>(), nullptr);

        // The switch's own fields.
        EXPECT_EQ(cc.truck.get(), truck);
        ASSERT_NE(cc.fpsPlayer.get(), nullptr);
        EXPECT_NE(cc.fpsPlayer->getComponent<shooter::PlayerMotor>(), nullptr)
            << "the body that walks, so getting out moves it";
        EXPECT_EQ(cc.mc.get(), game->world().find("HUD/InPlay/Minimap")->getComponent<minimap::MinimapView>());
        ASSERT_NE(cc.changeControllBtn.get(), nullptr);
        EXPECT_FALSE(cc.changeControllBtn->interactable) << "usable only by the door";
        EXPECT_TRUE(callsMethod(cc.changeControllBtn->onClick, &cc, "ChangeControll"));
        EXPECT_TRUE(under(&cc.changeControllBtn->object(), l)) << "only truck missions show the button";

        // The exit point rides on the truck, inside the door volume.
        ASSERT_NE(cc.fpsPos.get(), nullptr);
        EXPECT_TRUE(under(cc.fpsPos.get(), truck));
        core::SceneObject* door = truck->findChild("DoorVolume");
        ASSERT_NE(door, nullptr);
        auto* volume = door->getComponent<physics::BoxCollider>();
        ASSERT_TRUE(volume && volume->isTrigger);
        EXPECT_NE(door->getComponent<game::ChangeControll_Trigger>(), nullptr);
        // The exit point and the door are both placed relative to the truck, so subtracting the
        // door's position and the box centre gives the offset from the middle of the volume.
        const math::Vec3 exitIn =
            cc.fpsPos->transform().localPosition() - door->transform().localPosition() - volume->center;
        // Half the box, 0.4 less on x and z so that the player's width fits, and 1.0 more on y. A
        // box of 3 x 2 x 3 would allow offsets below 1.1, 2.0 and 1.1.
        EXPECT_TRUE(glm::all(glm::lessThan(glm::abs(exitIn), volume->size * 0.5f - math::Vec3(0.4f, -1.0f, 0.4f))))
            << "the player's capsule stands inside the volume at the exit point";

        // The sets: apart, and the switch outside both.
        EXPECT_TRUE(inSet(rig, cc.fpsControls));
        EXPECT_TRUE(inSet(&cc.changeControllBtn->object(), cc.fpsControls));
        // The switch has to outlast either set being turned off, so it may not sit inside one of
        // them.
        EXPECT_FALSE(inSet(&cc.object(), cc.fpsControls) || inSet(&cc.object(), cc.rccControls));
        for (const auto& r : cc.fpsControls) {
            ASSERT_NE(r.get(), nullptr);
            // inSet climbs from the on-foot entry, so this also catches an entry nested inside a
            // driving object, not just the same object listed twice.
            EXPECT_FALSE(inSet(r.get(), cc.rccControls)) << r->path() << " is in both sets";
        }
        // Driving: exactly one camera, on the truck, seeing past the truck itself.
        std::vector<render::Camera*> cameras;
        std::vector<shooter::VehicleDriver*> drivers;
        std::vector<core::SceneObject*> getOut;
        for (const auto& r : cc.rccControls) {
            ASSERT_NE(r.get(), nullptr);
            // Both sets on at the start would give two cameras at once, so the driving set waits
            // switched off.
            EXPECT_FALSE(r->activeSelf()) << r->path() << " starts off";
            r->getComponentsInChildren(cameras, true);
            r->getComponentsInChildren(drivers, true);
            // A fresh list for each entry, so a button found under one entry is not tested again
            // under the next and counted twice.
            std::vector<ui::Button*> buttons;
            r->getComponentsInChildren(buttons, true);
            for (ui::Button* b : buttons)
                if (callsMethod(b->onClick, &cc, "ChangeControll")) getOut.push_back(&b->object());
        }
        ASSERT_EQ(cameras.size(), 1u);
        auto* vc = cameras[0]->object().getComponent<game::VehicleCamera>();
        ASSERT_NE(vc, nullptr);
        EXPECT_EQ(vc->target.get(), truck);
        // Each bit stands for a layer: bit 0 must be set, bit 13 (the truck's own layer) and bit
        // 11 must be clear. With bit 13 set the truck would block its own camera's line of sight.
        EXPECT_TRUE(vc->lineOfSightMask & 1) << "the ground and the buildings pull the camera in";
        EXPECT_FALSE(vc->lineOfSightMask & (1 << 13)) << "not the truck it follows";
        EXPECT_FALSE(vc->lineOfSightMask & (1 << 11)) << "nor soldiers walking past";
        // Asserted because children()[1] is read next: the camera's views hang under the second
        // child, so the order of the truck's children matters.
        ASSERT_GE(truck->children().size(), 2u);
        EXPECT_GE(truck->children()[1]->children().size(), vc->cameraSwitchView.size()) << "views under child 1";
        EXPECT_GE(vc->cameraSwitchView.size(), 2u);
        ASSERT_EQ(drivers.size(), 1u);
        EXPECT_EQ(drivers[0]->vehicle.get(), truck);
        EXPECT_EQ(getOut.size(), 1u) << "a button to get out while driving";
        // On foot: the only other camera of the scene, under the rig.
        std::vector<render::Camera*> levelCameras;
        l->getComponentsInChildren(levelCameras, true);
        // The whole level holds one camera, inactive ones included, so it is the driving camera
        // found above and nothing else in the level can compete with the player's.
        EXPECT_EQ(levelCameras.size(), 1u);
        EXPECT_TRUE(inSet(mainCamera, cc.fpsControls));
    }
    // Slots are collected by number, so several truck missions sharing a start area count once;
    // all ten must turn up.
    EXPECT_EQ(slots.size(), 10u) << "a truck mission in every start area";
}

// A soldier's round that meets the truck wears the mission's vehicle health
// down: the gun's ray, the truck's DamageReceiver and TruckDamage together.
TEST_F(GamePlay, ASoldiersRoundIntoTheTruckLowersTheVehicleHealth) {
    start(2);
    core::SceneObject* truck = level(2)->findChild("Truck");
    core::SceneObject* soldier = enemy(2, 1);
    auto* ai = soldier->getComponent<game::AI>();
    auto* gun = soldier->getComponent<shooter::NpcGun>();
    ASSERT_TRUE(truck && ai && gun);
    // Ten metres off the truck's side, aiming at its hull.
    const math::Vec3 hull = truck->transform().position() + math::Vec3(0, 1.3f, 0);
    // The offset is turned with the truck, so the soldier is at its side whichever way it is
    // parked. The -1.3 cancels the height added for the hull and puts him level with the truck's
    // origin.
    soldier->transform().setPosition(hull + truck->transform().rotation() * math::Vec3(-10, -1.3f, 0));
    game->frames(1);
    // No spread and a last shot far in the past: the ray goes straight at the hull, and the time
    // between shots cannot hold it back.
    gun->spread = 0;
    gun->lastShotTime = -100;
    ai->lastVisibleTargetPosition = hull;
    ASSERT_TRUE(gun->fire(*ai));
    game->frames(1);
    // Vehicle health runs from 1 downwards, and one round takes the gun's damage times the truck's
    // hitDamage. With a damage of 10 and a hitDamage of 0.01 it would read 0.9.
    EXPECT_NEAR(gm->currentHealth, 1.0f - gun->damage * truck->getComponent<game::TruckDamage>()->hitDamage, 1e-5f);
    EXPECT_EQ(game->log.count("sdfsd"), 1u);
}

// Each truck mission, as the level set-up starts it, leaves its truck on its
// four wheels on the ground, clear of walls, cover and trees, with room for
// the player at the exit point; the truck drives off when released.
TEST_F(GamePlay, EveryTruckStandsOnTheGroundInTheOpenWhenItsLevelStarts) {
    // Each mission is really started here, unlike in the wiring test above, because standing on
    // the ground depends on running physics.
    for (int m : truckMissions()) {
        SCOPED_TRACE("mission " + std::to_string(m));
        start(m);
        game->run(1.0);
        core::SceneObject* truck = level(m)->findChild("Truck");
        ASSERT_NE(truck, nullptr);
        auto* car = truck->getComponent<physics::Vehicle>();
        ASSERT_TRUE(car->attached());
        EXPECT_TRUE(car->frozen);
        EXPECT_EQ(car->groundedWheels, 4);
        EXPECT_NEAR(truck->transform().position().y, -0.04f, 0.01f) << "parked as it sits on its springs";
        // The y part of the truck's up direction is the cosine of its tilt, so 0.999 allows about
        // 2.5 degrees.
        EXPECT_GT((truck->transform().rotation() * math::Vec3(0, 1, 0)).y, 0.999f);
        // Soldiers' sight stops at the truck, so the player can hide behind it.
        std::vector<game::AI*> brains;
        level(m)->getComponentsInChildren(brains);
        ASSERT_FALSE(brains.empty());
        for (game::AI* ai : brains)
            EXPECT_TRUE(ai->searchMask & (1 << 13)) << ai->object().path();
        physics::PhysicsWorld* phys = physics::physicsWorld();
        std::vector<physics::Collider*> found;
        // Returns the paths of what it finds instead of a yes or no, so a failure names the
        // obstacle. Triggers are ignored, and so are the truck's own colliders, which would
        // otherwise always be found.
        auto solidsAt = [&](math::Vec3 p, float r) {
            std::vector<std::string> out;
            phys->overlapSphere(p, r, found, physics::kAllLayers, physics::TriggerHits::Ignore);
            for (physics::Collider* c : found)
                if (!under(&c->object(), truck)) out.push_back(c->object().path());
            return out;
        };
        // Three spheres along the truck's length, reaching 3.5 either way from its origin. Centred
        // 1.4 up with a radius of 1.1, they stop 0.3 above the origin and so do not touch the
        // ground it stands on.
        for (float z : {-2.4f, 0.0f, 2.4f}) {
            const math::Vec3 p = truck->transform().position() + truck->transform().rotation() * math::Vec3(0, 1.4f, z);
            EXPECT_EQ(solidsAt(p, 1.1f), std::vector<std::string>{}) << "the truck stands in something";
        }
        const math::Vec3 exit = truck->findChild("ExitPoint")->transform().position();
        // Centred 0.9 above the exit point with a radius of 0.4, this tests the space from 0.5 to
        // 1.3 above it, clear of the ground.
        EXPECT_EQ(solidsAt(exit + math::Vec3(0, 0.9f, 0), 0.4f), std::vector<std::string>{}) << "no room to get out";
        // Released, it stays where it stands on its springs: no drop, no jump, no roll.
        const math::Vec3 parked = truck->transform().position();
        // Hands the body over to physics. Until now it was kinematic, so a truck parked at the
        // wrong height would start to move only here.
        truck->getComponent<physics::Rigidbody>()->setKinematic(false);
        // Fifteen short steps, 1.5 seconds in all, each checked, so that a brief hop or dip is
        // caught even if the truck ends up back in place.
        for (int k = 0; k < 15; ++k) {
            game->run(0.1);
            const math::Vec3 p = truck->transform().position();
            EXPECT_GT(p.y, -0.08f);
            EXPECT_LT(p.y, 0.01f);
            EXPECT_LT(std::hypot(p.x - parked.x, p.z - parked.z), 0.05f);
        }
        // One wheel may be off the ground once the truck is free on its springs, while parked it
        // needed all four.
        EXPECT_GE(car->groundedWheels, 3);
        EXPECT_NEAR(car->speedKmh, 0.0f, 0.5f);
        // Settling on the springs must not register as a hit that costs vehicle health.
        EXPECT_FLOAT_EQ(gm->currentHealth, 1.0f);
        EXPECT_TRUE(game->log.errors().empty()) << game->log.errors()[0];
    }
}

} // namespace
} // namespace rl::test
