// Navigation over terrain: the heightmap's triangles are ground like any
// static collider's, paths climb hills, cliffs past the slope limit stay off the mesh.
#include "platform/mesh/heightmap.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace rl::test {
namespace {

using math::Vec3;

// 120 m a side, 1 m cells: a round hill 8 m high at the origin (at most about
// 20 degrees), and a mesa 6 m high with 70-degree walls round (35, 35).
std::shared_ptr<const mesh::Heightmap> land() {
    auto m = std::make_shared<mesh::Heightmap>();
    m->width = m->depth = 121;
    m->cell = 1;
    m->origin = math::Vec2(-60);
    m->minHeight = 0;
    m->maxHeight = 8;
    for (int j = 0; j < m->depth; ++j)
        for (int i = 0; i < m->width; ++i) {
            const float x = m->origin.x + i, z = m->origin.y + j;
            float h = 8.0f * std::exp(-(x * x + z * z) / (2 * 14.0f * 14.0f));
            const float edge = std::max(std::abs(x - 35), std::abs(z - 35));
            if (edge <= 12) h = std::max(h, std::clamp((12 - edge) * 2.75f, 0.0f, 6.0f));
            m->heights.push_back(h);
        }
    return m;
}

struct TerrainNav : ::testing::Test {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    std::shared_ptr<const mesh::Heightmap> map = land();

    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
    }
    physics::TerrainCollider* terrain(const char* name) {
        auto* t = game->world().createObject(name)->addComponent<physics::TerrainCollider>();
        t->setHeightmap(map);
        return t;
    }
    std::shared_ptr<nav::NavMesh> build() {
        nav::NavMeshDef def;
        gatherStatic(game->world(), def);
        std::string why;
        auto mesh = nav::NavMesh::build(def, {}, &why);
        EXPECT_NE(mesh, nullptr) << why;
        return mesh;
    }
};

TEST_F(TerrainNav, GathersTheHeightmapsTrianglesUnlessTheTerrainMoves) {
    terrain("Ground");
    nav::NavMeshDef def;
    EXPECT_EQ(gatherStatic(game->world(), def), 1u);
    EXPECT_EQ(def.triangleCount(), 2u * 120 * 120);
    // The soup is the heightmap's surface, placed where the object stands.
    game->world().find("Ground")->transform().setPosition(Vec3(5, 1, -2));
    def = {};
    gatherStatic(game->world(), def);
    for (size_t k = 0; k < def.vertices.size(); k += 997) {
        const Vec3 v = def.vertices[k];
        EXPECT_NEAR(v.y - 1, map->height(v.x - 5, v.z + 2), 1e-4f);
    }
    // Under a rigid body, disabled or a trigger, it is no ground.
    auto* moving = terrain("Moving");
    moving->object().addComponent<physics::Rigidbody>()->isKinematic = true;
    terrain("Off")->setEnabled(false);
    terrain("Volume")->isTrigger = true;
    def = {};
    EXPECT_EQ(gatherStatic(game->world(), def), 1u);
}

TEST_F(TerrainNav, APathCrossesTheHillOnTheGround) {
    terrain("Ground");
    auto mesh = build();
    ASSERT_NE(mesh, nullptr);
    nav::NavQuery q(mesh);
    const Vec3 from(-45, map->height(-45, 0), 0), to(45, map->height(45, 0), 0);
    std::array<Vec3, 64> corners;
    bool complete = false;
    const size_t n = q.path(from, to, corners, &complete);
    ASSERT_GE(n, 2u);
    EXPECT_TRUE(complete);
    // Along the way the mesh lies on the ground, up over the top of the hill.
    float top = 0;
    for (size_t c = 0; c + 1 < n; ++c)
        for (float t = 0; t < 1; t += 0.05f) {
            const Vec3 p = glm::mix(corners[c], corners[c + 1], t);
            Vec3 on;
            ASSERT_TRUE(q.nearestPoint(Vec3(p.x, map->height(p.x, p.z), p.z), Vec3(0.2f, 2, 0.2f), on));
            EXPECT_NEAR(on.y, map->height(p.x, p.z), 0.3f) << p.x << ", " << p.z;
            top = std::max(top, on.y);
        }
    EXPECT_GT(top, 6.0f);
}

TEST_F(TerrainNav, ACliffPastTheSlopeLimitIsNotWalkable) {
    terrain("Ground");
    auto mesh = build();
    ASSERT_NE(mesh, nullptr);
    nav::NavQuery q(mesh);
    // The mesa's wall is off the mesh; its top is mesh, but no path climbs to it.
    EXPECT_FALSE(q.isOnMesh(Vec3(35, map->height(35, 24.5f), 24.5f)));
    EXPECT_TRUE(q.isOnMesh(Vec3(35, 6, 35)));
    std::array<Vec3, 64> corners;
    bool complete = true;
    const size_t n = q.path(Vec3(-45, map->height(-45, -45), -45), Vec3(35, 6, 35), corners, &complete);
    ASSERT_GE(n, 1u);
    EXPECT_FALSE(complete);
    EXPECT_LT(corners[n - 1].y, 1.0f); // it ends at the foot of the wall
}

} // namespace
} // namespace rl::test
