// The props' prefabs as the places will use them: each loads cleanly, collides
// only where it shows, the enterable ones let the player in, the navigation
// mesh leads inside and up, and the truck drives over the bridge.
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/render/render.h"
#include "support/test_game.h"
#include "support/truck_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

namespace rl::test {
namespace {

using math::Vec3;
using physics::RaycastHit;

std::string str(Vec3 v) {
    std::ostringstream o;
    o << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return o.str();
}

// Each row is checked in two ways. `layer` is compared with the prefab's root object only, not its
// children. `collides` must match whether at least one collider that is not a trigger sits
// anywhere below the root. A row with `inYard` false is still loaded and measured; only the yard
// check passes over it.
struct PropCase {
    const char* prefab;
    int layer;
    bool collides;      // carries solid colliders
    bool inYard = true; // shown in the PropYard scene
};

// Layers: 0 buildings and ground (the third-person camera stops at them), 10
// cover, 20 obstacles, 2 what soldiers see through.
const PropCase kProps[] = {
    {"SandbagWall", 10, true},  {"SandbagNest", 10, true},   {"Barrier", 10, true},        {"Barrel", 20, true},
    {"BarrelGroup", 20, true},  {"Fence", 2, true},          {"WireFence", 2, true},       {"CompoundWall", 0, true},
    {"CompoundCorner", 0, true}, {"CompoundGate", 0, true},  {"Watchtower", 0, true},      {"Tent", 0, true},
    {"CheckpointBooth", 0, true}, {"FuelTank", 20, true},    {"FuelPump", 20, true},       {"WreckCar", 20, true},
    {"Jeep", 20, true},         {"House", 0, true},          {"Ruin", 0, true},            {"RadarMast", 0, true},
    {"Bridge", 0, true},        {"Boardwalk", 0, true},      {"SteppingStones", 0, true},  {"Bush", 0, false},
    {"BushLow", 0, false},      {"PineTree", 0, true},       {"BroadleafTree", 0, true},   {"RockCluster", 0, true},
    // The older cover the missions already stand behind.
    {"CoverWall", 0, true, false}, {"Crate", 0, true, false},
};

// The repository's data in a scratch folder, with scenes of the test's own.
struct PropData {
    // Games read their data from this copy, so a test declares its PropData before any game and
    // the folder outlives them. Writing scenes here leaves the repository's own data untouched.
    TempDir dir;
    PropData() { fs::copy(repoData(), dir.path, fs::copy_options::recursive); }
    void scene(const std::string& name, const std::string& objects) {
        // `objects` is pasted between the brackets as it stands, so it must be valid JSON objects
        // with commas between them and none at the ends. The loops below write the same name "S"
        // again and again, so each scene has to be loaded before the next one is written.
        writeFile(dir.path / "scenes" / (name + ".json"), "{\"objects\": [" + objects + "]}");
    }
};

std::string flatGround(float half = 60.0f) {
    // The box is 1 m thick and centred at y -0.5, which puts its top at exactly 0, the height the
    // prefabs stand on. `size` takes full lengths, so a `half` of 60 becomes 120 by 120 m.
    return R"({"name": "Ground", "transform": {"position": [0, -0.5, 0]}, "components": [{"type": "BoxCollider", "size": [)" +
           std::to_string(2 * half) + ", 1, " + std::to_string(2 * half) + "]}]}";
}

std::set<std::string> materialNames() {
    std::ifstream in(repoData() / "materials" / "materials.json");
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> out;
    const std::string s = text.str();
    // A pattern stands in for a JSON parser here: it takes the string value of each "name" key at
    // whatever depth. The iterators point into `s`, which is why the text is first copied into a
    // named string. A file that cannot be opened gives an empty set, and then each material lookup
    // fails.
    const std::regex name("\"name\"\\s*:\\s*\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

// Walks the object and then its children, depth first, appending to both lists, so the caller
// passes them in empty. The casts also catch derived collider types. The pointers are borrowed
// from the components and hold only while the game that owns the scene lives.
void gather(core::SceneObject& o, std::vector<render::MeshRenderer*>& renderers, std::vector<physics::Collider*>& colliders) {
    for (auto& c : o.components()) {
        if (auto* r = dynamic_cast<render::MeshRenderer*>(c.get())) renderers.push_back(r);
        if (auto* k = dynamic_cast<physics::Collider*>(c.get())) colliders.push_back(k);
    }
    for (const auto& child : o.children())
        gather(*child, renderers, colliders);
}

std::unique_ptr<TestGame> loadScene(const PropData& d, const std::string& name) {
    auto game = std::make_unique<TestGame>(d.dir.path);
    // The registry is reached through a free function rather than through the game, so an earlier
    // test may have filled it already. Looking for "Vehicle" first keeps the classes from being
    // registered twice, and it has to happen before the scene is loaded.
    if (!core::registry().find("Vehicle")) physics::registerClasses(core::registry());
    // The ASSERT macros need a function returning void, so a failed load is only recorded here and
    // the caller still gets its game.
    EXPECT_TRUE(game->engine->scenes().loadNow(name)) << ::testing::PrintToString(game->log.errors());
    game->frames(1);
    return game;
}

TEST(Props, EveryPrefabLoadsCleanlyAndCollidesOnlyWhereItShows) {
    PropData d;
    const std::set<std::string> materials = materialNames();
    for (const PropCase& c : kProps) {
        SCOPED_TRACE(c.prefab);
        // Turned and moved, so a collider that ignored the object's transform would stand out.
        d.scene("S", flatGround() + R"(, {"prefab": ")" + c.prefab +
                         R"(", "name": "P", "transform": {"position": [3, 0, -2], "rotation": [0, 90, 0]}})");
        auto game = loadScene(d, "S");
        // The message after `<<` is evaluated only when the check fails, so `front()` is never
        // called on an empty list.
        EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
        core::SceneObject* root = game->world().find("P");
        // An ASSERT leaves the whole test, not just this turn of the loop, so the props after a
        // failing one go unchecked in that run.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->layer, c.layer);
        std::vector<render::MeshRenderer*> renderers;
        std::vector<physics::Collider*> colliders;
        gather(*root, renderers, colliders);
        // With no renderer, `shown` would stay a default box and the comparisons below would mean
        // nothing.
        ASSERT_FALSE(renderers.empty());
        mesh::Bounds shown;
        size_t triangles = 0;
        for (render::MeshRenderer* r : renderers) {
            const mesh::Mesh* m = r->meshData();
            ASSERT_NE(m, nullptr) << r->mesh;
            EXPECT_EQ(r->materials.size(), m->slotCount()) << r->mesh << ": one material per slot";
            for (const std::string& name : r->materials)
                EXPECT_TRUE(materials.count(name)) << r->mesh << ": no material '" << name << "'";
            // The boxes are joined in world space, after the quarter turn and the move, so they
            // can be compared directly with the colliders' world bounds. The result is one box
            // around all the meshes, not one for each.
            shown.encapsulate(r->worldBounds());
            triangles += m->triangleCount();
        }
        std::cout << "[ measured ] " << c.prefab << ": " << triangles << " triangles, " << shown.size().x << " x "
                  << shown.size().y << " x " << shown.size().z << " m\n";
        // Read at 20-60 m on a phone: a few thousand triangles at most.
        EXPECT_LE(triangles, 3600u);
        // Standing on the ground, not floating (the bridge and the boardwalk reach below it on purpose).
        EXPECT_LE(shown.min.y, 0.02f);
        size_t solid = 0;
        for (physics::Collider* k : colliders) {
            // Triggers stop nobody, so they may reach past the mesh and do not count as solid. A
            // prop whose colliders were all triggers would count as not colliding.
            if (k->isTrigger) continue;
            ++solid;
            const auto [lo, hi] = k->bounds();
            const float slack = 0.05f; // no invisible wall beyond what is drawn
            EXPECT_TRUE(glm::all(glm::greaterThanEqual(lo, shown.min - Vec3(slack))) &&
                        glm::all(glm::lessThanEqual(hi, shown.max + Vec3(slack))))
                << k->describeSelf() << " reaches " << str(lo) << " .. " << str(hi)
                << " outside the mesh's " << str(shown.min) << " .. " << str(shown.max);
        }
        // This works both ways: a wall that lost its colliders fails, and so does a bush that
        // gained one.
        EXPECT_EQ(solid > 0, c.collides);
    }
}

TEST(Props, TheYardShowsEveryPropAndTheGeneratorMatchesIt) {
    // The single quotes keep a source path with spaces in one piece for the shell. The test needs
    // `python3` on the path, and any exit code but 0 fails it.
    const std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_props_yard.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_props_yard.py after changing it or the range's rig";
    TestGame game;
    ASSERT_TRUE(game.engine->scenes().loadNow("PropYard")) << ::testing::PrintToString(game.log.errors());
    game.frames(5);
    EXPECT_TRUE(game.log.errors().empty()) << game.log.errors().front();
    core::SceneObject* props = game.world().find("Props");
    ASSERT_NE(props, nullptr);
    std::set<std::string> shown;
    for (const auto& p : props->children()) {
        std::string n = p->name;
        // Copies in the yard are told apart by a number at the end, so "Barrel2" and "Barrel13"
        // both count as "Barrel". The cast matters because `isdigit` is undefined for negative
        // char values.
        while (!n.empty() && std::isdigit(static_cast<unsigned char>(n.back())))
            n.pop_back();
        shown.insert(n);
    }
    for (const PropCase& c : kProps)
        EXPECT_TRUE(!c.inYard || shown.count(c.prefab)) << c.prefab << " is not in the yard";
    ASSERT_NE(game.world().find("PlayerRig/Player"), nullptr);
}

// ---- Getting in ----

struct Walker {
    core::SceneObject* body = nullptr;
    physics::CapsuleCollider* capsule = nullptr;

