// The GamePlay map stands on its heightmap: what every mission places, the
// scattered trees and rocks and the bridges over the ravines.
#include "support/test_game.h"

#include "platform/mesh/heightmap.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/shooter/shooter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace rl::test {
namespace {

using math::Vec3;

struct GamePlayGround : ::testing::Test {
    TestGame g;
    std::shared_ptr<const mesh::Heightmap> map;
    nav::NavQuery* q = nullptr;
    void SetUp() override {
        map = mesh::heightmaps().get(repoData() / "terrain" / "gameplay.json");
        ASSERT_TRUE(map && !map->empty());
        ASSERT_TRUE(g.engine->scenes().loadNow("Loading"));
        ASSERT_TRUE(g.runUntilScene("GamePlay", 30));
        ASSERT_NE(nav::navSystem(), nullptr);
        q = nav::navSystem()->query();
        ASSERT_NE(q, nullptr);
    }
    float groundAt(Vec3 p) const { return map->height(p.x, p.z); }
};

// How high above the ground each kind of thing a level places has its origin,
// and whether soldiers must reach it over the navigation mesh.
struct Placed {
    const char* name; // the object's name, or its start when it ends in a number
    float above;
    bool onMesh;
};
constexpr Placed kPlaced[] = {
    {"Enemy", 0, true},         {"Friend", 0, true},     {"WP", 0, false},       {"HunterSource", 0, false},
    {"Decoy", 0, false},        {"Zone", 1, true},       {"Safe", 1, true},      {"BombPoint", 1, true},
    {"Pit", -0.5f, true},       {"Ravine", -0.4f, false}, {"Truck", -0.04f, false},
};
// What a level holds that has no place on the ground of its own: groups
// (looked into) and the truck's camera, driver, switch and HUD (not).
constexpr const char* kGroups[] = {"Routes", "Route", "Setup1", "Setup2"};
constexpr const char* kUnplaced[] = {"TruckCamera", "TruckDriver", "TruckSwitch", "TruckHud"};

bool named(const std::string& name, const char* kind) {
    const std::string k(kind);
    if (name.rfind(k, 0) != 0) return false;
    return name.size() == k.size() || std::isdigit(static_cast<unsigned char>(name[k.size()]));
}

TEST_F(GamePlayGround, EverythingAMissionPlacesStandsOnTheGroundAndSoldiersReachIt) {
    core::SceneObject* levels = g.world().find("Levels");
    ASSERT_NE(levels, nullptr);
    size_t checked = 0, zones = 0;
    // Children of a level, and of its stages (Setup1, Setup2) and routes.
    std::vector<core::SceneObject*> todo;
    for (auto& level : levels->children())
        todo.push_back(level.get());
    while (!todo.empty()) {
        core::SceneObject* parent = todo.back();
        todo.pop_back();
        for (auto& child : parent->children()) {
            const std::string& name = child->name;
            const std::string where = parent->path() + "/" + name;
            bool group = false, unplaced = false;
            for (const char* u : kGroups)
                group = group || named(name, u);
            for (const char* u : kUnplaced)
                unplaced = unplaced || named(name, u);
            if (group) todo.push_back(child.get());
            if (group || unplaced) continue;
            const Placed* kind = nullptr;
            for (const Placed& p : kPlaced)
                if (named(name, p.name)) kind = &p;
            ASSERT_NE(kind, nullptr) << where << ": a new kind of object; give it its place on the ground here";
            const Vec3 at = child->transform().position();
            float ground = groundAt(at);
            // A guard may stand up on a platform (a tower, a house's floor): the
            // walkable surface under him there, not the terrain.
            Vec3 floor;
            if (named(name, "Enemy") && at.y > ground + 0.5f &&
                q->nearestPoint(at, Vec3(0.3f, 0.3f, 0.3f), floor) && std::fabs(floor.y - at.y) < 0.3f)
                ground = at.y;
            EXPECT_NEAR(at.y - kind->above, ground, 0.1f) << where << " at (" << at.x << ", " << at.z << ")";
            if (kind->onMesh) {
                EXPECT_TRUE(q->isOnMesh(Vec3(at.x, ground, at.z))) << where << " is off the mesh";
            }
            ++checked;
            if (kind->above == 1) ++zones;
        }
    }
    EXPECT_GT(checked, 300u);
    EXPECT_GT(zones, 20u);

    // And the map's own: the start slots on the ground and on the mesh; the
    // places' props never afloat (their foot at or under the ground), bar the
    // spans that bridge a dip and the river's water; their outposts, walked into, on the mesh.
    for (auto& o : g.world().find("Slots")->children()) {
        const Vec3 at = o->transform().position();
        EXPECT_NEAR(at.y, groundAt(at), 0.1f) << o->path();
        EXPECT_TRUE(q->isOnMesh(Vec3(at.x, groundAt(at), at.z))) << o->path();
    }
    size_t props = 0;
    for (auto& place : g.world().find("Places")->children())
        for (auto& o : place->children()) {
            ++props;
            const Vec3 at = o->transform().position();
            const bool span = o->name.rfind("Bridge", 0) == 0 || o->name.rfind("Boardwalk", 0) == 0 ||
                              o->name.rfind("Water", 0) == 0;
            if (!span) {
                EXPECT_LE(at.y, groundAt(at) + 0.1f) << o->path();
            }
            EXPECT_GT(at.y, groundAt(at) - 1.5f) << o->path() << " sunk";
            if (o->name.rfind("Outpost", 0) == 0) {
                EXPECT_TRUE(q->isOnMesh(Vec3(at.x, groundAt(at), at.z))) << o->path();
            }
        }
    EXPECT_GE(props, 10u);
}

// Trees and rocks stand on gentle ground off the roads, never afloat: their
// foot is at or under the ground all round their trunk or base.
TEST_F(GamePlayGround, TreesAndRocksStandOnGentleGroundOffTheRoads) {
    struct Scatter {
        const char* root;
        float radius; // of the foot, times the object's x scale for rocks
        bool scaled;
    };
    const std::vector<Vec3> bridges = [&] {
        std::vector<Vec3> out;
        for (auto& b : g.world().find("Bridges")->children())
            out.push_back(b->transform().position());
        return out;
    }();
    for (Scatter s : {Scatter{"Trees", 0.45f, false}, Scatter{"Cliffs", 0.8f, true}}) {
        core::SceneObject* root = g.world().find(s.root);
        ASSERT_NE(root, nullptr) << s.root;
        EXPECT_GT(root->children().size(), 20u);
        for (auto& o : root->children()) {
            const Vec3 at = o->transform().position();
            const float scale = s.scaled ? o->transform().localScale().x : 1.0f;
            const float r = s.radius * scale;
            float lowest = groundAt(at);
            for (int k = 0; k < 8; ++k) {
                const float a = static_cast<float>(k) * 0.785398f;
                const float x = at.x + r * std::cos(a), z = at.z + r * std::sin(a);
                lowest = std::min(lowest, map->height(x, z));
                EXPECT_LE(at.y, map->height(x, z) + 0.01f) << o->path() << " floats";
                EXPECT_LE(map->slopeDegrees(x, z), 30.5f) << o->path() << " on a steep slope";
                EXPECT_EQ(map->road(x, z), 0.0f) << o->path() << " on a road";
            }
            // Rocks sit a tenth of their size into the lowest ground round them; trees' trunks just meet it.
            EXPECT_GT(at.y, lowest - (s.scaled ? 0.1f * scale : 0.0f) - 0.02f) << o->path() << " buried";
            for (const Vec3& b : bridges)
                EXPECT_GT(std::hypot(at.x - b.x, at.z - b.z), 12.0f) << o->path() << " by a bridge";
        }
    }
}

// Every crossing of a road and a ravine has its bridge, its deck flush with
// the road at both ends and in the middle.
TEST_F(GamePlayGround, EachRavineCrossingHasABridgeLevelWithTheRoad) {
    core::SceneObject* bridges = g.world().find("Bridges");
    ASSERT_NE(bridges, nullptr);
    EXPECT_EQ(bridges->children().size(), 3u);
    physics::PhysicsWorld* phys = physics::physicsWorld();
    for (auto& b : bridges->children()) {
        const Vec3 at = b->transform().position();
        EXPECT_GT(map->road(at.x, at.z), 0.99f) << b->path() << " is off the road";
        for (float along : {-6.5f, 0.0f, 6.5f})
            for (float across : {-2.2f, 0.0f, 2.2f}) {
                const Vec3 p = at + b->transform().rotation() * Vec3(across, 0, along);
                physics::RaycastHit hit;
                ASSERT_TRUE(phys->raycast(p + Vec3(0, 3, 0), Vec3(0, -1, 0), 10, hit, physics::kAllLayers,
                                          physics::TriggerHits::Ignore));
                EXPECT_NEAR(hit.point.y, map->height(p.x, p.z), 0.05f) << b->path() << " at " << along;
            }
        // And soldiers cross it.
        const Vec3 a = at + b->transform().rotation() * Vec3(0, 0, -12), c = at + b->transform().rotation() * Vec3(0, 0, 12);
        std::vector<Vec3> out(64);
        bool complete = false;
        const size_t n = q->path(Vec3(a.x, groundAt(a), a.z), Vec3(c.x, groundAt(c), c.z), out, &complete);
        EXPECT_TRUE(complete && n >= 2) << b->path() << ": no way over";
    }
}

} // namespace
} // namespace rl::test
