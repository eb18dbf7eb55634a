// The gameplay map's navigation mesh, built behind the loading screen.
#include "support/test_game.h"

#include "platform/nav/nav.h"
#include "platform/scene/scene_data.h"
#include "platform/shooter/vitals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace rl::test {
namespace {

using math::Vec3;

// Where soldiers and the player stand: the map's scene puts them on the terrain.
Vec3 ground(const core::SceneObject& o) { return o.transform().position(); }

TEST(GamePlayNavigation, ThroughTheLoadingScreenTheMeshIsUnderEveryStartSlotAndEveryEnemy) {
    TestGame g;
    ASSERT_TRUE(g.engine->scenes().loadNow("Loading"));
    ASSERT_TRUE(g.runUntilScene("GamePlay", 30));
    nav::NavSystem* sys = nav::navSystem();
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(sys->mesh(), nullptr);
    EXPECT_GT(sys->mesh()->polygonCount(), 0);
    EXPECT_FLOAT_EQ(sys->mesh()->settings().agentRadius, 0.35f) << "sized from the player rig";
    EXPECT_FLOAT_EQ(sys->mesh()->settings().agentClimb, 0.35f);
    nav::NavQuery* q = sys->query();
    ASSERT_NE(q, nullptr);

    core::SceneObject* slots = g.world().find("Slots");
    ASSERT_NE(slots, nullptr);
    ASSERT_FALSE(slots->children().empty());
    for (auto& slot : slots->children())
        EXPECT_TRUE(q->isOnMesh(ground(*slot))) << slot->name;

    // Every mission's enemies, whether its level is switched on yet or not.
    core::SceneObject* levels = g.world().find("Levels");
    ASSERT_NE(levels, nullptr);
    size_t enemies = 0;
    for (auto& level : levels->children()) {
        std::vector<shooter::DamageReceiver*> found;
        level->getComponentsInChildren(found, true);
        for (shooter::DamageReceiver* d : found) {
            ++enemies;
            EXPECT_TRUE(q->isOnMesh(ground(d->object()))) << level->name << "/" << d->object().name;
        }
    }
    EXPECT_GT(enemies, 38u);
    for (const std::string& e : g.log.errors())
        EXPECT_EQ(e.find("nav"), std::string::npos) << e;
}

// Plan-view length of a path's corners.
float pathLength(std::span<const Vec3> corners) {
    float length = 0;
    for (size_t i = 0; i + 1 < corners.size(); ++i)
        length += glm::length(Vec3(corners[i + 1].x - corners[i].x, 0, corners[i + 1].z - corners[i].z));
    return length;
}

float flat(Vec3 a, Vec3 b) { return glm::length(Vec3(b.x - a.x, 0, b.z - a.z)); }

// The shortest walk from `a` to `b` over a 0.5 m grid of on-mesh points within
// `margin` metres of their box: a yardstick for the mesh's paths that owes
// nothing to its polygons. Eight neighbours, so it runs at most 8.3% long.
// Negative when the grid finds no way.
float gridShortest(const nav::NavQuery& q, Vec3 a, Vec3 b, float margin) {
    constexpr float kStep = 0.5f;
    const float x0 = std::min(a.x, b.x) - margin, z0 = std::min(a.z, b.z) - margin;
    const int w = static_cast<int>((std::max(a.x, b.x) + margin - x0) / kStep) + 1;
    const int h = static_cast<int>((std::max(a.z, b.z) + margin - z0) / kStep) + 1;
    std::vector<char> open(static_cast<size_t>(w * h), 0);
    std::vector<float> height(open.size(), 0);
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const Vec3 p(x0 + x * kStep, a.y, z0 + z * kStep);
            Vec3 on;
            if (q.nearestPoint(p, Vec3(0.1f, 4, 0.1f), on) && flat(p, on) < 0.05f) {
                open[static_cast<size_t>(z * w + x)] = 1;
                height[static_cast<size_t>(z * w + x)] = on.y;
            }
        }
    auto cell = [&](Vec3 p) {
        return std::clamp(static_cast<int>(std::lround((p.z - z0) / kStep)), 0, h - 1) * w +
               std::clamp(static_cast<int>(std::lround((p.x - x0) / kStep)), 0, w - 1);
    };
    const int from = cell(a), to = cell(b);
    std::vector<float> dist(open.size(), INFINITY);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> frontier;
    dist[static_cast<size_t>(from)] = 0;
    frontier.push({0, from});
    while (!frontier.empty()) {
        const auto [d, i] = frontier.top();
        frontier.pop();
        if (i == to) return d;
        if (d > dist[static_cast<size_t>(i)]) continue;
        const int x = i % w, z = i / w;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, nz = z + dz;
                if ((dx == 0 && dz == 0) || nx < 0 || nz < 0 || nx >= w || nz >= h) continue;
                const int j = nz * w + nx;
                // A diagonal step needs both sides open, so it never cuts a wall's corner.
                if (!open[static_cast<size_t>(j)] || !open[static_cast<size_t>(z * w + nx)] ||
                    !open[static_cast<size_t>(nz * w + x)])
                    continue;
                if (std::fabs(height[static_cast<size_t>(j)] - height[static_cast<size_t>(i)]) > 0.4f) continue;
                const float nd = d + kStep * ((dx != 0 && dz != 0) ? std::sqrt(2.0f) : 1.0f);
                if (nd < dist[static_cast<size_t>(j)]) {
                    dist[static_cast<size_t>(j)] = nd;
                    frontier.push({nd, j});
                }
            }
    }
    return -1;
}

