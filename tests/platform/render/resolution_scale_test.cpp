// The world drawn below full resolution and stretched over its viewport
// (under a virtual X server; skipped without one).
//   xvfb-run -a rl_tests --gtest_filter='ResolutionScale*'
#include "support/gl_fixture.h"
#include "support/test_game.h"

#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace rl::test {
namespace {

// The target is wider than the viewport on every side, so a stretch that
// misses its place shows.
constexpr int kW = 160, kH = 96;
constexpr int kX = 16, kY = 8, kVw = 128, kVh = 80;

struct Rgb {
    int r, g, b;
};

TEST(ResolutionScale, TheWorldIsDrawnAtTheScaleAndStretchedOverItsViewportOnly) {
    GlTarget gl(kW, kH);
    if (!gl.ok()) GTEST_SKIP() << gl.error << " (run under xvfb-run)";
    TestGame g;
    core::World& w = g.world();
    w.createObject("Camera")->addComponent<render::Camera>(); // clears to the day sky
    w.createObject("Sun")->addComponent<render::Light>()->transform().setEulerAngles(math::Vec3(30, 0, 0));
    // A red wall over the left half of the view, the sky on the right.
    core::SceneObject* wall = w.createObject("Wall");
    wall->transform().setPosition(math::Vec3(-2.5f, 0, 5));
    wall->transform().setLocalScale(math::Vec3(5, 20, 0.1f));
    auto* mr = wall->addComponent<render::MeshRenderer>();
    mr->mesh = "box";
    mr->materials = {"target_red"};
    render::Renderer renderer;
    ASSERT_TRUE(renderer.ok());

    auto draw = [&](float scale) {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        glViewport(0, 0, kW, kH);
        glClearColor(1, 0, 1, 1); // what lies outside the viewport must stay magenta
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_TRUE(renderer.draw(w, kX, kY, kVw, kVh, scale));
        return gl.pixels();
    };
    auto at = [](const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
        return Rgb{p[0], p[1], p[2]};
    };

    const std::vector<uint8_t> full = draw(1.0f);
    EXPECT_EQ(renderer.stats().width, kVw);
    EXPECT_EQ(renderer.stats().height, kVh);
    EXPECT_EQ(renderer.stats().targetResizes, 0) << "full resolution draws straight in";

    const std::vector<uint8_t> half = draw(0.5f);
    EXPECT_EQ(renderer.stats().width, kVw / 2);
    EXPECT_EQ(renderer.stats().height, kVh / 2);
    EXPECT_EQ(renderer.stats().targetResizes, 1);

    const Rgb sky = at(half, kX + kVw * 3 / 4, kY + kVh / 2);
    EXPECT_GT(sky.r + sky.g + sky.b, 150) << "the sky is drawn, not black";
    EXPECT_GT(sky.b, sky.r) << "and it is the sky";
    // The stretched picture is the full one, softened: nothing moved or went dark.
    long diff = 0;
    int far = 0;
    for (int y = kY; y < kY + kVh; ++y)
        for (int x = kX; x < kX + kVw; ++x) {
            const Rgb a = at(full, x, y), b = at(half, x, y);
            const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            diff += d;
            far += d > 90;
        }
    EXPECT_LT(static_cast<double>(diff) / (kVw * kVh), 8.0);
    EXPECT_LT(far, kVh * 4) << "only along the wall's edge may pixels differ much";
    // Every edge of the viewport is filled, and nothing past it.
    for (auto [x, y] : {std::pair{kX, kY}, {kX + kVw - 1, kY}, {kX, kY + kVh - 1}, {kX + kVw - 1, kY + kVh - 1}}) {
        const Rgb in = at(half, x, y);
        EXPECT_FALSE(in.r == 255 && in.g == 0 && in.b == 255) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{kX - 1, kY + 5}, {kX + kVw, kY + 5}, {kX + 5, kY - 1}, {kX + 5, kY + kVh}}) {
        const Rgb out = at(half, x, y);
        EXPECT_TRUE(out.r == 255 && out.g == 0 && out.b == 255) << x << "," << y;
    }

    // The target is resized only when the size changes; odd scales are kept in range.
    struct Step {
        float scale;
        int width, height, resizes;
    } steps[] = {
        {0.5f, 64, 40, 0}, {0.6f, 77, 48, 1}, {0.6f, 77, 48, 0}, {1.0f, kVw, kVh, 0},
        {0.2f, 64, 40, 1}, {NAN, kVw, kVh, 0}, {3.0f, kVw, kVh, 0},
    };
    for (const Step& s : steps) {
        draw(s.scale);
        EXPECT_EQ(renderer.stats().width, s.width) << s.scale;
        EXPECT_EQ(renderer.stats().height, s.height) << s.scale;
        EXPECT_EQ(renderer.stats().targetResizes, s.resizes) << s.scale;
    }
    EXPECT_TRUE(g.log.errors().empty()) << g.log.errors().front();
}

} // namespace
} // namespace rl::test