    // The player's capsule standing at `feet`.
    Walker(core::World& world, Vec3 feet) {
        body = world.createObject("Walker");
        // Layer 8 is the one `walkTo` leaves out of its mask, so the capsule does not collide with
        // itself.
        body->layer = 8;
        body->transform().setPosition(feet);
        capsule = body->addComponent<physics::CapsuleCollider>();
        capsule->radius = 0.35f;
        capsule->height = 1.8f;
        // Half of the 1.8 m height puts the capsule's bottom at the object's position, which is
        // why `feet` can return that position unchanged.
        capsule->center = Vec3(0, 0.9f, 0);
    }
    Vec3 feet() const { return body->transform().position(); }
    // Walks towards `to` at 4 m/s with gravity, as the player's motor does;
    // true when it got within 0.2 m (in plan) of it.
    bool walkTo(Vec3 to, float seconds = 12.0f) {
        physics::PhysicsWorld* phys = physics::physicsWorld();
        float fall = 0.0f;
        // Time is only counted here: each turn is one move of 1/60 s and no game frame is run. The
        // default 12 s gives about 720 moves, enough for 48 m at 4 m/s, so a walker still short of
        // the target by then is held up by something.
        for (float t = 0; t < seconds; t += 1.0f / 60.0f) {
            Vec3 d = to - feet();
            // Height is dropped, so arriving under or over the target counts as well. Callers that
            // care about the floor must check `feet().y` themselves.
            d.y = 0;
            if (glm::length(d) < 0.2f) return true;
            // The return above leaves at least 0.2 m to go, so the division never meets a zero
            // length. A step is 4/60, about 0.067 m, which is too short to jump over the 0.2 m
            // circle.
            const Vec3 step = d / glm::length(d) * std::min(glm::length(d), 4.0f / 60.0f);
            // `fall` is a speed: it grows by 0.3 m/s each step and stops at 10. It is raised
            // before the move, so even a grounded walker is pushed down by 0.3/60 = 0.005 m and
            // keeps touching the floor. Without the reset on landing, the speed would build up
            // while walking on the level.
            fall = std::min(fall + 18.0f / 60.0f, 10.0f);
            const physics::PhysicsWorld::MoveResult r =
                phys->moveCapsule(*capsule, step + Vec3(0, -fall / 60.0f, 0), 0.35f, 45.0f, ~physics::layerBit(8));
            if (r.grounded) fall = 0.0f;
        }
        return false;
    }
};

// The prefab is placed without a transform, so its frame is also the world's. The first point of
// `route` is where the walker starts and each later one ends a leg. Only the start's height is
// used, since `walkTo` ignores y.
struct Entry {
    const char* prefab;
    std::vector<Vec3> route; // the walk, in the prefab's frame
    float arriveHeight;      // the feet's height at the end
};

TEST(Props, ThePlayerWalksInThroughDoorsAndGatesAndUpToTheFloorsAbove) {
    const Entry entries[] = {
        {"House", {{0, 0, 6}, {0, 0, 2}, {-2.5f, 0, 0}}, 0.1f},                                 // the front door
        {"House", {{0, 0, 6}, {0, 0, 0}, {3.5f, 0, 0}}, 0.1f},                                  // and the inside doorway
        {"House", {{5.6f, 0, 6}, {5.6f, 0, 4.2f}, {5.6f, 0, -2.5f}, {2.5f, 0, -2.35f}}, 3.1f}, // up the stair and in
        {"Ruin", {{0, 0, 5}, {0, 0, 0}}, 0.0f},
        {"CompoundGate", {{0, 0, 3}, {0, 0, -4}}, 0.0f},
        {"Watchtower", {{0, 0, 10}, {0, 0, 8.5f}, {0, 0, 0}}, 3.6f},
        {"CheckpointBooth", {{-2.5f, 0, 0}, {-0.2f, 0, 0}}, 0.1f},
        {"Boardwalk", {{0, 0, -5}, {0, 0, 5}}, 0.0f},
    };
    PropData d;
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.prefab) + " to " + str(e.route.back()));
        d.scene("S", flatGround() + R"(, {"prefab": ")" + e.prefab + R"(", "name": "P"})");
        auto game = loadScene(d, "S");
        Walker w(game->world(), e.route.front());
        // A leg starts wherever the last one ended, so the test stops at the first failure instead
        // of walking on from the wrong place.
        for (size_t i = 1; i < e.route.size(); ++i)
            ASSERT_TRUE(w.walkTo(e.route[i])) << "stuck at " << str(w.feet()) << " on leg " << i;
        // This is what proves the climb. The stair route must end between 2.98 and 3.22 m, so
        // reaching the same spot on the ground floor fails.
        EXPECT_NEAR(w.feet().y, e.arriveHeight, 0.12f);
    }
}