struct GamePlayMesh : ::testing::Test {
    TestGame g;
    nav::NavQuery* q = nullptr;
    void SetUp() override {
        ASSERT_TRUE(g.engine->scenes().loadNow("Loading"));
        ASSERT_TRUE(g.runUntilScene("GamePlay", 30));
        ASSERT_NE(nav::navSystem(), nullptr);
        q = nav::navSystem()->query();
        ASSERT_NE(q, nullptr);
    }
    // The mesh path's plan length from `a` to `b`, or -1 when it does not reach.
    float walk(Vec3 a, Vec3 b, std::vector<Vec3>* corners = nullptr) const {
        std::array<Vec3, 256> out{};
        bool complete = false;
        const size_t n = q->path(a, b, out, &complete);
        if (corners) corners->assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        return complete ? pathLength(std::span<const Vec3>(out.data(), n)) : -1.0f;
    }
};

// A soldier chasing the player across open ground, past a cover wall and a
// tree, runs at him, not off to the side.
TEST_F(GamePlayMesh, AChaseOverOpenGroundGoesNearlyStraight) {
    const Vec3 a(144, 0, -94), b(150, 0, -125);
    std::vector<Vec3> corners;
    const float length = walk(a, b, &corners);
    std::string way;
    for (const Vec3& c : corners)
        way += " (" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
    ASSERT_GT(length, 0) << way;
    EXPECT_LT(length, 1.15f * flat(a, b)) << way;

    // And a soldier of the crowd gets there in about the time the line takes.
    core::SceneObject* o = g.world().createObject("Chaser");
    o->transform().setPosition(a);
    auto* agent = o->addComponent<nav::NavAgent>();
    agent->stoppingDistance = 0.5f;
    g.frames(1);
    ASSERT_TRUE(agent->setDestination(b));
    int frames = 0;
    float widest = 0; // metres off the line a -> b
    const Vec3 along = glm::normalize(Vec3(b.x - a.x, 0, b.z - a.z));
    for (; frames < 60 * 30 && agent->hasPath(); ++frames) {
        g.frames(1);
        const Vec3 p = o->transform().position() - a;
        widest = std::max(widest, std::fabs(p.x * along.z - p.z * along.x));
    }
    EXPECT_LE(flat(o->transform().position(), b), 0.6f);
    EXPECT_LT(static_cast<float>(frames) / 60.0f, 1.2f * flat(a, b) / agent->speed + 1.0f);
    EXPECT_LT(widest, 5.0f);
}

