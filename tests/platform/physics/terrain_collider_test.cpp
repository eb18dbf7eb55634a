// TerrainCollider: rays land on the heightmap's surface, the capsule mover
// stands and walks on it, the truck drives over a hill on it.
#include "platform/mesh/heightmap.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "support/test_game.h"
#include "support/truck_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace rl::test {
namespace {

using math::Vec3;
using physics::RaycastHit;
using physics::TerrainCollider;

std::shared_ptr<const mesh::Heightmap> gameplayMap() {
    static auto m = mesh::heightmaps().get(repoData() / "terrain" / "gameplay.json");
    return m;
}

// A map of `n` x `n` one-metre cells centred on the origin, heights from `f`.
std::shared_ptr<const mesh::Heightmap> made(int n, const std::function<float(float, float)>& f) {
    auto m = std::make_shared<mesh::Heightmap>();
    m->width = m->depth = n + 1;
    m->cell = 1;
    m->origin = math::Vec2(-n / 2.0f);
    m->minHeight = 1e9f;
    m->maxHeight = -1e9f;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float h = f(m->origin.x + i, m->origin.y + j);
            m->heights.push_back(h);
            m->minHeight = std::min(m->minHeight, h);
            m->maxHeight = std::max(m->maxHeight, h);
        }
    return m;
}

struct Terrain : ::testing::Test {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    physics::PhysicsWorld* phys = nullptr;

    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        phys = physics::physicsWorld();
        ASSERT_NE(phys, nullptr);
    }
    TerrainCollider* ground(std::shared_ptr<const mesh::Heightmap> map, Vec3 at = Vec3(0.0f)) {
        auto* o = game->world().createObject("Ground");
        o->transform().setPosition(at);
        auto* t = o->addComponent<TerrainCollider>();
        t->setHeightmap(std::move(map));
        game->frames(1);
        return t;
    }
};

