// The camera maths: view and projection matrices and frustum culling.
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rl::render {
namespace {

using math::Vec3;
using mesh::Bounds;

// ---- Camera maths -----------------------------------------------------------

// Where a world point lands: viewport x, y in 0..1 from the bottom-left, z = depth.
Vec3 project(Vec3 camPos, Vec3 camEuler, Vec3 world, float aspect = 16.0f / 9.0f) {
    const math::Mat4 vp = perspective(60, aspect, 0.3f, 1000) * viewMatrix(camPos, math::euler(camEuler));
    const math::Vec4 clip = vp * math::Vec4(world, 1);
    return Vec3(clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f, clip.w);
}

TEST(CameraMaths, AheadLandsInTheCentreRightGoesRightUpGoesUp) {
    struct Case {
        const char* what;
        Vec3 camPos, camEuler, ahead, right, up;
    };
    const std::vector<Case> cases{
        {"looking along +z", {0, 0, 0}, {0, 0, 0}, {0, 0, 10}, {1, 0, 10}, {0, 1, 10}},
        {"turned to +x", {0, 0, 0}, {0, 90, 0}, {10, 0, 0}, {10, 0, -1}, {10, 1, 0}},
        {"turned to -z, moved", {5, 2, 5}, {0, 180, 0}, {5, 2, -5}, {4, 2, -5}, {5, 3, -5}},
        {"pitched down 90", {0, 10, 0}, {90, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"rolled 90 (left side up)", {0, 0, 0}, {0, 0, 90}, {0, 0, 10}, {0, 1, 10}, {-1, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 a = project(c.camPos, c.camEuler, c.ahead);
        EXPECT_NEAR(a.x, 0.5f, 1e-4f);
        EXPECT_NEAR(a.y, 0.5f, 1e-4f);
        EXPECT_NEAR(a.z, 10.0f, 1e-3f);
        // One metre off-centre at ten metres, with a 60 degree vertical view at 16:9.
        const float halfHeight = std::tan(30.0f * math::kDeg2Rad) * 10.0f;
        const Vec3 r = project(c.camPos, c.camEuler, c.right);
        EXPECT_NEAR(r.x, 0.5f + 0.5f / (halfHeight * 16.0f / 9.0f), 1e-4f);
        EXPECT_NEAR(r.y, 0.5f, 1e-4f);
        const Vec3 u = project(c.camPos, c.camEuler, c.up);
        EXPECT_NEAR(u.x, 0.5f, 1e-4f);
        EXPECT_NEAR(u.y, 0.5f + 0.5f / halfHeight, 1e-4f);
    }
    // Positive pitch looks down: a point ahead and below comes to the centre.
    const Vec3 below = project({0, 10, 0}, {45, 0, 0}, {0, 0, 10});
    EXPECT_NEAR(below.x, 0.5f, 1e-4f);
    EXPECT_NEAR(below.y, 0.5f, 1e-4f);
    // Behind the camera has negative depth.
    EXPECT_LT(project({0, 0, 0}, {0, 0, 0}, {0, 0, -5}).z, 0.0f);
}

TEST(CameraMaths, FieldOfViewIsVerticalAndDepthStaysInTheClipRange) {
    // At 60 degrees vertical a point at 30 degrees up sits on the top edge,
    // whatever the aspect.
    for (float aspect : {1.0f, 16.0f / 9.0f, 0.5f}) {
        const float y = std::tan(30.0f * math::kDeg2Rad) * 10;
        EXPECT_NEAR(project({0, 0, 0}, {0, 0, 0}, {0, y, 10}, aspect).y, 1.0f, 1e-4f);
    }
    const math::Mat4 p = perspective(60, 1, 0.3f, 1000);
    auto ndcZ = [&](float d) {
        const math::Vec4 c = p * viewMatrix(Vec3(0), math::Quat(1, 0, 0, 0)) * math::Vec4(0, 0, d, 1);
        return c.z / c.w;
    };
    EXPECT_NEAR(ndcZ(0.3f), -1.0f, 1e-4f);
    EXPECT_NEAR(ndcZ(1000.0f), 1.0f, 1e-3f);
    EXPECT_LT(ndcZ(5.0f), ndcZ(50.0f));
}

TEST(CameraMaths, FrustumKeepsWhatIsInViewAndDropsTheRest) {
    const math::Mat4 vp = perspective(60, 16.0f / 9.0f, 0.3f, 100) * viewMatrix(Vec3(0), math::euler(0, 90, 0));
    const Frustum f = Frustum::fromMatrix(vp);
    auto box = [](Vec3 c, float h) {
        Bounds b;
        b.encapsulate(c - Vec3(h));
        b.encapsulate(c + Vec3(h));
        return b;
    };
    EXPECT_TRUE(f.intersects(box({10, 0, 0}, 1)));   // ahead (+x)
    EXPECT_TRUE(f.intersects(box({0, 0, 0}, 1)));    // around the eye
    EXPECT_TRUE(f.intersects(box({99, 0, 0}, 2)));   // straddles the far plane
    EXPECT_FALSE(f.intersects(box({-10, 0, 0}, 1))); // behind
    EXPECT_FALSE(f.intersects(box({150, 0, 0}, 1))); // past far
    EXPECT_FALSE(f.intersects(box({10, 0, 30}, 1))); // well off to the left
    EXPECT_FALSE(f.intersects(box({10, 20, 0}, 1))); // above
    EXPECT_FALSE(f.intersects(Bounds{}));
}

} // namespace
} // namespace rl::render
