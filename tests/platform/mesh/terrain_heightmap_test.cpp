// Heightmaps: the surface between samples and the terrain file reader's faults.
#include "platform/mesh/heightmap.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace rl::mesh {
namespace {

using math::Vec3;

// 3 x 3 samples, 2 m apart, from (10, 20): a bump in the middle.
Heightmap bump() {
    Heightmap m;
    m.width = m.depth = 3;
    m.cell = 2.0f;
    m.origin = math::Vec2(10, 20);
    m.heights = {0, 0, 0, 0, 4, 0, 0, 0, 0};
    m.minHeight = 0;
    m.maxHeight = 4;
    m.roads = {0, 255, 0, 0, 255, 0, 0, 255, 0};
    return m;
}

TEST(Heightmap, HeightFollowsTheTwoTrianglesOfEachCell) {
    const Heightmap m = bump();
    EXPECT_FLOAT_EQ(m.height(12, 22), 4.0f); // on the sample
    EXPECT_FLOAT_EQ(m.height(10, 20), 0.0f);
    // Cell (0, 0) splits along (12, 20)-(10, 22): the lower triangle never sees the bump...
    EXPECT_FLOAT_EQ(m.height(10.5f, 20.5f), 0.0f);
    // ...the upper one rises to it linearly.
    EXPECT_FLOAT_EQ(m.height(11.5f, 21.5f), 2.0f);
    EXPECT_FLOAT_EQ(m.height(11.0f, 21.0f), 0.0f); // on the diagonal both agree
    // Outside the grid the edge's height holds; non-finite input reads the first sample.
    EXPECT_FLOAT_EQ(m.height(-100, 22), 0.0f);
    EXPECT_FLOAT_EQ(m.height(12, 1e9f), 0.0f);
    EXPECT_FLOAT_EQ(m.height(NAN, NAN), 0.0f);
    EXPECT_TRUE(m.contains(14, 24));
    EXPECT_FALSE(m.contains(14.01f, 24));
}

TEST(Heightmap, NormalAndSlopeAreTheTrianglesOwn) {
    const Heightmap m = bump();
    // Upper triangle of cell (0, 0): (12, 20, 0), (10, 22, 0), (12, 22, 4): rises 2 m per metre along x and z.
    const Vec3 n = m.normal(11.5f, 21.5f);
    EXPECT_NEAR(n.x, -2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(n.y, 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(n.z, -2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(m.slopeDegrees(11.5f, 21.5f), std::acos(1.0f / 3.0f) * math::kRad2Deg, 1e-3f);
    EXPECT_FLOAT_EQ(m.slopeDegrees(10.5f, 20.5f), 0.0f);
    // A ramp: 0.5 m up per metre along x is 26.57 degrees everywhere on it.
    Heightmap ramp;
    ramp.width = 4;
    ramp.depth = 2;
    ramp.cell = 1;
    ramp.heights = {0, 0.5f, 1, 1.5f, 0, 0.5f, 1, 1.5f};
    for (float x : {0.2f, 1.7f, 2.9f})
        EXPECT_NEAR(ramp.slopeDegrees(x, 0.6f), 26.565f, 1e-3f);
}

TEST(Heightmap, RoadWeightIsBilinearAndZeroWithoutALayer) {
    Heightmap m = bump();
    EXPECT_FLOAT_EQ(m.road(12, 21), 1.0f);
    EXPECT_FLOAT_EQ(m.road(11, 21), 0.5f);
    EXPECT_FLOAT_EQ(m.road(10, 23), 0.0f);
    m.roads.clear();
    EXPECT_FLOAT_EQ(m.road(12, 21), 0.0f);
}

// A header for a 3 x 2 terrain with `extra` keys; its body is 12 bytes.
std::string header(const std::string& fields) {
    return "{\"format\": \"ridgeline-heightmap\", \"version\": 1, " + fields + "}";
}
const std::string kSize = "\"width\": 3, \"depth\": 2, ";
const std::string kRest =
    "\"cell\": 2, \"origin\": [-1, 5], \"minHeight\": -1, \"maxHeight\": 1, \"heights\": \"h.u16\"";

// Flat ground in 1 m cells with a tower 10 m tall and 3 m square in the middle.
Heightmap tower() {
    Heightmap m;
    m.width = m.depth = 101;
    m.cell = 1;
    m.origin = math::Vec2(-50);
    m.minHeight = 0;
    m.maxHeight = 10;
    for (int j = 0; j < m.depth; ++j)
        for (int i = 0; i < m.width; ++i)
            m.heights.push_back(std::abs(i - 50) <= 1 && std::abs(j - 50) <= 1 ? 10.0f : 0.0f);
    return m;
}

TEST(Heightmap, SunShadowHeightsCastTheTowersShadowAwayFromTheSunWhereverItStands) {
    const Heightmap m = tower();
    // A sun 30 degrees up throws the tower's top 10 / tan 30 = 17.3 m past its side.
    for (const float bearing : {0.0f, 90.0f, 180.0f, 270.0f, 30.0f, 135.0f, 200.0f, 315.0f}) {
        SCOPED_TRACE(bearing);
        const float b = bearing * math::kDeg2Rad, e = 30.0f * math::kDeg2Rad;
        const Vec3 towards(std::cos(e) * std::sin(b), std::sin(e), std::cos(e) * std::cos(b));
        const std::vector<float> s = sunShadowHeights(m, towards);
        ASSERT_EQ(s.size(), m.heights.size());
        // Over ground `d` metres from the tower's middle, away from (or towards) the sun.
        auto shade = [&](float d) {
            const float x = -towards.x / std::cos(e) * d, z = -towards.z / std::cos(e) * d;
            const int i = static_cast<int>(std::lround(x)) + 50, j = static_cast<int>(std::lround(z)) + 50;
            return s[static_cast<size_t>(j) * 101 + static_cast<size_t>(i)];
        };
        EXPECT_GT(shade(4), 5.0f) << "at its foot the shadow stands high";
        EXPECT_GT(shade(14), 0.5f) << "inside the shadow's reach";
        EXPECT_LT(shade(22), 0.0f) << "past it";
        EXPECT_LT(shade(-6), 0.0f) << "on the sun's side";
        // A point high over the shaded ground sees the sun again.
        EXPECT_LT(shade(14), 10.0f);
    }
    // Overhead, or under the horizon: nothing is hidden.
    for (const Vec3 towards : {Vec3(0, 1, 0), Vec3(0.5f, -0.5f, 0), Vec3(0)}) {
        const std::vector<float> s = sunShadowHeights(m, towards);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float h) { return h == -1.0f; }));
    }
}

TEST(HeightmapFile, ReadsSamplesAndRoads) {
    // 0, 65535, 32767.5 -> -1, 1 and nearly 0.
    const std::string body("\x00\x00\xff\xff\x00\x80\x00\x00\xff\xff\x00\x80", 12);
    Heightmap m;
    std::string error;
    ASSERT_TRUE(parseHeightmap(header(kSize + kRest + ", \"roads\": \"r.u8\""), body,
                               std::string("\x00\x01\x02\x03\x04\xff", 6), m, error))
        << error;
    EXPECT_EQ(m.width, 3);
    EXPECT_EQ(m.depth, 2);
    EXPECT_FLOAT_EQ(m.cell, 2.0f);
    EXPECT_FLOAT_EQ(m.origin.y, 5.0f);
    EXPECT_FLOAT_EQ(m.at(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(m.at(1, 0), 1.0f);
    EXPECT_NEAR(m.at(2, 1), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m.road(3, 7), 1.0f);
}

TEST(HeightmapFile, RefusesBadHeadersAndBodiesWhole) {
    std::string deep(1000, '[');
    struct Case {
        std::string header;
        size_t bodyBytes;
        std::string says;
    } cases[] = {
        {"not json", 12, "not valid JSON"},
        {"[1, 2]", 12, "must be a JSON object"},
        {"{\"a\": " + deep + "}", 12, "nests deeper"},
        {std::string(70000, ' ') + header(kSize + kRest), 12, "larger than"},
        {header(kSize + kRest + ", \"colour\": 1"), 12, "unknown key 'colour'"},
        {"{\"format\": \"png\", \"version\": 1}", 12, "'format'"},
        {header("\"width\": 0, \"depth\": 2, " + kRest), 12, "'width' must be a whole number in 2..8192"},
        {header("\"width\": 3.5, \"depth\": 2, " + kRest), 12, "'width' must be a whole number"},
        {header("\"width\": 18446744073709551615, \"depth\": 2, " + kRest), 12, "'width' must be"},
        {header("\"width\": -9223372036854775808, \"depth\": 2, " + kRest), 12, "'width' must be"},
        {header("\"width\": 8192, \"depth\": 8192, " + kRest), 12, "more than"},
        {header(kSize + "\"cell\": 1e400, \"origin\": [0, 0], \"minHeight\": 0, \"maxHeight\": 1, \"heights\": \"h\""),
         12, "not valid JSON"},
        {header(kSize + "\"cell\": 0, \"origin\": [0, 0], \"minHeight\": 0, \"maxHeight\": 1, \"heights\": \"h\""), 12,
         "'cell' must be a number"},
        {header(kSize + "\"cell\": 1, \"origin\": [0], \"minHeight\": 0, \"maxHeight\": 1, \"heights\": \"h\""), 12,
         "'origin' must be [x, z]"},
        {header(kSize + "\"cell\": 1, \"origin\": [0, 0], \"minHeight\": 2, \"maxHeight\": 1, \"heights\": \"h\""), 12,
         "below 'minHeight'"},
        {header(kSize + "\"cell\": 1, \"origin\": [0, 0], \"minHeight\": 0, \"maxHeight\": 1"), 12,
         "'heights' is missing"},
        {header(kSize + "\"cell\": 1, \"origin\": [0, 0], \"minHeight\": 0, \"maxHeight\": 1, \"heights\": \"../x\""),
         12, "must name a file beside"},
        {header(kSize + kRest), 11, "holds 11 bytes"},
        {header(kSize + kRest), 14, "holds 14 bytes"},
        {header(kSize + kRest + ", \"roads\": \"r\""), 12, "'r' holds 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 160));
        Heightmap m = bump();
        std::string error;
        const std::string bytes(c.bodyBytes, '\0');
        EXPECT_FALSE(parseHeightmap(c.header, bytes, {}, m, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(m.width, 3); // untouched
        EXPECT_FLOAT_EQ(m.at(1, 1), 4.0f);
    }
}

TEST(HeightmapFile, LoadsFromItsFolderAndNamesTheFileInEveryFault) {
    test::TempDir dir;
    test::writeFile(dir.path / "t.json", header(kSize + kRest));
    test::writeFile(dir.path / "h.u16", std::string(12, '\x10'));
    Heightmap m;
    std::string error;
    ASSERT_TRUE(loadHeightmap(dir.path / "t.json", m, error)) << error;
    EXPECT_EQ(m.heights.size(), 6u);

    // Truncated, too long (refused before it is read whole), missing.
    for (const std::string& bytes : {std::string(7, '\0'), std::string(1 << 20, '\0')}) {
        test::writeFile(dir.path / "h.u16", bytes);
        error.clear();
        EXPECT_FALSE(loadHeightmap(dir.path / "t.json", m, error));
        EXPECT_NE(error.find("t.json: "), std::string::npos) << error;
        EXPECT_NE(error.find("'h.u16'"), std::string::npos) << error;
    }
    std::filesystem::remove(dir.path / "h.u16");
    EXPECT_FALSE(loadHeightmap(dir.path / "t.json", m, error));
    EXPECT_NE(error.find("cannot read 'h.u16'"), std::string::npos) << error;
    EXPECT_FALSE(loadHeightmap(dir.path / "none.json", m, error));

    // The library reports a bad file once and keeps refusing it.
    test::LogRecorder log;
    heightmaps().clear();
    EXPECT_EQ(heightmaps().get(dir.path / "t.json"), nullptr);
    EXPECT_EQ(heightmaps().get(dir.path / "t.json"), nullptr);
    EXPECT_EQ(log.errors().size(), 1u);
    heightmaps().clear();
}

TEST(HeightmapFile, TerrainNamesStayInsideTheTerrainFolder) {
    std::string why;
    EXPECT_EQ(terrainFile("/data", "gameplay", why), std::filesystem::path("/data/terrain/gameplay.json"));
    for (const char* bad : {"", "../secret", "/etc/passwd", "a/../../b"}) {
        why.clear();
        EXPECT_TRUE(terrainFile("/data", bad, why).empty()) << bad;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_TRUE(terrainFile("", "gameplay", why).empty());
}

} // namespace
} // namespace rl::mesh
