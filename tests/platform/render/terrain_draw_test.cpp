// The terrain drawn with GL (under a virtual X server; skipped without one):
// flat low ground reads as grass, a steep wall as rock, the road layer as
// asphalt, chunks the camera cannot see are not drawn, far chunks are drawn
// coarser, and where levels meet no sky shows through the ground.
//   xvfb-run -a -s "-screen 0 1280x720x24" rl_tests --gtest_filter='TerrainDraw*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"
#include "platform/render/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace rl::test {
namespace {

constexpr int kSize = 128;
using math::Vec3;

// 200 m a side in 1 m cells, 16 chunks: level at 0 up to z = 20, then a
// 60-degree wall to a plateau 35 m up; a road 3 m wide along x = 0 below the wall.
std::shared_ptr<mesh::Heightmap> ground() {
    auto m = std::make_shared<mesh::Heightmap>();
    m->width = m->depth = 201;
    m->cell = 1;
    m->origin = math::Vec2(-100);
    m->minHeight = 0;
    m->maxHeight = 35;
    for (int j = 0; j < m->depth; ++j)
        for (int i = 0; i < m->width; ++i) {
            const float x = m->origin.x + i, z = m->origin.y + j;
            m->heights.push_back(std::clamp((z - 20) * std::tan(60 * math::kDeg2Rad), 0.0f, 35.0f));
            m->roads.push_back(std::abs(x) <= 1.5f && z < 15 ? 255 : 0);
        }
    return m;
}

// Red, green, blue shares of a colour: what a surface's light leaves alone.
std::array<float, 3> chroma(std::array<float, 3> c) {
    const float sum = std::max(c[0] + c[1] + c[2], 1e-3f);
    return {c[0] / sum, c[1] / sum, c[2] / sum};
}
float apart(std::array<float, 3> a, std::array<float, 3> b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
// A material's colour as its texture averages out.
std::array<float, 3> average(const std::string& material) {
    const render::Material& m = render::materials().resolve(material);
    render::Image img;
    std::string error;
    EXPECT_TRUE(render::loadTexture(m.texture, {}, img, error)) << error;
    double sum[3] = {0, 0, 0};
    for (size_t k = 0; k + 3 < img.rgba.size(); k += 4)
        for (int c = 0; c < 3; ++c)
            sum[c] += img.rgba[k + static_cast<size_t>(c)];
    const double n = static_cast<double>(img.rgba.size() / 4) * 255.0;
    return {static_cast<float>(sum[0] / n) * m.color.r, static_cast<float>(sum[1] / n) * m.color.g,
            static_cast<float>(sum[2] / n) * m.color.b};
}

TEST(TerrainDraw, SlopesReadAsRockLowFlatGroundAsGrassAndTheRoadAsAsphalt) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    w.createObject("Lighting")->addComponent<render::RenderSettings>();
    w.createObject("Sun")->transform().setRotation(math::euler(Vec3(50, 20, 0)));
    w.find("Sun")->addComponent<render::Light>();
    auto* camObj = w.createObject("Camera");
    camObj->transform().setPosition(Vec3(0, 3, -20));
    camObj->transform().setRotation(math::euler(Vec3(-10, 0, 0))); // a little above level, towards +z
    auto* cam = camObj->addComponent<render::Camera>();
    cam->clearFlags = render::Camera::Clear::SolidColor;
    cam->clearColor = math::Vec4(0, 0, 1, 1);
    auto* terrain = w.createObject("Ground")->addComponent<render::TerrainRenderer>();
    terrain->setHeightmap(ground());
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    std::vector<uint8_t> px = gl.pixels();
    auto at = [&](int x, int y) {
        const size_t k = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
        return std::array<float, 3>{px[k] / 255.0f, px[k + 1] / 255.0f, px[k + 2] / 255.0f};
    };
    // The average of a small patch, so one texel's speck decides nothing.
    auto patch = [&](int x, int y) {
        std::array<float, 3> s{0, 0, 0};
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                for (int c = 0; c < 3; ++c)
                    s[static_cast<size_t>(c)] += at(x + dx, y + dy)[static_cast<size_t>(c)] / 25.0f;
        return s;
    };
    const auto grass = chroma(average(terrain->grass)), rock = chroma(average(terrain->rock));
    const auto road = average(terrain->road);
    ASSERT_GT(apart(grass, rock), 0.05f) << "the two must be told apart by colour";

    const auto wall = patch(kSize / 2 + 30, kSize / 2 + 10), flat = patch(12, 6), onRoad = patch(kSize / 2, 4);
    EXPECT_LT(apart(chroma(wall), rock), apart(chroma(wall), grass)) << "the steep wall reads as rock";
    EXPECT_LT(apart(chroma(flat), grass), apart(chroma(flat), rock)) << "the flat ground reads as grass";
    EXPECT_GT(flat[1], flat[2]) << "green, not the blue of the clear colour";
    // Asphalt: grey and darker than the grass beside it.
    EXPECT_LT(apart(chroma(onRoad), chroma(road)), apart(chroma(onRoad), grass));
    EXPECT_LT(onRoad[0] + onRoad[1] + onRoad[2], flat[0] + flat[1] + flat[2]);

    // The ground is baked once; a layer changed is baked in by the next draw.
    terrain->grass = terrain->rock;
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    px = gl.pixels();
    const auto stony = patch(12, 6);
    EXPECT_LT(apart(chroma(stony), rock), apart(chroma(stony), grass)) << "the flat now reads as rock";
}

TEST(TerrainDraw, TheHillsShadeTheGroundAndWhatStandsOnItWithoutDrawingIntoTheShadowMap) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    w.createObject("Lighting")->addComponent<render::RenderSettings>()->skybox = "";
    // The sun 40 degrees up over the plateau, shining towards -z: the plateau's
    // edge (35 m up at z = 40) throws its shadow over the flat to z = -1.7.
    core::SceneObject* sun = w.createObject("Sun");
    sun->transform().setRotation(math::lookRotation(glm::normalize(Vec3(0, -std::tan(40 * math::kDeg2Rad), -1))));
    sun->addComponent<render::Light>();
    auto* camObj = w.createObject("Camera");
    camObj->tag = "MainCamera";
    camObj->transform().setPosition(Vec3(0, 12, -30));
    camObj->transform().setRotation(math::lookRotation(glm::normalize(Vec3(0, -12, 30))));
    auto* cam = camObj->addComponent<render::Camera>();
    cam->farClip = 500;
    cam->clearFlags = render::Camera::Clear::SolidColor;
    w.createObject("Ground")->addComponent<render::TerrainRenderer>()->setHeightmap(ground());
    // Two slabs on the flat, one in the hills' shadow and one short of it.
    addBox(w, "Shaded", Vec3(-10, 0.25f, 8), Vec3(4, 0.5f, 4));
    addBox(w, "Lit", Vec3(-10, 0.25f, -12), Vec3(4, 0.5f, 4));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto draw = [&](bool shadows) {
        renderer.setShadows(shadows);
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    };
    const Vec3 shadedGround(10, 0, 8), litGround(10, 0, -12), shadedSlab(-10, 0.5f, 8), litSlab(-10, 0.5f, -12);
    draw(false);
    const float groundOff = brightnessAt(gl, *cam, shadedGround), slabOff = brightnessAt(gl, *cam, shadedSlab);
    const float litGroundOff = brightnessAt(gl, *cam, litGround), litSlabOff = brightnessAt(gl, *cam, litSlab);
    draw(true);
    EXPECT_EQ(renderer.stats().shadowCasters, 2) << "the slabs cast; the hills stay out of the map";
    EXPECT_LT(brightnessAt(gl, *cam, shadedGround), groundOff * 0.75f) << "the ground under the hill's shadow";
    EXPECT_LT(brightnessAt(gl, *cam, shadedSlab), slabOff * 0.75f) << "a slab standing in it";
    EXPECT_NEAR(brightnessAt(gl, *cam, litGround), litGroundOff, litGroundOff * 0.05f) << "short of it, lit";
    EXPECT_NEAR(brightnessAt(gl, *cam, litSlab), litSlabOff, litSlabOff * 0.05f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(TerrainDraw, ChunksOutsideTheViewAreCulled) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    auto* camObj = w.createObject("Camera");
    camObj->transform().setPosition(Vec3(0, 3, -20));
    auto* cam = camObj->addComponent<render::Camera>();
    cam->farClip = 1000;
    w.createObject("Ground")->addComponent<render::TerrainRenderer>()->setHeightmap(ground());
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    auto draw = [&](float yaw) {
        camObj->transform().setRotation(math::euler(Vec3(0, yaw, 0)));
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        renderer.draw(w, 0, 0, kSize, kSize);
        return renderer.stats();
    };
    // Facing +z from z = -20: the row of chunks from z = -100 to -36 lies behind.
    const render::Renderer::Stats ahead = draw(0);
    EXPECT_EQ(ahead.terrainChunks + ahead.terrainCulled, 16);
    EXPECT_GE(ahead.terrainCulled, 4);
    EXPECT_GE(ahead.terrainChunks, 2);
    // Turned round, that row is drawn and the far side is not.
    const render::Renderer::Stats behind = draw(180);
    EXPECT_EQ(behind.terrainChunks + behind.terrainCulled, 16);
    EXPECT_GE(behind.terrainCulled, 8);
    EXPECT_LT(behind.triangles + ahead.triangles, 2u * 200 * 200 * 2) << "neither view drew everything";
    // Layers the camera does not show are not drawn at all.
    cam->cullingMask = ~1;
    EXPECT_EQ(draw(0).terrainChunks, 0);
}

// Level ground in 2 m cells, chunks x chunks of them, in furrows both ways:
// the samples each coarser level skips lie lower than the line it draws
// instead, so a coarser neighbour's edge stands over a finer one's.
float furrow(int k) { return k % 2 ? -1.5f : k % 4 ? -0.75f : 0.0f; }
std::shared_ptr<mesh::Heightmap> bumps(int chunks) {
    auto m = std::make_shared<mesh::Heightmap>();
    m->width = m->depth = chunks * render::TerrainRenderer::kChunkCells + 1;
    m->cell = 2;
    m->origin = math::Vec2(0);
    m->minHeight = -3;
    m->maxHeight = 3;
    for (int j = 0; j < m->depth; ++j)
        for (int i = 0; i < m->width; ++i)
            m->heights.push_back(furrow(i) + furrow(j));
    return m;
}

TEST(TerrainDraw, FarChunksDrawCoarserAndTheNearOnesInFull) {
    GlTarget gl(kSize);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    auto* camObj = w.createObject("Camera");
    auto* cam = camObj->addComponent<render::Camera>();
    cam->farClip = 2000;
    // One chunk (128 m a side, 8,192 triangles in full), no neighbours: no skirts.
    w.createObject("Ground")->addComponent<render::TerrainRenderer>()->setHeightmap(bumps(1));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    struct Case {
        float back; // metres from the chunk's near side, looking at it
        size_t triangles;
    };
    // Its box's nearest point decides: full within 120 m, every 2nd sample to 300 m, every 4th beyond.
    for (const Case& c : {Case{-64, 8192}, Case{100, 8192}, Case{119, 8192}, Case{121, 2048}, Case{299, 2048},
                          Case{301, 512}, Case{800, 512}}) {
        camObj->transform().setPosition(Vec3(64, 5, -c.back));
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
        EXPECT_EQ(renderer.stats().terrainChunks, 1) << c.back;
        EXPECT_EQ(renderer.stats().terrainTriangles, c.triangles) << "from " << c.back << " m";
    }
    // Through a scope's narrow lens the far chunk is seen near, and in full.
    cam->fieldOfView = 15;
    camObj->transform().setPosition(Vec3(64, 5, -299));
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    EXPECT_EQ(renderer.stats().terrainTriangles, 8192u);
    cam->fieldOfView = 60;
    // Two level chunks side by side, seen from close by: level ground misses
    // nothing at every 16th sample, so each draws 4 x 4 quads, and hangs a
    // skirt on the side they share, two triangles a kept sample.
    auto* ground = w.find("Ground")->getComponent<render::TerrainRenderer>();
    auto level = [] {
        auto wide = std::make_shared<mesh::Heightmap>(*bumps(1));
        wide->width = 2 * render::TerrainRenderer::kChunkCells + 1;
        wide->heights.assign(static_cast<size_t>(wide->width * wide->depth), 0.5f);
        return wide;
    }();
    ground->setHeightmap(level);
    camObj->transform().setPosition(Vec3(128, 5, -10));
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    EXPECT_EQ(renderer.stats().terrainChunks, 2);
    EXPECT_EQ(renderer.stats().terrainTriangles, 2u * (32 + 2 * 4));
    // Ridges 0.3 m high every 16th sample: every 2nd sample misses 0.15 m,
    // every 4th 0.225, every 8th 0.2625, every 16th 0.3. The near chunk needs
    // every sample; the far one, 148 m off (0.296 m hidden there), draws on
    // every 8th.
    auto swell = std::make_shared<mesh::Heightmap>(*level);
    for (int j = 0; j < swell->depth; ++j)
        for (int i = 0; i < swell->width; ++i)
            swell->heights[static_cast<size_t>(j * swell->width + i)] = i % 16 == 8 ? 0.3f : 0.0f;
    ground->setHeightmap(swell);
    camObj->transform().setPosition(Vec3(-20, 5, 64));
    camObj->transform().setRotation(math::euler(Vec3(0, 90, 0))); // along +x: the near chunk, then the far one
    glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
    ASSERT_TRUE(renderer.draw(w, 0, 0, kSize, kSize));
    EXPECT_EQ(renderer.stats().terrainChunks, 2);
    EXPECT_EQ(renderer.stats().terrainTriangles, (8192u + 64 * 2) + (128u + 8 * 2));
}

TEST(TerrainDraw, NoSkyShowsWhereTwoLevelsMeet) {
    constexpr int kView = 256;
    GlTarget gl(kView);
    if (!gl.ok()) GTEST_SKIP() << "no GL window here (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    w.createObject("Sun")->transform().setRotation(math::euler(Vec3(50, 20, 0)));
    w.find("Sun")->addComponent<render::Light>();
    auto* camObj = w.createObject("Camera");
    auto* cam = camObj->addComponent<render::Camera>();
    cam->farClip = 2000;
    cam->clearFlags = render::Camera::Clear::SolidColor;
    cam->clearColor = math::Vec4(0, 0, 1, 1);
    // 768 m a side, seen from near its middle each way: the chunks from
    // about 120 m are drawn at every 2nd sample, from 250 m at every 4th.
    w.createObject("Ground")->addComponent<render::TerrainRenderer>()->setHeightmap(bumps(6));
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());
    int cracks = 0, ground = 0;
    camObj->transform().setPosition(Vec3(390, 8, 390));
    for (const math::Vec2 look : {math::Vec2(-3, 0), math::Vec2(-1, 0), math::Vec2(-3, 90), math::Vec2(-1, 90),
                                  math::Vec2(-3, 180), math::Vec2(-1, 180), math::Vec2(-3, 270), math::Vec2(-1, 270)}) {
        camObj->transform().setRotation(math::euler(Vec3(look.x, look.y, 0)));
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        ASSERT_TRUE(renderer.draw(w, 0, 0, kView, kView));
        ASSERT_GE(renderer.stats().terrainChunks, 6);
        const std::vector<uint8_t> px = gl.pixels();
        // Down each column: once ground shows, no clear colour below it.
        for (int x = 0; x < kView; ++x) {
            bool seen = false;
            for (int y = kView - 1; y >= 0; --y) { // rows bottom-up in GL: top of the picture first
                const size_t k = (static_cast<size_t>(y) * kView + static_cast<size_t>(x)) * 4;
                const bool sky = px[k + 2] > 200 && px[k] < 40 && px[k + 1] < 40;
                if (!sky) {
                    seen = true;
                    ++ground;
                } else if (seen) {
                    ++cracks;
                }
            }
        }
    }
    EXPECT_GT(ground, 8 * kView * kView / 4) << "the ground fills the lower part of each view";
    EXPECT_EQ(cracks, 0) << "sky pixels under the ground";
}

} // namespace
} // namespace rl::test