TEST_F(Terrain, RaysDownLandOnTheHeightmapWithinACentimetre) {
    auto map = gameplayMap();
    ASSERT_NE(map, nullptr);
    // Placed off the origin, so the collider's own position counts too.
    const Vec3 at(40, -3, -25);
    TerrainCollider* t = ground(map, at);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    float worst = 0;
    int steep = 0;
    for (int k = 0; k < 3000; ++k) {
        // Every third point on the ravine between the first rows, where the walls are steep.
        const float x = k % 3 ? -519.0f + 1038.0f * next() : -260.0f + 200.0f * next();
        const float z = k % 3 ? -419.0f + 838.0f * next() : -20.0f + 30.0f * next();
        const float h = map->height(x, z);
        steep += map->slopeDegrees(x, z) > 40;
        RaycastHit hit;
        ASSERT_TRUE(phys->raycast(Vec3(x, h + 60, z) + at, Vec3(0, -1, 0), 200, hit)) << x << ", " << z;
        EXPECT_EQ(hit.collider, t);
        worst = std::max(worst, std::abs(hit.point.y - at.y - h));
        EXPECT_GT(glm::dot(hit.normal, map->normal(x, z)), 0.999f) << x << ", " << z;
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_GT(steep, 100); // the walls were sampled
    // A level ray along the floor of a ravine stops on its wall, and every query agrees.
    float floorZ = -20;
    for (float z = -20; z <= 10; z += 0.25f)
        if (map->height(-150, z) < map->height(-150, floorZ)) floorZ = z;
    ASSERT_LT(map->height(-150, floorZ), map->height(-150, floorZ + 15) - 5) << "a ravine runs here";
    RaycastHit side;
    const Vec3 from = at + Vec3(-150, map->height(-150, floorZ) + 1.5f, floorZ);
    ASSERT_TRUE(phys->raycast(from, Vec3(0, 0, 1), 40, side));
    const Vec3 local = side.point - at;
    EXPECT_NEAR(local.y - map->height(local.x, local.z), 0.0f, 0.01f);
    std::vector<RaycastHit> all;
    ASSERT_GE(phys->raycastAll(from, Vec3(0, 0, 1), 40, all), 1u);
    EXPECT_NEAR(all[0].distance, side.distance, 1e-3f);
    RaycastHit line;
    EXPECT_TRUE(phys->linecast(from, from + Vec3(0, 0, 40), line));
    EXPECT_NEAR(line.distance, side.distance, 1e-3f);
    // Its box, in the simulation and out of it, is the map's where it stands.
    for (bool active : {true, false}) {
        t->object().setActive(active);
        const auto [lo, hi] = t->bounds();
        EXPECT_NEAR(lo.x, map->origin.x + at.x, 0.1f) << active;
        EXPECT_NEAR(hi.z, map->extent().y + at.z, 0.1f) << active;
        EXPECT_NEAR(lo.y, map->minHeight + at.y, 0.1f) << active;
        EXPECT_NEAR(hi.y, map->maxHeight + at.y, 0.1f) << active;
    }
}

TEST_F(Terrain, AnUnreadableTerrainLogsOnceAndBlocksNothing) {
    auto* o = game->world().createObject("Ground");
    auto* t = o->addComponent<TerrainCollider>();
    t->terrain = "no_such_terrain";
    game->frames(3);
    RaycastHit hit;
    EXPECT_FALSE(phys->raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_EQ(t->heightmap(), nullptr);
    size_t about = 0;
    for (const std::string& e : game->log.errors())
        about += e.find("no_such_terrain") != std::string::npos;
    EXPECT_GE(about, 1u);
    EXPECT_LE(about, 2u); // the library's line and the collider's
    mesh::heightmaps().clear();
}

TEST_F(Terrain, TheCapsuleStandsOnASlopeWalksUpAGentleOneAndNotUpACliff) {
    // Rising along +z: 15 degrees for z < 0, then 65 degrees.
    const float gentle = std::tan(15 * math::kDeg2Rad), cliff = std::tan(65 * math::kDeg2Rad);
    ground(made(80, [&](float, float z) { return z < 0 ? (z + 40) * gentle : 40 * gentle + z * cliff; }));
    auto* body = game->world().createObject("Body");
    body->transform().setPosition(Vec3(0, 20 * gentle + 1.5f, -20));
    auto* cap = body->addComponent<physics::CapsuleCollider>();
    cap->radius = 0.35f;
    cap->height = 1.8f;
    game->frames(1);
    auto feet = [&] { return body->transform().position().y - 0.9f; };
    // Falls onto the slope and stays there under gravity, not sliding down.
    for (int i = 0; i < 60; ++i)
        phys->moveCapsule(*cap, Vec3(0, -0.1f, 0), 0.35f, 45);
    const Vec3 rest = body->transform().position();
    EXPECT_NEAR(feet(), (rest.z + 40) * gentle, 0.1f);
    physics::PhysicsWorld::MoveResult r;
    for (int i = 0; i < 60; ++i)
        r = phys->moveCapsule(*cap, Vec3(0, -0.1f, 0), 0.35f, 45);
    EXPECT_TRUE(r.grounded);
    EXPECT_NEAR(glm::length(body->transform().position() - rest), 0.0f, 0.02f);
    // Walks 15 m up at 0.1 m a step, staying on the ground.
    for (int i = 0; i < 150; ++i) {
        r = phys->moveCapsule(*cap, Vec3(0, -0.05f, 0.1f), 0.35f, 45);
        ASSERT_TRUE(r.grounded) << i;
    }
    EXPECT_NEAR(body->transform().position().z, rest.z + 15, 0.3f);
    EXPECT_NEAR(feet(), (body->transform().position().z + 40) * gentle, 0.1f);
    // At the foot of the cliff it stops, however long it pushes.
    for (int i = 0; i < 100; ++i)
        phys->moveCapsule(*cap, Vec3(0, -0.05f, 0.1f), 0.35f, 45);
    const float stopped = body->transform().position().z;
    for (int i = 0; i < 100; ++i)
        phys->moveCapsule(*cap, Vec3(0, -0.05f, 0.1f), 0.35f, 45);
    EXPECT_NEAR(body->transform().position().z, stopped, 0.02f);
    EXPECT_LT(body->transform().position().z, 0.5f);
    EXPECT_LT(feet(), 40 * gentle + 1.0f);
}

TEST_F(Terrain, TheTruckDrivesOverAHillWithoutSinkingOrBouncing) {
    // Level ground with a hill 3 m high and 40 m long across the way, centred at z = 0.
    auto hill = [](float, float z) { return std::abs(z) < 20 ? 1.5f * (1 + std::cos(z * 3.14159265f / 20)) : 0.0f; };
    auto map = made(200, hill);
    ground(map);
    TestTruck truck = buildTruck(game->world());
    truck.chassis->transform().setPosition(Vec3(0, 1.2f, -60));
    game->run(2.0);
    ASSERT_TRUE(truck.car->attached());
    // Clearance: the chassis' height over the ground below its centre, at rest on the flat.
    auto clearance = [&] {
        const Vec3 p = truck.chassis->transform().position();
        return p.y - map->height(p.x, p.z);
    };
    const float rest = clearance();
    EXPECT_EQ(truck.car->groundedWheels, 4);
    float lo = rest, hi = rest, topY = -1;
    int airborne = 0;
    truck.car->throttle = 0.6f;
    for (int i = 0; i < 60 * 20 && truck.chassis->transform().position().z < 40; ++i) {
        game->frames(1);
        const float c = clearance();
        lo = std::min(lo, c);
        hi = std::max(hi, c);
        airborne += truck.car->groundedWheels < 2;
        topY = std::max(topY, truck.chassis->transform().position().y);
    }
    EXPECT_GE(truck.chassis->transform().position().z, 40.0f) << "the truck got over the hill";
    EXPECT_GT(topY, rest + 2.5f) << "it went over the top, not round";
    // On a hill the clearance under the centre changes with the pitch; the
    // hull never meets the ground and the wheels never leave it.
    EXPECT_GT(lo, rest - 0.2f);
    EXPECT_LT(hi, rest + 0.2f);
    EXPECT_EQ(airborne, 0);
    EXPECT_NEAR(truck.chassis->transform().position().x, 0.0f, 1.0f);
}

} // namespace
} // namespace rl::test