struct Sweep {
    const char* prefab;
    Vec3 from, to;
    bool open;
};

TEST(Props, AChestHighSweepPassesDoorwaysAndGatesAndTheWallsBesideThemStopIt) {
    const Sweep sweeps[] = {
        {"House", {0, 1.3f, 6}, {0, 1.3f, 0}, true},          {"House", {-1.5f, 1.3f, 6}, {-1.5f, 1.3f, 0}, false},
        {"House", {0, 1.3f, 1.5f}, {4, 1.3f, 1.5f}, false},    // the inside wall beside its doorway
        {"House", {-1, 1.3f, 0.2f}, {3.5f, 1.3f, 0.2f}, true}, // through the inside doorway
        {"Ruin", {0, 1.3f, 5}, {0, 1.3f, 0}, true},            {"Ruin", {-2.5f, 1.3f, 5}, {-2.5f, 1.3f, 0}, false},
        {"CompoundGate", {0, 1.3f, 3}, {0, 1.3f, -4}, true},   {"CompoundGate", {3.3f, 1.3f, 3}, {3.3f, 1.3f, -4}, false},
        {"Watchtower", {0, 4.1f, 3}, {0, 4.1f, -1}, true},     {"Watchtower", {1.3f, 4.1f, 3}, {1.3f, 4.1f, -1}, false},
        {"CheckpointBooth", {-2.5f, 1.3f, 0}, {0, 1.3f, 0}, true}, {"CheckpointBooth", {-2.5f, 1.3f, 0.8f}, {0, 1.3f, 0.8f}, false},
    };
    PropData d;
    for (const Sweep& s : sweeps) {
        SCOPED_TRACE(std::string(s.prefab) + " " + str(s.from) + " -> " + str(s.to));
        // There is no ground in this scene, so whatever the sweep hits belongs to the prefab.
        d.scene("S", std::string(R"({"prefab": ")") + s.prefab + R"(", "name": "P"})");
        auto game = loadScene(d, "S");
        RaycastHit hit;
        const Vec3 dir = s.to - s.from;
        // A sphere of radius 0.3 m at height 1.3 covers 1.0 to 1.6 m. An opening has to be wider
        // than 0.6 m to let it through, where a thin ray would slip through a crack.
        const bool blocked = physics::physicsWorld()->sphereCast(s.from, 0.3f, dir, glm::length(dir), hit);
        EXPECT_EQ(blocked, !s.open) << (blocked ? "stopped by " + hit.collider->describeSelf() : "nothing in the way");
    }
}

TEST(Props, TheNavigationMeshLeadsThroughTheDoorsAndUpToTheFloorsAbove) {
    // Besides reaching `to`, the path must cross the line z = `doorZ` between `doorX0` and
    // `doorX1`. The two House rows share a front line and differ in the opening: the door around x
    // 0, or the stair from 4.5 to 6.7.
    struct Way {
        const char* prefab;
        Vec3 from, to;
        float doorZ, doorX0, doorX1; // the front's line, and the opening along it
    };
    const Way ways[] = {
        {"House", {0, 0, 8}, {-2.5f, 0.1f, -1}, 3.5f, -0.75f, 0.75f},
        {"House", {0, 0, 8}, {-2.0f, 3.1f, -1}, 3.5f, 4.5f, 6.7f}, // the stair, beside the front
        {"Watchtower", {0, 0, 11}, {0, 3.6f, 0}, 1.76f, -1.0f, 1.0f},
        {"Ruin", {0, 0, 6}, {0, 0, -1}, 2.8f, -0.8f, 0.8f},
    };
    PropData d;
    for (const Way& w : ways) {
        SCOPED_TRACE(std::string(w.prefab) + " to " + str(w.to));
        d.scene("S", flatGround(20) + R"(, {"prefab": ")" + w.prefab + R"(", "name": "P"})");
        auto game = loadScene(d, "S");
        nav::NavSystem* sys = nav::navSystem();
        ASSERT_NE(sys, nullptr);
        // A scene may already have its mesh after loading; it is built on the spot only when there
        // is no query yet.
        if (!sys->query()) {
            ASSERT_TRUE(sys->buildNow());
        }
        const nav::NavQuery& q = *sys->query();
        std::array<Vec3, 64> corners{};
        bool complete = false;
        const size_t n = q.path(w.from, w.to, corners, &complete);
        // Fewer than two corners would leave no leg to check, and with none at all `corners[n -
        // 1]` would read outside the array.
        ASSERT_GE(n, 2u);
        EXPECT_TRUE(complete) << "ends at " << str(corners[n - 1]);
        // The height tells the floors apart: a path ending below the upper room is near in plan
        // but about 3 m too low.
        EXPECT_NEAR(corners[n - 1].y, w.to.y, 0.3f);
        bool crossed = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            const Vec3 a = corners[i], b = corners[i + 1];
            // Legs with both ends on the same side are skipped. That also means `a.z` and `b.z`
            // differ below, so the division cannot be by zero.
            if ((a.z > w.doorZ) == (b.z > w.doorZ)) continue;
            // Finds x where the leg meets the front. From x 0, z 8 to x 2, z 2 with the front at
            // 3.5, the share is (3.5 - 8) / (2 - 8) = 0.75, so x is 1.5, outside a door that ends
            // at 0.75.
            const float x = a.x + (b.x - a.x) * (w.doorZ - a.z) / (b.z - a.z);
            EXPECT_GT(x, w.doorX0) << "leg " << i << " crosses the front beside the way in";
            EXPECT_LT(x, w.doorX1) << "leg " << i << " crosses the front beside the way in";
            crossed = true;
        }
        // Without this, a path that never crossed the front line would pass with no crossing
        // checked.
        EXPECT_TRUE(crossed);
    }
}