// Every outpost of the places can be entered: a path from the yard in front of
// its door ends inside, and it goes in at the door, not through a wall.
TEST_F(GamePlayMesh, EveryOutpostIsEnteredThroughItsDoor) {
    core::SceneObject* places = g.world().find("Places");
    ASSERT_NE(places, nullptr);
    std::vector<core::SceneObject*> found;
    for (auto& place : places->children())
        for (auto& b : place->children())
            if (b->name.rfind("Outpost", 0) == 0) found.push_back(b.get());
    int outposts = 0;
    for (core::SceneObject* b : found) {
        ++outposts;
        const Vec3 inside = ground(*b);
        const Vec3 door = inside + b->transform().rotation() * Vec3(0, 0, 3.0f);
        const Vec3 yard = inside + b->transform().rotation() * Vec3(0, 0, 8.0f);
        ASSERT_TRUE(q->isOnMesh(inside)) << b->name;
        std::vector<Vec3> corners;
        const float length = walk(yard, inside, &corners);
        std::string way;
        for (const Vec3& c : corners)
            way += " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
        ASSERT_GT(length, 0) << b->name << ": no way in from (" << yard.x << ", " << yard.z << ") to (" << inside.x
                             << ", " << inside.z << "):" << way;
        EXPECT_LT(length, flat(yard, inside) + 1.0f) << b->name << ": the way in is not the door";
        EXPECT_LT(flat(yard, door) + flat(door, inside), length + 0.5f) << b->name;
    }
    EXPECT_GT(outposts, 0);
}

// The two start slots and enemies farthest apart: a path across the map over
// many tiles is found in full, and is no grand detour.
TEST_F(GamePlayMesh, APathAcrossTheWholeMapIsFoundInFull) {
    std::vector<Vec3> spots;
    for (auto& slot : g.world().find("Slots")->children())
        spots.push_back(ground(*slot));
    std::vector<shooter::DamageReceiver*> enemies;
    g.world().find("Levels")->getComponentsInChildren(enemies, true);
    for (shooter::DamageReceiver* d : enemies)
        spots.push_back(ground(d->object()));
    Vec3 a(0), b(0);
    for (const Vec3& p : spots)
        for (const Vec3& r : spots)
            if (flat(p, r) > flat(a, b)) a = p, b = r;
    ASSERT_GT(flat(a, b), 300.0f);
    const float length = walk(a, b);
    ASSERT_GT(length, 0) << "no complete path";
    EXPECT_LT(length, 1.3f * flat(a, b));

    // From each start area of one row to the one across the hills and the
    // ravines: over a bridge or round a ravine's end, never a dead end.
    const auto& slots = g.world().find("Slots")->children();
    ASSERT_EQ(slots.size(), 10u);
    for (size_t k = 0; k < 5; ++k) {
        const Vec3 from = ground(*slots[k]), to = ground(*slots[k + 5]);
        const float across = walk(from, to);
        EXPECT_GT(across, 0) << slots[k]->name << " to " << slots[k + 5]->name;
        EXPECT_LT(across, 1.6f * flat(from, to)) << slots[k]->name << " to " << slots[k + 5]->name;
    }
}

