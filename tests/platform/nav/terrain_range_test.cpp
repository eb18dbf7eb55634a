// The terrain range scene: the gameplay ground loads whole, with its
// navigation mesh, and the player and the parked truck stand on it.
#include "platform/mesh/heightmap.h"
#include "platform/nav/nav.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::test {
namespace {

TEST(TerrainRange, LoadsCleanWithAMeshAndEverythingStandsOnTheGround) {
    TestGame game;
    ASSERT_TRUE(game.engine->scenes().loadNow("TerrainRange")) << ::testing::PrintToString(game.log.errors());
    EXPECT_TRUE(game.log.errors().empty()) << ::testing::PrintToString(game.log.errors());
    nav::NavSystem* nav = nav::navSystem();
    ASSERT_NE(nav->mesh(), nullptr);
    EXPECT_GT(nav->mesh()->tileCount(), 300); // the whole kilometre, not a floor
    game.run(2.0);
    auto map = mesh::heightmaps().get(repoData() / "terrain" / "gameplay.json");
    ASSERT_NE(map, nullptr);
    for (const char* path : {"PlayerRig/Player", "Drive/Truck"}) {
        const math::Vec3 p = game.at(path).transform().position();
        EXPECT_NEAR(p.y, map->height(p.x, p.z), 0.2f) << path;
    }
    // The mesh lies on the hills between the rows, where the old map was flat.
    nav::NavQuery q(nav->mesh());
    for (math::Vec2 at : {math::Vec2(-260, -40), math::Vec2(-380, 20), math::Vec2(60, 60)})
        EXPECT_TRUE(q.isOnMesh(math::Vec3(at.x, map->height(at.x, at.y), at.y), 0.4f)) << at.x << ", " << at.y;
}

} // namespace
} // namespace rl::test
