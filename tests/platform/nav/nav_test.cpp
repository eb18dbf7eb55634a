// Navigation: the mesh from a floor with a wall and a box, queries on it, and crowd agents.
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

#include <gtest/gtest.h>
#include <recastnavigation/DetourNavMesh.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace rl::test {
namespace {

using math::Vec3;
using nav::NavAgent;
using nav::NavQuery;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 30 m floor (top at y = 0); a wall along z = 0 from x = -15 to 6, leaving a
// gap from 6 to 15; a 2 m box at (8, 1, -8). A trigger volume and a dynamic
// crate in the open must not be gathered. Every case runs on one tile and on
// 4 m tiles, so walls, gaps and agents cross tile edges.
struct Nav : ::testing::TestWithParam<float> {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    nav::NavSystem* sys = nullptr;

    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        sys = nav::navSystem();
        ASSERT_NE(sys, nullptr);
        sys->settings.tileSize = GetParam();
    }
    core::World& world() { return game->world(); }
    physics::BoxCollider* box(const char* name, Vec3 at, Vec3 size) {
        core::SceneObject* o = world().createObject(name);
        o->transform().setPosition(at);
        auto* b = o->addComponent<physics::BoxCollider>();
        b->size = size;
        return b;
    }
    void level() {
        box("Floor", Vec3(0, -0.5f, 0), Vec3(30, 1, 30));
        box("Wall", Vec3(-4.5f, 1.5f, 0), Vec3(21, 3, 0.5f));
        box("Box", Vec3(8, 1, -8), Vec3(2));
        box("Volume", Vec3(-8, 1, -8), Vec3(3))->isTrigger = true;
        physics::BoxCollider* crate = box("Crate", Vec3(-8, 0.5f, 8), Vec3(3));
        crate->object().addComponent<physics::Rigidbody>()->isKinematic = true;
    }
    void buildLevel() {
        level();
        ASSERT_TRUE(sys->buildNow());
        ASSERT_NE(sys->query(), nullptr);
    }
    NavAgent* agent(const char* name, Vec3 at, float stopping = 0.3f) {
        core::SceneObject* o = world().createObject(name);
        o->transform().setPosition(at);
        auto* a = o->addComponent<NavAgent>();
        a->stoppingDistance = stopping;
        return a;
    }
    Vec3 pos(const NavAgent* a) const { return a->transform().position(); }
    static float flat(Vec3 a, Vec3 b) { return glm::length(Vec3(a.x - b.x, 0, a.z - b.z)); }
};

// ---- Mesh and queries ----

TEST_P(Nav, GathersOnlyStaticSolidColliders) {
    level();
    nav::NavMeshDef def;
    EXPECT_EQ(nav::gatherStatic(world(), def), 3u); // floor, wall, box: no trigger, no body
    EXPECT_EQ(def.triangleCount(), 36u);
    ASSERT_TRUE(sys->buildNow());
    EXPECT_GT(sys->mesh()->polygonCount(), 0);
    EXPECT_EQ(sys->mesh()->tileCount() > 1, GetParam() < 30) << sys->mesh()->tileCount() << " tiles";
}