// Seeded pairs of on-mesh points 8 to 40 m apart near where the player and
// the soldiers start: with the straight line clear the path is that line
// (within 5%); with something in the way it is no worse than 1.5 times the
// straight line where a fair walk round is short, and never much longer
// than the grid's shortest walk.
TEST_F(GamePlayMesh, PathsBetweenSampledPointsAreNearlyTheShortestWalk) {
    std::vector<Vec3> anchors;
    for (const char* root : {"Slots", "Levels"}) {
        core::SceneObject* o = g.world().find(root);
        ASSERT_NE(o, nullptr) << root;
        std::vector<shooter::DamageReceiver*> enemies;
        o->getComponentsInChildren(enemies, true);
        for (shooter::DamageReceiver* d : enemies)
            anchors.push_back(ground(d->object()));
        for (auto& slot : o->children())
            if (std::string(root) == "Slots") anchors.push_back(ground(*slot));
    }
    ASSERT_GT(anchors.size(), 40u);

    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int clear = 0, blocked = 0, fairBlocked = 0;
    for (int attempt = 0; attempt < 2000 && (clear < 60 || blocked < 30); ++attempt) {
        const Vec3 anchor =
            anchors[static_cast<size_t>(unit(rng) * static_cast<float>(anchors.size())) % anchors.size()];
        const float angle = unit(rng) * 6.2831853f, spread = 25.0f * unit(rng);
        Vec3 a;
        if (!q->nearestPoint(anchor + Vec3(std::cos(angle) * spread, 0, std::sin(angle) * spread), Vec3(0.5f, 3, 0.5f),
                             a))
            continue;
        const float heading = unit(rng) * 6.2831853f, distance = 8.0f + 32.0f * unit(rng);
        Vec3 b;
        if (!q->nearestPoint(a + Vec3(std::cos(heading) * distance, 0, std::sin(heading) * distance),
                             Vec3(0.5f, 3, 0.5f), b))
            continue;
        const float straight = flat(a, b);
        if (straight < 8.0f) continue;
        nav::NavQuery::RayHit hit;
        ASSERT_TRUE(q->raycast(a, b, hit));
        std::vector<Vec3> corners;
        const float length = walk(a, b, &corners);
        std::string way;
        for (const Vec3& c : corners)
            way += " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
        if (length < 0) continue; // on an island of its own: nothing to compare
        const std::string where = "from (" + std::to_string(a.x) + ", " + std::to_string(a.z) + ") to (" +
                                  std::to_string(b.x) + ", " + std::to_string(b.z) + ")";
        if (!hit.blocked) {
            if (clear >= 60) continue;
            ++clear;
            EXPECT_LE(length, 1.05f * straight) << where;
            continue;
        }
        if (blocked >= 30) continue;
        const float shortest = gridShortest(*q, a, b, 20.0f);
        if (shortest < 0) continue;
        ++blocked;
        EXPECT_LE(length, 1.15f * shortest) << where << ", grid walk " << shortest << ", corners" << way;
        if (shortest <= 1.3f * straight) {
            ++fairBlocked;
            EXPECT_LE(length, 1.5f * straight) << where;
        }
    }
    EXPECT_EQ(clear, 60);
    EXPECT_EQ(blocked, 30);
    EXPECT_GT(fairBlocked, 10);
}

// The mesh is built from the map as the scene is built; the mission's level is
// switched on later, at begin. So no level may carry ground of its own: only
// triggers and characters, which the mesh leaves out anyway. The player rig
// never joins the mesh either.
TEST(GamePlayNavigation, LevelsAndThePlayerRigCarryNoStaticGeometry) {
    TestGame g;
    nav::NavSystem* sys = nav::navSystem();
    ASSERT_NE(sys, nullptr);
    std::vector<std::string> errors;
    auto def = g.engine->scenes().parse("GamePlay", errors);
    ASSERT_NE(def, nullptr) << (errors.empty() ? "" : errors.front());
    std::vector<std::unique_ptr<core::SceneObject>> staged;
    ASSERT_TRUE(scene::instantiate(g.world(), *def, staged, errors));

    size_t levelCount = 0, mapColliders = 0;
    for (auto& root : staged) {
        std::vector<core::SceneObject*> one{root.get()};
        nav::NavMeshDef soup;
        if (root->name == "Levels") {
            for (auto& level : root->children()) {
                ++levelCount;
                level->setActive(true); // staged: no hooks run
                std::vector<core::SceneObject*> l{level.get()};
                EXPECT_EQ(nav::gatherStatic(l, soup, sys->isMover), 0u) << level->name;
            }
        } else if (root->name == "PlayerRig") {
            EXPECT_EQ(nav::gatherStatic(one, soup, sys->isMover), 0u);
        } else {
            mapColliders += nav::gatherStatic(one, soup, sys->isMover);
        }
    }
    EXPECT_EQ(levelCount, 38u);
    EXPECT_GT(mapColliders, 100u) << "the ground, trees, cliffs and buildings";
}

} // namespace
} // namespace rl::test
