// The 38 missions as a player meets them: each a different fight (place,
// objective, time of day), and every goal on ground he can walk to.
#include "support/test_game.h"

#include "mission/mission_brief.h"
#include "mission/objectives.h"
#include "mission/time_of_day.h"
#include "platform/nav/nav.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace rl::test {
namespace {

using math::Vec3;

int slotOf(int mission) { return mission % 10 == 0 ? 10 : mission % 10; }

struct Missions : ::testing::Test {
    TestGame g;
    void SetUp() override {
        ASSERT_TRUE(g.engine->scenes().loadNow("Loading"));
        ASSERT_TRUE(g.runUntilScene("GamePlay", 30));
    }
    core::SceneObject* level(int m) { return g.world().find("Levels/L" + std::to_string(m)); }
};

TEST_F(Missions, NoTwoShareAPlaceAnObjectiveAndATimeOfDay) {
    std::map<std::tuple<int, std::string, std::string>, int> seen;
    std::map<std::string, int> briefs;
    std::set<std::string> times;
    for (int m = 1; m <= 38; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m));
        core::SceneObject* l = level(m);
        ASSERT_NE(l, nullptr);
        auto* objective = l->getComponent<game::ObjectiveProgress>();
        auto* time = l->getComponent<game::TimeOfDay>();
        auto* brief = l->getComponent<game::MissionBrief>();
        ASSERT_TRUE(objective && time && brief);
        EXPECT_TRUE(game::TimeOfDay::known(time->time)) << time->time;
        times.insert(time->time);
        const auto key = std::make_tuple(slotOf(m), objective->kind, time->time);
        const auto [at, fresh] = seen.emplace(key, m);
        EXPECT_TRUE(fresh) << "plays at start area " << slotOf(m) << ", " << objective->kind << " by " << time->time
                           << ", as mission " << at->second << " does";
        EXPECT_FALSE(brief->text.empty());
        EXPECT_LE(brief->text.size(), 70u) << brief->text;
        const auto [same, first] = briefs.emplace(brief->text, m);
        EXPECT_TRUE(first) << "its brief is mission " << same->second << "'s";
    }
    EXPECT_EQ(times, (std::set<std::string>{"day", "dusk", "night", "fog"}));
}

// Zones, safe points, bomb points, the pit, the decoy and the soldiers each
// lie on the navigation mesh, and a walk from the mission's start slot reaches them.
TEST_F(Missions, EveryGoalLiesOnGroundTheStartReaches) {
    nav::NavQuery* q = nav::navSystem() ? nav::navSystem()->query() : nullptr;
    ASSERT_NE(q, nullptr);
    size_t goals = 0;
    for (int m = 1; m <= 38; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m));
        core::SceneObject* l = level(m);
        ASSERT_NE(l, nullptr);
        core::SceneObject* slot = g.world().find("Slots/Slot" + std::to_string(slotOf(m)));
        ASSERT_NE(slot, nullptr);
        std::vector<core::SceneObject*> targets;
        for (const char* path : {"Zone", "Safe", "BombPoint1", "BombPoint2", "Pit", "Setup1/Decoy", "Setup2/Zone"})
            if (core::SceneObject* o = l->findChild(path)) targets.push_back(o);
        // A kill mission's goals are its soldiers (up a tower too: its ramp is walked).
        for (auto& c : l->children())
            if (c->name.rfind("Enemy", 0) == 0) targets.push_back(c.get());
        EXPECT_FALSE(targets.empty()) << "no goal to reach";
        for (core::SceneObject* t : targets) {
            const Vec3 at = t->transform().position();
            Vec3 on;
            // Triggers stand a metre up, the pit half a metre down: the ground under them.
            ASSERT_TRUE(q->nearestPoint(at, Vec3(1.5f, 2.5f, 1.5f), on)) << t->path() << " is off the mesh";
            EXPECT_LT(std::hypot(on.x - at.x, on.z - at.z), 1.5f) << t->path();
            std::array<Vec3, 256> corners{};
            bool complete = false;
            const size_t n = q->path(slot->transform().position(), on, corners, &complete);
            EXPECT_TRUE(n > 0 && complete) << t->path() << " at (" << on.x << ", " << on.y << ", " << on.z << ") cannot be walked to from " << slot->name << ": " << n << " corners, last (" << corners[n ? n - 1 : 0].x << ", " << corners[n ? n - 1 : 0].z << ")";
            ++goals;
        }
    }
    EXPECT_GT(goals, 38u);
}

} // namespace
} // namespace rl::test