// Everything that moves stays out, whatever its shape; staged objects count as they will wake.
TEST_P(Nav, GatherLeavesOutWhatMovesAndReadsStagedObjectsAsTheyWillWake) {
    core::SceneObject* map = world().createObject("Map", nullptr, false);
    auto put = [&](const char* name, core::SceneObject* parent = nullptr) {
        core::SceneObject* o = world().createObject(name, parent ? parent : map, false);
        o->addComponent<physics::BoxCollider>()->size = Vec3(2);
        return o;
    };
    put("Floor");
    put("SleepingBody")->addComponent<physics::Rigidbody>()->setEnabled(false); // a disabled body moves nothing
    put("Off")->setActive(false);
    put("Disabled")->getComponent<physics::BoxCollider>()->setEnabled(false);
    put("Trigger")->getComponent<physics::BoxCollider>()->isTrigger = true;
    core::SceneObject* body = world().createObject("Body", map, false);
    body->addComponent<physics::Rigidbody>();
    put("Part", body);
    core::SceneObject* soldier = world().createObject("Soldier", map, false);
    soldier->addComponent<NavAgent>();
    put("Hitbox", soldier);
    core::SceneObject* player = put("Player");
    put("Head", player);

    const nav::MoverTest isPlayer = [&](const core::SceneObject& o) { return &o == player; };
    std::vector<core::SceneObject*> roots{map};
    nav::NavMeshDef def;
    EXPECT_EQ(nav::gatherStatic(roots, def, isPlayer), 2u) << "Floor and SleepingBody only";
    EXPECT_EQ(def.triangleCount(), 24u);
    nav::NavMeshDef withPlayer;
    EXPECT_EQ(nav::gatherStatic(roots, withPlayer), 4u) << "without a mover test the player is ground";
}