// ---- Sight ----

TEST(Props, SoldiersSeeOverLowCoverAndThroughFencesAndBushesButNotWalls) {
    struct Look {
        const char* prefab;
        float height; // of the sight line over the ground, across the prop's front
        bool seen;
    };
    // 0.7 m: a crouching soldier's chest; 1.5 m: a standing one's head.
    const Look looks[] = {
        {"SandbagWall", 0.7f, false}, {"SandbagWall", 1.5f, true}, {"Barrier", 0.7f, false}, {"Barrier", 1.5f, true},
        {"BarrelGroup", 0.7f, false}, {"WreckCar", 0.7f, false},   {"WreckCar", 1.5f, true}, {"Fence", 0.7f, true},
        {"WireFence", 1.5f, true},    {"Bush", 0.6f, true},        {"Tent", 1.5f, false},    {"CompoundWall", 2.2f, false},
        {"FuelTank", 1.5f, false},
    };
    // Bits 0, 10 and 20 are set and bit 2 is not, so the fences on layer 2 do not block the line
    // although they are solid. The bush is on layer 0, which is in the mask, and is seen through
    // because it has no solid collider.
    const physics::LayerMask sight = 1059841; // the soldiers' (docs/npc-framework.md)
    PropData d;
    for (const Look& l : looks) {
        SCOPED_TRACE(std::string(l.prefab) + " at " + std::to_string(l.height) + " m");
        d.scene("S", std::string(R"({"prefab": ")") + l.prefab + R"(", "name": "P"})");
        auto game = loadScene(d, "S");
        RaycastHit hit;
        const bool blocked =
            physics::physicsWorld()->linecast(Vec3(0.1f, l.height, 4), Vec3(0.1f, l.height, -4), hit, sight);
        EXPECT_EQ(!blocked, l.seen) << (blocked ? "stopped by " + hit.collider->describeSelf() : "nothing in the way");
    }
}

// ---- The bridge ----

TEST(Props, TheBridgeDeckIsFlatWhereTheWheelsRide) {
    PropData d;
    // The prefab is raised by 2 m, so a deck level with its origin must be hit at y 2.
    d.scene("S", R"({"prefab": "Bridge", "name": "P", "transform": {"position": [0, 2, 0]}})");
    auto game = loadScene(d, "S");
    for (float x = -2.5f; x <= 2.5f; x += 0.5f) {
        for (float z = -6.9f; z <= 6.9f; z += 0.3f) {
            RaycastHit hit;
            ASSERT_TRUE(physics::physicsWorld()->raycast(Vec3(x, 10, z), Vec3(0, -1, 0), 20, hit)) << x << ", " << z;
            EXPECT_NEAR(hit.point.y, 2.0f, 0.01f) << x << ", " << z;
            // 0.999 allows a tilt of about 2.5 degrees, which catches a sloping face that happens
            // to pass through the right height.
            EXPECT_GT(hit.normal.y, 0.999f);
        }
    }
}

TEST(Props, TheTruckDrivesOverTheBridgeAcrossARavine) {
    PropData d;
    // Ground either side of a 10 m gap 20 m deep; the deck rests 2 m on each side.
    d.scene("S", R"({"name": "South", "transform": {"position": [0, -0.5, -25]}, "components": [{"type": "BoxCollider", "size": [60, 1, 40]}]},
                    {"name": "North", "transform": {"position": [0, -0.5, 25]}, "components": [{"type": "BoxCollider", "size": [60, 1, 40]}]},
                    {"name": "Bottom", "transform": {"position": [0, -20.5, 0]}, "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
                    {"prefab": "Bridge", "name": "P"})");
    auto game = loadScene(d, "S");
    TestTruck t = buildTruck(game->world());
    t.chassis->transform().setPosition(Vec3(0, 1.2f, -16));
    // The truck is set down from above and needs time to settle on its springs. `restY` is the
    // zero for all the height checks below, so it must be read after this.
    game->run(2.0);
    ASSERT_EQ(t.car->groundedWheels, 4);
    const float restY = t.chassis->transform().position().y;
    float lowest = restY, highest = restY;
    bool onDeck = false;
    t.car->throttle = 0.6f;
    // The loop ends at z 16 or after 900 frames, 15 s at 60 a second. A truck that stalls
    // therefore leaves the loop too, and the check on `end.z` reports it.
    for (int i = 0; i < 60 * 15 && t.chassis->transform().position().z < 16; ++i) {
        game->frames(1);
        const Vec3 p = t.chassis->transform().position();
        // The gap runs from z -5 to 5, so within 4 m of the middle the chassis is over the span.
        // Heights and wheel contact are recorded only there.
        if (std::abs(p.z) < 4) {
            onDeck = true;
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
            EXPECT_EQ(t.car->groundedWheels, 4) << "at z " << p.z;
        }
        // Between the kerbs all the way.
        ASSERT_LT(std::abs(p.x), 1.4f) << "at z " << p.z;
    }
    const Vec3 end = t.chassis->transform().position();
    std::cout << "[ measured ] over the bridge: chassis " << lowest - restY << " .. " << highest - restY
              << " m from its rest height, ends at z " << end.z << "\n";
    EXPECT_TRUE(onDeck);
    EXPECT_GT(end.z, 16.0f);
    // Level with the ground's ride: no step at the ends, no sag on the span.
    EXPECT_GT(lowest, restY - 0.05f);
    EXPECT_LT(highest, restY + 0.05f);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
}

} // namespace
} // namespace rl::test
