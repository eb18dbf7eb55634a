// The gameplay map's ground (tools/gen_terrain.py): flat start areas, drivable
// roads, ravines with bridge spots, a rim the player cannot walk over.
#include "platform/mesh/heightmap.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rl::mesh {
namespace {

const Heightmap& gameplay() {
    static Heightmap m = [] {
        Heightmap h;
        std::string error;
        EXPECT_TRUE(loadHeightmap(test::repoData() / "terrain" / "gameplay.json", h, error)) << error;
        return h;
    }();
    return m;
}

// The start areas of tools/gen_gameplay.py.
math::Vec2 slot(int s) { return {static_cast<float>(((s - 1) % 5) * 150 - 300), ((s - 1) / 5) * 250.0f - 125.0f}; }

TEST(GameplayTerrain, MatchesItsGenerator) {
    const std::string cmd = std::string("python3 '") + RL_SOURCE_DIR + "/tools/gen_terrain.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_terrain.py after changing its rules";
}

TEST(GameplayTerrain, CoversTheMapAndStartAreasAreFlatAtZero) {
    const Heightmap& m = gameplay();
    ASSERT_FALSE(m.empty());
    EXPECT_LE(m.origin.x, -520.0f);
    EXPECT_LE(m.origin.y, -420.0f);
    EXPECT_GE(m.extent().x, 520.0f);
    EXPECT_GE(m.extent().y, 420.0f);
    // Where the player starts, the ground is flat at zero; further out a place
    // may raise a hill or cut a gully of its own.
    for (int s = 1; s <= 10; ++s)
        for (float r : {0.0f, 4.0f, 8.0f})
            for (int a = 0; a < 16; ++a) {
                const float x = slot(s).x + r * std::cos(a * 0.3927f), z = slot(s).y + r * std::sin(a * 0.3927f);
                ASSERT_EQ(m.height(x, z), 0.0f) << "slot " << s << " at " << x << ", " << z;
            }
    // Away from them the ground is not a plane: hills and valleys of some tens of metres.
    float lo = 1e9f, hi = -1e9f;
    for (float x = -400; x <= 400; x += 10)
        for (float z = -300; z <= 300; z += 10) {
            lo = std::min(lo, m.height(x, z));
            hi = std::max(hi, m.height(x, z));
        }
    EXPECT_GT(hi - lo, 20.0f);
}

TEST(GameplayTerrain, RoadsAreGentleAlongLevelAcrossAndMarked) {
    const Heightmap& m = gameplay();
    struct Road {
        bool alongX;
        float fixed, from, to;
    } roads[] = {{true, -125, -300, 300},
                 {true, 125, -300, 300},
                 {false, -225, -125, 125},
                 {false, 75, -125, 125},
                 {false, 225, -125, 125}};
    for (const Road& r : roads) {
        SCOPED_TRACE(r.fixed);
        auto point = [&](float s, float across) {
            return r.alongX ? math::Vec2(s, r.fixed + across) : math::Vec2(r.fixed + across, s);
        };
        for (float s = r.from; s <= r.to; s += 1.0f) {
            const math::Vec2 c = point(s, 0), ahead = point(s + 4, 0);
            const float h = m.height(c.x, c.y);
            EXPECT_LE(std::abs(m.height(ahead.x, ahead.y) - h) / 4.0f, 0.081f) << s;
            for (float across : {-3.5f, 3.5f}) {
                const math::Vec2 side = point(s, across);
                EXPECT_NEAR(m.height(side.x, side.y), h, 0.02f) << s << " across " << across;
            }
            EXPECT_GT(m.road(c.x, c.y), 0.95f) << s;
        }
        // Where the road meets a start area it is at the start area's height.
        const math::Vec2 end = point(r.from, 0);
        if (r.alongX) {
            EXPECT_EQ(m.height(end.x, end.y), 0.0f);
        }
    }
    EXPECT_EQ(m.road(-400, 0), 0.0f);
}

TEST(GameplayTerrain, RavinesCutDeepBesideFlatBridgeSpots) {
    const Heightmap& m = gameplay();
    // Along each road between the rows, the deepest dip within 10 m either side
    // of the crossing, measured from the road.
    int crossed = 0;
    for (float x : {-225.0f, 75.0f, 225.0f}) {
        float deepest = 0;
        for (float z = -60; z <= 60; z += 1) {
            const float road = m.height(x, z);
            EXPECT_NEAR(m.height(x - 5.5f, z), road, 0.05f) << "the bridge spot is flat at " << x << ", " << z;
            for (float off : {-14.0f, 14.0f})
                deepest = std::max(deepest, road - m.height(x + off, z));
        }
        EXPECT_GE(deepest, 6.0f) << x;
        crossed += deepest >= 6.0f;
    }
    EXPECT_GE(crossed, 2);
}

TEST(GameplayTerrain, TheMapEdgeRisesIntoAWallTooSteepToClimb) {
    const Heightmap& m = gameplay();
    for (float t = -0.9f; t <= 0.9f; t += 0.1f) {
        const math::Vec2 edges[] = {{-515, t * 415}, {515, t * 415}, {t * 515, -415}, {t * 515, 415}};
        for (math::Vec2 e : edges) {
            EXPECT_GT(m.height(e.x, e.y), 30.0f) << e.x << ", " << e.y;
            EXPECT_GT(m.slopeDegrees(e.x, e.y), 50.0f) << e.x << ", " << e.y;
        }
    }
}

} // namespace
} // namespace rl::mesh