TEST_P(Nav, OnMeshAndNearestPoint) {
    buildLevel();
    const NavQuery& q = *sys->query();
    struct Case {
        Vec3 p;
        bool on;
        const char* what;
    };
    const Case cases[] = {
        {{-2, 0, -5}, true, "open floor"},
        {{-8, 0, -8}, true, "inside a trigger volume"},
        {{-8, 0, 8}, true, "under a moving crate"},
        {{-2, 0, 0}, false, "inside the wall"},
        {{-2, 0, -0.4f}, false, "within the agent radius of the wall"},
        {{8, 0, -8}, false, "inside the box"},
        {{8, 2, -8}, false, "on the box: too small to keep"},
        {{-2, 3, -5}, false, "3 m above the floor"},
        {{40, 0, 40}, false, "off the level"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(q.isOnMesh(c.p), c.on) << c.what;

    Vec3 out(7);
    ASSERT_TRUE(q.nearestPoint(Vec3(-2, 5, -5), Vec3(1, 10, 1), out));
    EXPECT_NEAR(out.x, -2, 1e-3f);
    EXPECT_NEAR(out.y, 0, 0.15f);
    EXPECT_NEAR(out.z, -5, 1e-3f);
    ASSERT_TRUE(q.nearestPoint(Vec3(-2, 0, -0.1f), Vec3(1), out)); // pushed out of the wall's margin
    EXPECT_NEAR(out.z, -0.65f, 0.2f);
    const Vec3 kept = out;
    EXPECT_FALSE(q.nearestPoint(Vec3(40, 0, 40), Vec3(1), out));
    EXPECT_EQ(out, kept);
}

TEST_P(Nav, RaycastStopsAtTheWallAndPassesTheGap) {
    buildLevel();
    NavQuery::RayHit hit;
    ASSERT_TRUE(sys->query()->raycast(Vec3(-2, 0, -5), Vec3(-2, 0, 5), hit));
    EXPECT_TRUE(hit.blocked);
    EXPECT_NEAR(hit.point.z, -0.65f, 0.2f);
    EXPECT_NEAR(hit.fraction, (5 - 0.65f) / 10, 0.02f);
    EXPECT_LT(hit.normal.z, -0.9f);

    ASSERT_TRUE(sys->query()->raycast(Vec3(10, 0, -5), Vec3(10, 0, 5), hit));
    EXPECT_FALSE(hit.blocked);
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_NEAR(hit.point.z, 5, 1e-3f);

    EXPECT_FALSE(sys->query()->raycast(Vec3(40, 0, 40), Vec3(0, 0, 0), hit)); // start off the mesh
}

TEST_P(Nav, PathGoesRoundTheWallThroughTheGap) {
    buildLevel();
    const NavQuery& q = *sys->query();
    std::array<Vec3, 32> corners{};
    bool complete = false;
    const size_t n = q.path(Vec3(-2, 0, -5), Vec3(-2, 0, 5), corners, &complete);
    ASSERT_GE(n, 3u);
    EXPECT_TRUE(complete);
    EXPECT_NEAR(flat(corners[0], Vec3(-2, 0, -5)), 0, 1e-3f);
    EXPECT_NEAR(flat(corners[n - 1], Vec3(-2, 0, 5)), 0, 1e-3f);
    float length = 0;
    bool throughGap = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec3 a = corners[i], b = corners[i + 1];
        length += flat(a, b);
        if ((a.z < 0) != (b.z < 0)) { // where the leg crosses the wall's line, it must be in the gap
            const float x = a.x + (b.x - a.x) * (0 - a.z) / (b.z - a.z);
            EXPECT_GT(x, 6.3f) << "leg " << i << " crosses the wall";
            throughGap = true;
        }
    }
    EXPECT_TRUE(throughGap);
    EXPECT_GT(length, 2 * 8.4f); // at least out to x = 6.4 and back

    // A buffer too small for the path holds its first corners only.
    std::array<Vec3, 2> small{};
    EXPECT_EQ(q.path(Vec3(-2, 0, -5), Vec3(-2, 0, 5), small, &complete), 2u);
    EXPECT_FALSE(complete);
    EXPECT_EQ(q.path(Vec3(-2, 0, -5), Vec3(40, 0, 40), corners), 0u); // no mesh near the end
}

TEST_P(Nav, NonFiniteQueriesAreRefusedWithOneErrorEach) {
    buildLevel();
    const NavQuery& q = *sys->query();
    LogRecorder log;
    Vec3 out;
    NavQuery::RayHit hit;
    std::array<Vec3, 8> corners{};
    EXPECT_FALSE(q.nearestPoint(Vec3(kNaN, 0, 0), Vec3(1), out));
    EXPECT_FALSE(q.nearestPoint(Vec3(0), Vec3(INFINITY), out));
    EXPECT_FALSE(q.isOnMesh(Vec3(0, kNaN, 0)));
    EXPECT_FALSE(q.raycast(Vec3(-2, 0, -5), Vec3(0, 0, kNaN), hit));
    EXPECT_EQ(q.path(Vec3(kNaN), Vec3(-2, 0, 5), corners), 0u);
    EXPECT_EQ(log.errors().size(), 5u);
}

TEST_P(Nav, BadSoupsFailWithAReason) {
    nav::NavMeshDef empty;
    nav::NavMeshDef badIndex;
    badIndex.addTriangle(Vec3(0), Vec3(1, 0, 0), Vec3(0, 0, 1));
    badIndex.indices[2] = 9;
    nav::NavMeshDef notFinite;
    notFinite.addBox(Vec3(0), Vec3(10, 1, 10));
    notFinite.vertices[3].y = kNaN;
    nav::NavMeshDef wallOnly; // vertical faces only: nothing to walk on
    wallOnly.addTriangle(Vec3(0), Vec3(5, 0, 0), Vec3(0, 5, 1));
    struct Case {
        const nav::NavMeshDef* def;
        const char* reason;
    };
    for (const Case& c : {Case{&empty, "empty"}, Case{&badIndex, "index 9"}, Case{&notFinite, "not finite"},
                          Case{&wallOnly, "walkable"}}) {
        std::string why;
        EXPECT_EQ(nav::NavMesh::build(*c.def, {}, &why), nullptr) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST_P(Nav, BackgroundBuildReportsProgressAndInstallsAtFrameEnd) {
    level();
    ASSERT_TRUE(sys->buildInBackground());
    EXPECT_EQ(sys->mesh(), nullptr);
    // The frame loop goes on while the worker builds; a short sleep per frame lets it finish.
    for (int i = 0; i < 5000 && !sys->mesh(); ++i) {
        game->frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(sys->mesh(), nullptr);
    EXPECT_EQ(sys->build().status(), nav::BuildStatus::Idle);
    EXPECT_EQ(sys->build().progress(), 1.0f);
    EXPECT_TRUE(sys->query()->isOnMesh(Vec3(-2, 0, -5)));

    // A build still running when its scene goes is dropped, never installed in the next one.
    ASSERT_TRUE(sys->buildInBackground());
    world().unloadScene();
    EXPECT_EQ(sys->mesh(), nullptr);
    for (int i = 0; i < 5000 && sys->build().status() != nav::BuildStatus::Idle; ++i) {
        game->frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sys->build().status(), nav::BuildStatus::Idle);
    EXPECT_EQ(sys->mesh(), nullptr);

    // A failed build says why and leaves the build idle for the next start.
    LogRecorder log;
    nav::NavBuild b;
    ASSERT_TRUE(b.start(nav::NavMeshDef{}));
    b.wait();
    EXPECT_EQ(b.status(), nav::BuildStatus::Failed);
    EXPECT_NE(b.error().find("empty"), std::string::npos);
    EXPECT_EQ(b.take(), nullptr);
    EXPECT_EQ(b.status(), nav::BuildStatus::Idle);
}

// The same soup gives the same mesh, byte for byte, whatever the thread count.
TEST_P(Nav, TheMeshIsTheSameOnOneThreadAndOnFour) {
    nav::NavMeshDef def;
    def.addBox(Vec3(0, -0.5f, 0), Vec3(60, 1, 60));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-27, 27), size(0.5f, 6);
    for (int i = 0; i < 40; ++i)
        def.addBox(Vec3(at(rng), 1, at(rng)), Vec3(size(rng), 2, size(rng)));
    nav::NavSettings s;
    s.tileSize = GetParam();
    std::string why;
    auto one = nav::NavMesh::build(def, s, &why, nullptr, 1);
    ASSERT_NE(one, nullptr) << why;
    auto four = nav::NavMesh::build(def, s, &why, nullptr, 4);
    ASSERT_NE(four, nullptr) << why;
    EXPECT_EQ(one->polygonCount(), four->polygonCount());
    ASSERT_EQ(one->tileCount(), four->tileCount());
    const dtNavMesh* a = one->detour();
    const dtNavMesh* b = four->detour();
    ASSERT_EQ(a->getMaxTiles(), b->getMaxTiles());
    int compared = 0;
    for (int i = 0; i < a->getMaxTiles(); ++i) {
        const dtMeshTile* ta = a->getTile(i);
        const dtMeshTile* tb = b->getTile(i);
        ASSERT_EQ(ta->header != nullptr, tb->header != nullptr) << "tile slot " << i;
        if (!ta->header) continue;
        ++compared;
        EXPECT_EQ(ta->header->x, tb->header->x);
        EXPECT_EQ(ta->header->y, tb->header->y);
        ASSERT_EQ(ta->dataSize, tb->dataSize) << "tile slot " << i;
        EXPECT_EQ(std::memcmp(ta->data, tb->data, static_cast<size_t>(ta->dataSize)), 0) << "tile slot " << i;
    }
    EXPECT_EQ(compared, one->tileCount());
}

// A build asked to stop gives up between tiles with a reason, never a half mesh.
TEST_P(Nav, ACancelledBuildEndsWithoutAMesh) {
    level();
    nav::NavMeshDef def;
    nav::gatherStatic(world(), def);
    std::atomic<bool> stop{true};
    std::atomic<float> progress{0.5f};
    std::string why;
    EXPECT_EQ(nav::NavMesh::build(def, sys->settings, &why, &progress, 2, &stop), nullptr);
    EXPECT_NE(why.find("cancelled"), std::string::npos) << why;
    EXPECT_LT(progress.load(), 1.0f);

    nav::NavBuild b;
    b.cancel(); // nothing running: nothing to stop, the next start builds in full
    ASSERT_TRUE(b.start(def, sys->settings));
    b.wait();
    EXPECT_EQ(b.status(), nav::BuildStatus::Done);
    EXPECT_NE(b.take(), nullptr);
    ASSERT_TRUE(b.start(def, sys->settings));
    b.cancel();
    b.wait();
    auto late = b.take(); // either it finished first or it stopped and says why
    EXPECT_TRUE(late ? b.error().empty() : b.error().find("cancelled") != std::string::npos) << b.error();
}

// ---- Agents ----

TEST_P(Nav, AgentWalksRoundTheWallAndStopsWithinStoppingDistance) {
    buildLevel();
    NavAgent* a = agent("Soldier", Vec3(-2, 0, -5), 0.5f);
    game->frames(1);
    ASSERT_TRUE(a->isOnNavMesh());
    ASSERT_TRUE(a->setDestination(Vec3(-2, 0, 5)));
    EXPECT_TRUE(a->hasPath());
    game->frames(1);
    EXPECT_GT(a->remainingDistance(), 2 * 8.4f);
    float fastest = 0;
    float facing = 0; // forward against the walking direction, last seen at speed
    for (int i = 0; i < 60 * 20 && a->hasPath(); ++i) {
        const Vec3 before = pos(a);
        game->frames(1);
        const Vec3 after = pos(a);
        fastest = std::max(fastest, glm::length(a->velocity()));
        const Vec3 v(a->velocity().x, 0, a->velocity().z);
        if (glm::length(v) > 1.0f) facing = glm::dot(glm::normalize(v), math::forward(a->transform().rotation()));
        if ((before.z < 0) != (after.z < 0)) {
            EXPECT_GT(after.x, 6) << "crossed the wall line outside the gap";
        }
    }
    EXPECT_FALSE(a->hasPath());
    EXPECT_LE(flat(pos(a), Vec3(-2, 0, 5)), 0.5f + 0.05f);
    EXPECT_LE(fastest, a->speed + 1e-3f);
    EXPECT_GT(facing, 0.95f); // it turned to face where it walked
    game->frames(60);
    EXPECT_LT(glm::length(a->velocity()), 0.05f);
    EXPECT_LE(flat(pos(a), Vec3(-2, 0, 5)), 0.55f);
}

// A soldier that turns its own body to aim keeps walking at speed: only a
// change of position counts as a teleport that makes the agent rejoin.
TEST_P(Nav, TurningAnAgentFromOutsideKeepsItsPaceButMovingItRejoinsThere) {
    buildLevel();
    NavAgent* a = agent("Soldier", Vec3(-8, 0, -5), 0.5f);
    a->angularSpeed = 0; // nothing turns it but the test
    game->frames(1);
    ASSERT_TRUE(a->setDestination(Vec3(-8, 0, 5) + Vec3(16, 0, 0)));
    game->frames(60);
    const float cruising = glm::length(a->velocity());
    ASSERT_GT(cruising, 1.0f);
    for (int i = 0; i < 10; ++i) {
        a->transform().setRotation(math::euler(Vec3(0, 17.0f * static_cast<float>(i), 0)));
        game->frames(1);
        EXPECT_GT(glm::length(a->velocity()), 0.8f * cruising) << "frame " << i;
    }
    a->transform().setPosition(Vec3(8, 0, -6)); // a real teleport: it starts over from there
    game->frames(1);
    EXPECT_LE(flat(pos(a), Vec3(8, 0, -6)), 0.5f);
    EXPECT_TRUE(a->hasPath());
}

TEST_P(Nav, CrossingAgentsKeepApart) {
    buildLevel();
    NavAgent* a = agent("A", Vec3(-10, 0, -5));
    NavAgent* b = agent("B", Vec3(2, 0, -5));
    game->frames(1);
    ASSERT_TRUE(a->setDestination(Vec3(2, 0, -5)));
    ASSERT_TRUE(b->setDestination(Vec3(-10, 0, -5)));
    float closest = 1e9f;
    for (int i = 0; i < 60 * 15 && (a->hasPath() || b->hasPath()); ++i) {
        game->frames(1);
        closest = std::min(closest, flat(pos(a), pos(b)));
    }
    EXPECT_FALSE(a->hasPath());
    EXPECT_FALSE(b->hasPath());
    EXPECT_GE(closest, a->radius + b->radius - 0.15f);
    EXPECT_LE(flat(pos(a), Vec3(2, 0, -5)), 0.35f);
    EXPECT_LE(flat(pos(b), Vec3(-10, 0, -5)), 0.35f);
}

TEST_P(Nav, AgentWithoutMeshOrOffItStaysStillAndJoinsLater) {
    level();
    NavAgent* early = agent("Early", Vec3(-2, 0, -5));
    NavAgent* away = agent("Away", Vec3(40, 0, 40));
    game->frames(2);
    EXPECT_FALSE(early->isOnNavMesh());
    EXPECT_FALSE(early->setDestination(Vec3(-2, 0, -8)));
    EXPECT_FALSE(early->hasPath());
    EXPECT_EQ(early->remainingDistance(), 0.0f);

    ASSERT_TRUE(sys->buildNow());
    game->frames(1);
    EXPECT_TRUE(early->isOnNavMesh());
    EXPECT_FALSE(away->isOnNavMesh());
    EXPECT_FALSE(away->setDestination(Vec3(-2, 0, -5)));
    game->frames(30);
    EXPECT_EQ(pos(away), Vec3(40, 0, 40));

    // Teleported onto the mesh, it joins there.
    away->transform().setPosition(Vec3(-6, 0, -5));
    game->frames(1);
    EXPECT_TRUE(away->isOnNavMesh());
    EXPECT_NEAR(flat(pos(away), Vec3(-6, 0, -5)), 0, 1e-3f);

    // NaN is refused with one error line and changes nothing; no mesh near the target is a plain false.
    LogRecorder log;
    EXPECT_FALSE(early->setDestination(Vec3(kNaN, 0, 0)));
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_FALSE(early->setDestination(Vec3(40, 0, 40)));
    EXPECT_FALSE(early->hasPath());
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_P(Nav, StopHoldsResumeGoesOnAndDeactivationLeavesTheCrowd) {
    buildLevel();
    NavAgent* a = agent("A", Vec3(-10, 0, -5));
    game->frames(1);
    ASSERT_TRUE(a->setDestination(Vec3(2, 0, -5)));
    game->frames(60);
    a->stop();
    EXPECT_TRUE(a->isStopped());
    EXPECT_TRUE(a->hasPath());
    game->frames(60); // time to brake
    const Vec3 held = pos(a);
    game->frames(60);
    EXPECT_LT(flat(pos(a), held), 0.01f);
    EXPECT_LT(pos(a).x, 0);
    a->resume();
    game->frames(60 * 8);
    EXPECT_FALSE(a->hasPath());
    EXPECT_LE(flat(pos(a), Vec3(2, 0, -5)), 0.35f);

    EXPECT_EQ(sys->agentCount(), 1u);
    a->object().setActive(false);
    EXPECT_EQ(sys->agentCount(), 0u);
    EXPECT_FALSE(a->isOnNavMesh());
    a->object().setActive(true);
    game->frames(1);
    EXPECT_TRUE(a->isOnNavMesh());
    world().destroyNow(a->object());
    EXPECT_EQ(sys->agentCount(), 0u);
    game->frames(2);

    // A new scene drops the mesh; agents in persistent objects wait for the next one.
    NavAgent* kept = agent("Kept", Vec3(-6, 0, -5));
    game->frames(1);
    ASSERT_TRUE(kept->isOnNavMesh());
    sys->setMesh(nullptr);
    EXPECT_FALSE(kept->isOnNavMesh());
    game->frames(1);
    EXPECT_EQ(sys->agentCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tiles, Nav, ::testing::Values(48.0f, 4.0f), [](const ::testing::TestParamInfo<float>& p) {
    return std::string(p.param > 30 ? "OneTile" : "SmallTiles");
});

// ---- On the mesh from the first activation ----

// Asks its agent in onActivate, as a soldier's brain does before it spawns.
class NavProbe : public core::Behaviour {
public:
    static std::map<std::string, bool>& seen() {
        static std::map<std::string, bool> s;
        return s;
    }
    void onActivate() override {
        auto* a = object().getComponent<NavAgent>();
        seen()[object().name] = a && a->isOnNavMesh();
    }
    static void describe(core::ClassInfo<NavProbe>&) {}
    static void ensureRegistered() {
        if (!core::registry().find("NavProbe")) core::registry().add<NavProbe>("NavProbe");
    }
};

TEST_P(Nav, AnAgentIsOnTheMeshInItsFirstActivationWhicheverComponentComesFirst) {
    buildLevel();
    NavProbe::seen().clear();
    for (bool probeFirst : {true, false}) {
        for (Vec3 at : {Vec3(-2, 0, -5), Vec3(40, 0, 40)}) {
            const std::string name = std::string(probeFirst ? "ProbeFirst" : "AgentFirst") + (at.x > 0 ? "Off" : "On");
            core::SceneObject* o = world().createObject(name, nullptr, false);
            o->transform().setPosition(at);
            if (probeFirst) o->addComponent<NavProbe>();
            o->addComponent<NavAgent>();
            if (!probeFirst) o->addComponent<NavProbe>();
            world().awaken(*o);
        }
    }
    EXPECT_EQ(NavProbe::seen(), (std::map<std::string, bool>{
                                    {"AgentFirstOff", false},
                                    {"AgentFirstOn", true},
                                    {"ProbeFirstOff", false},
                                    {"ProbeFirstOn", true},
                                }));
    EXPECT_EQ(sys->agentCount(), 4u);
}

// The engine builds each scene's mesh as the scene loads, at once or behind a held
// background load, and installs it before the scene's objects wake.
TEST(NavSceneLoad, TheMeshIsInPlaceBeforeTheSceneWakesAndOnlyThen) {
    NavProbe::ensureRegistered();
    const char* field = R"({"objects": [
        {"name": "Floor", "transform": {"position": [0, -0.5, 0]},
         "components": [{"type": "BoxCollider", "size": [30, 1, 30]}]},
        {"name": "Npc", "transform": {"position": [2, 0, 3]}, "components": [{"type": "NavProbe"}, {"type": "NavAgent"}]},
        {"name": "Lost", "transform": {"position": [40, 0, 40]}, "components": [{"type": "NavProbe"}, {"type": "NavAgent"}]}
    ]})";
    TestData data(TestData::Files{{"Empty", R"({"objects": [{"name": "Nothing"}]})"}, {"Field", field}});
    TestGame g(data.root());
    nav::NavSystem* sys = nav::navSystem();
    ASSERT_NE(sys, nullptr);

    NavProbe::seen().clear();
    ASSERT_TRUE(g.engine->scenes().loadNow("Field"));
    EXPECT_EQ(NavProbe::seen(), (std::map<std::string, bool>{{"Lost", false}, {"Npc", true}}));
    ASSERT_NE(sys->mesh(), nullptr);

    ASSERT_TRUE(g.engine->scenes().loadNow("Empty"));
    EXPECT_EQ(sys->mesh(), nullptr) << "a scene without colliders has no mesh";

    NavProbe::seen().clear();
    auto load = g.engine->scenes().loadAsync("Field");
    load->allowSceneActivation = false;
    g.frames(5);
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_EQ(sys->mesh(), nullptr) << "the loading scene never walks on the next scene's mesh";
    EXPECT_TRUE(NavProbe::seen().empty());
    load->allowSceneActivation = true;
    g.frames(1);
    ASSERT_EQ(g.engine->scenes().activeName(), "Field");
    EXPECT_EQ(NavProbe::seen(), (std::map<std::string, bool>{{"Lost", false}, {"Npc", true}}));
    ASSERT_NE(sys->mesh(), nullptr);
    EXPECT_GT(sys->mesh()->polygonCount(), 0);
    EXPECT_TRUE(g.log.errors().empty()) << g.log.errors().front();
}

} // namespace
} // namespace rl::test
