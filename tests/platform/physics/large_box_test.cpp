// Rays on a kilometre-wide ground box land on its face, not centimetres above
// it, so the truck rides as high there as on a small floor.
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <iostream>

namespace rl::test {
namespace {

using math::Vec3;
using physics::RaycastHit;

// Builds a square ground 1 m thick and centred at y = -0.5, so its top face is at y = 0 whatever
// the size; a turn about y leaves that face level. The truck stands at (3, 5), away from the
// middle of the box.
std::string groundScene(float size, Vec3 turn = Vec3(0.0f)) {
    std::string s = std::to_string(size);
    std::string r = "[" + std::to_string(turn.x) + ", " + std::to_string(turn.y) + ", " + std::to_string(turn.z) + "]";
    return R"({"objects": [
        {"name": "Ground", "transform": {"position": [0, -0.5, 0], "rotation": )" + r + R"(}, "components": [
            {"type": "BoxCollider", "size": [)" + s + ", 1, " + s + R"(]}]},
        {"name": "Truck", "transform": {"position": [3, 0.3, 5]}, "components": [
            {"type": "Rigidbody", "mass": 3500, "drag": 0.03, "angularDrag": 0.6},
            {"type": "BoxCollider", "size": [2.3, 1.0, 6.3], "center": [0, 1.3, -0.1]},
            {"type": "Vehicle", "wheelFrontLeft": "./FL", "wheelFrontRight": "./FR",
             "wheelRearLeft": "./RL", "wheelRearRight": "./RR",
             "wheelRadius": 0.5, "suspensionRestLength": 0.3, "suspensionStiffness": 45}],
         "children": [
            {"name": "FL", "transform": {"position": [-1.0, 0.5, 1.9]}},
            {"name": "FR", "transform": {"position": [1.0, 0.5, 1.9]}},
            {"name": "RL", "transform": {"position": [-1.03, 0.5, -1.6]}},
            {"name": "RR", "transform": {"position": [1.03, 0.5, -1.6]}}]}]})";
}

// The unnamed namespace keeps this helper local, so other test files can have a load of their own.
std::unique_ptr<TestGame> load(const TestData& d) {
    auto game = std::make_unique<TestGame>(d.root());
    if (!core::registry().find("Vehicle")) physics::registerClasses(core::registry());
    EXPECT_TRUE(game->engine->scenes().loadNow("S")) << ::testing::PrintToString(game->log.errors());
    return game;
}

TEST(LargeBox, ShortRaysHitTheFaceOfAKilometreBoxExactly) {
    // Turned about y, so the box's frame is not the world's.
    TestData d{{{"S", groundScene(1000.0f, Vec3(0, 30, 0))}}};
    auto game = load(d);
    game->run(1.0 / 60.0);
    auto* phys = physics::physicsWorld();
    // The second start is beneath the truck, whose chassis box has its underside at about 1.1 m,
    // so that ray must meet nothing but the ground. The third starts exactly 0.8 m up, the full
    // length of the ray, so a hit at the very end has to count.
    const Vec3 starts[] = {{0, 0.745f, 0}, {3.3f, 0.745f, 5.1f}, {17.7f, 0.8f, -2}, {123.4f, 0.5f, 301}};
    for (Vec3 at : starts) {
        SCOPED_TRACE(::testing::PrintToString(at.x));
        RaycastHit hit;
        ASSERT_TRUE(phys->raycast(at, Vec3(0, -1, 0), 0.8f, hit));
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
        std::vector<RaycastHit> all;
        // Exactly one hit: the ground is not reported twice and no other collider is in the way.
        ASSERT_EQ(phys->raycastAll(at, Vec3(0, -1, 0), 0.8f, all), 1u);
        EXPECT_NEAR(all[0].point.y, 0.0f, 1e-4f);
    }
    // Through the side face, along the box's own x (the box turned 30 degrees about y).
    Vec3 axis(std::cos(glm::radians(30.0f)), 0, -std::sin(glm::radians(30.0f)));
    RaycastHit side;
    // The start is 510 m from the centre and the face is at 500 m, half the width, which leaves 10
    // m to travel. The ray runs at half the thickness of the box, well clear of its top and bottom
    // edges.
    ASSERT_TRUE(phys->raycast(Vec3(0, -0.5f, 0) - 510.0f * axis, axis, 50, side));
    EXPECT_NEAR(side.distance, 10.0f, 1e-3f);
    EXPECT_NEAR(glm::dot(side.normal, -axis), 1.0f, 1e-5f);
}

TEST(LargeBox, TheTruckRidesAsHighOnAKilometreBoxAsOnASmallFloor) {
    float rest[2] = {};
    const float sizes[2] = {40.0f, 1000.0f};
    for (int i = 0; i < 2; ++i) {
        TestData d{{{"S", groundScene(sizes[i])}}};
        auto game = load(d);
        core::SceneObject* truck = game->world().find("Truck");
        // Three seconds let the truck drop and its springs settle before the height is recorded.
        game->run(3.0);
        float lo = 1e9f, hi = -1e9f;
        // A further second of frames records the lowest and highest position, so a truck that is
        // still bobbing cannot pass on one lucky sample.
        for (int f = 0; f < 60; ++f) {
            game->run(1.0 / 60.0);
            lo = std::min(lo, truck->transform().position().y);
            hi = std::max(hi, truck->transform().position().y);
        }
        // Either end of the range would serve, as the two are checked to lie within 1 mm of each
        // other.
        rest[i] = hi;
        std::cout << "[ measured ] on a " << sizes[i] << " m box: origin at " << lo << " .. " << hi << " m\n";
        EXPECT_LT(hi - lo, 1e-3f);
        // The springs carry the weight: g / (4 * stiffness) below the wheel bottoms.
        EXPECT_NEAR(hi, -9.81f / (4 * 45.0f), 2e-3f);
    }
    // Compares the floors directly. Each height may be up to 2 mm off the computed one, which
    // alone would let the two differ by 4 mm.
    EXPECT_NEAR(rest[1], rest[0], 1e-3f);
}

} // namespace
} // namespace rl::test
