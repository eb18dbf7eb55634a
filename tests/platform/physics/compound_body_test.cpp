// Bodies made of several colliders, built from scene data: every collider
// listed is one more shape of the body, and the body still moves as F/m.
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <iostream>

namespace rl::test {
namespace {

using math::Vec3;
using physics::BoxCollider;
using physics::RaycastHit;
using physics::Rigidbody;
using physics::Vehicle;

// Starts a game on the given test data and loads scene "S" into it. The class registry is shared
// by the whole process, so the physics classes are registered only when Vehicle is absent from it;
// that has to happen before loadNow, because the scene names its components by type string. A
// failed load is recorded but does not stop the test, so the callers still check that the objects
// they look up exist.
std::unique_ptr<TestGame> load(const TestData& d) {
    auto game = std::make_unique<TestGame>(d.root());
    if (!core::registry().find("Vehicle")) physics::registerClasses(core::registry());
    EXPECT_TRUE(game->engine->scenes().loadNow("S")) << ::testing::PrintToString(game->log.errors());
    return game;
}

// Keeps the order of components(), which the tests below compare index by index with the order of
// the boxes in the scene data. Only the object's own components are looked at, so a box on a child
// is not counted. The pointers are borrowed from the object and go stale when the game is
// destroyed.
std::vector<BoxCollider*> boxesOf(const core::SceneObject& o) {
    std::vector<BoxCollider*> out;
    for (auto& c : o.components())
        if (auto* b = dynamic_cast<BoxCollider*>(c.get())) out.push_back(b);
    return out;
}

// The Truck prefab's chassis, with its cab box on the chassis object itself or on a child.
std::string truckScene(bool cabOnBody) {
    // The same text serves both layouts. The child "Cab" is given no transform, so the centre
    // offset means the same place relative to the truck either way and the two trucks differ only
    // in who owns the box.
    std::string cab = R"({"type": "BoxCollider", "size": [2.1, 0.75, 1.7], "center": [0, 2.17, 1.05]})";
    // The cab text brings its own comma in both layouts: after it when it stands before the
    // Vehicle component, before the child object when it follows the last wheel. Without that the
    // joined JSON would not parse.
    return std::string(R"({"objects": [
        {"name": "Ground", "transform": {"position": [0, -0.5, 0]}, "components": [
            {"type": "BoxCollider", "size": [400, 1, 400]}]},
        {"name": "Truck", "transform": {"position": [0, 0.3, 0]}, "components": [
            {"type": "Rigidbody", "mass": 3500, "drag": 0.03, "angularDrag": 0.6},
            {"type": "BoxCollider", "size": [2.3, 1.0, 6.3], "center": [0, 1.3, -0.1]},)") +
           (cabOnBody ? cab + "," : "") + R"(
            {"type": "Vehicle", "wheelFrontLeft": "./FL", "wheelFrontRight": "./FR",
             "wheelRearLeft": "./RL", "wheelRearRight": "./RR",
             "wheelRadius": 0.5, "suspensionRestLength": 0.3, "suspensionStiffness": 45,
             "dampingCompression": 3.0, "dampingRelaxation": 4.5, "frictionSlip": 2.0, "rollInfluence": 0.1,
             "maxEngineForce": 15000, "maxBrakeForce": 7000}],
         "children": [
            {"name": "FL", "transform": {"position": [-1.0, 0.5, 1.9]}},
            {"name": "FR", "transform": {"position": [1.0, 0.5, 1.9]}},
            {"name": "RL", "transform": {"position": [-1.03, 0.5, -1.6]}},
            {"name": "RR", "transform": {"position": [1.03, 0.5, -1.6]}})" +
           (cabOnBody ? std::string() : R"(, {"name": "Cab", "components": [)" + cab + "]}") + "]}]}";
}

TEST(CompoundBody, ATruckWithBothBoxesOnItsChassisAcceleratesAsOneWithTheCabOnAChild) {
    // Indexed by onBody: [0] is the cab on a child, [1] the cab on the chassis.
    float accel[2] = {};
    for (bool onBody : {false, true}) {
        SCOPED_TRACE(onBody ? "cab box on the chassis" : "cab box on a child");
        TestData d{{{"S", truckScene(onBody)}}};
        auto game = load(d);
        core::SceneObject* truck = game->world().find("Truck");
        ASSERT_NE(truck, nullptr);
        // Confirms that the scene really has the layout under test; the cab box on the child does
        // not show up among the truck's own components.
        EXPECT_EQ(boxesOf(*truck).size(), onBody ? 2u : 1u);
        auto* car = truck->getComponent<Vehicle>();
        auto* rb = truck->getComponent<Rigidbody>();
        // The truck starts 0.3 m up and needs time to drop and settle on its springs. Throttle
        // before all four wheels are down would measure the landing as well.
        game->run(2.0);
        ASSERT_EQ(car->groundedWheels, 4);
        car->throttle = 1;
        // The first half second after the throttle opens is left out of the measurement. The speed
        // gained over the following 1.0 s is then the mean acceleration in m/s2, with no division
        // needed.
        game->run(0.5);
        float v0 = rb->velocity().z;
        game->run(1.0);
        accel[onBody] = rb->velocity().z - v0;
        std::cout << "[ measured ] " << (onBody ? "on the chassis" : "on a child") << ": " << accel[onBody]
                  << " m/s2 against F/m " << 15000.0f / 3500.0f << "\n";
        // Drag and rolling take a little; the engine force reaches the ground through all four wheels.
        EXPECT_GT(accel[onBody], 0.9f * 15000.0f / 3500.0f);
        // The accepted window is about 3.86 to 4.29 m/s2. If the second box doubled the mass, for
        // example, the result would be near 2.14.
        EXPECT_LT(accel[onBody], 15000.0f / 3500.0f);
        // front() is evaluated only when the expectation fails, that is when the list has an
        // entry, so it is not called on an empty list.
        EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
    }
    // The two layouts must agree with each other more tightly than with the theory: 2 percent is
    // roughly 0.08 m/s2 here.
    EXPECT_NEAR(accel[1], accel[0], 0.02f * accel[0]);
}

TEST(CompoundBody, EveryBoxListedOnABodyIsItsOwnShapeAndTheBodyMovesAsForceOverMass) {
    // Three boxes side by side on one object, a known force along x, no gravity.
    TestData d{{{"S", R"({"objects": [{"name": "B", "components": [
        {"type": "Rigidbody", "mass": 20, "useGravity": false},
        {"type": "BoxCollider", "size": [1, 1, 1], "center": [-3, 0, 0]},
        {"type": "BoxCollider", "size": [2, 2, 2], "center": [0, 0, 0]},
        {"type": "BoxCollider", "size": [1, 4, 1], "center": [3, 0, 0]}]}]})"}}};
    auto game = load(d);
    core::SceneObject* o = game->world().find("B");
    ASSERT_NE(o, nullptr);
    std::vector<BoxCollider*> boxes = boxesOf(*o);
    ASSERT_EQ(boxes.size(), 3u);
    // Half of each box's height, 1, 2 and 4 m, as all three are centred at y = 0 on a body at the
    // origin.
    const float tops[3] = {0.5f, 1.0f, 2.0f};
    auto* phys = physics::physicsWorld();
    // One step brings the shapes into the simulation before the rays are cast. With gravity off
    // the body stays where it is meanwhile.
    game->run(1.0 / 60.0);
    for (int i = 0; i < 3; ++i) {
        RaycastHit hit;
        // The rays come down at x = -3, 0 and 3, through the middle of each box. The differing
        // heights then tell the shapes apart.
        ASSERT_TRUE(phys->raycast(Vec3(-3.0f + 3.0f * i, 10, 0), Vec3(0, -1, 0), 20, hit)) << "box " << i;
        // Each shape has to lead back to its own component, not just to the body or to the first
        // box on it.
        EXPECT_EQ(hit.collider, boxes[i]) << "box " << i;
        EXPECT_NEAR(hit.point.y, tops[i], 0.01f) << "box " << i;
    }
    auto* rb = o->getComponent<Rigidbody>();
    for (int i = 0; i < 60; ++i) {
        // The push is given again before every step: 60 steps of 40 / 20 / 60 m/s add up to the 2
        // m/s expected below.
        rb->addForce(Vec3(40, 0, 0));
        game->run(1.0 / 60.0);
    }
    // 40 N on 20 kg for a second.
    EXPECT_NEAR(rb->velocity().x, 2.0f, 0.01f);
    // All three boxes are centred on the x axis, so a push along x has no lever arm about the body
    // and should cause no sideways motion.
    EXPECT_NEAR(rb->velocity().y, 0.0f, 1e-4f);
    EXPECT_NEAR(rb->velocity().z, 0.0f, 1e-4f);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
}

TEST(CompoundBody, AnInstanceLaysItsBoxesOverThePrefabsInOrderAndAddsTheRest) {
    // The prefab has two boxes; each case's instance lists boxes of its own.
    const std::string prefab = R"({"name": "Crate", "components": [
        {"type": "Rigidbody", "mass": 5},
        {"type": "BoxCollider", "size": [1, 1, 1]},
        {"type": "BoxCollider", "size": [2, 2, 2], "center": [0, 3, 0]}]})";
    // boxes is JSON text pasted into the instance's component list. sizes and centres are the
    // expected result after merging, equal in length and in component order. In the case "both",
    // the first box gives only a centre and keeps the prefab's size 1, while the second gives only
    // a size and keeps the prefab's centre (0, 3, 0).
    struct Case {
        const char* name;
        const char* boxes;
        std::vector<Vec3> sizes, centres;
    } cases[] = {
        {"none", "", {Vec3(1), Vec3(2)}, {Vec3(0), Vec3(0, 3, 0)}},
        {"the first",
         R"({"type": "BoxCollider", "size": [4, 4, 4]})",
         {Vec3(4), Vec3(2)},
         {Vec3(0), Vec3(0, 3, 0)}},
        {"both",
         R"({"type": "BoxCollider", "center": [1, 0, 0]}, {"type": "BoxCollider", "size": [5, 5, 5]})",
         {Vec3(1), Vec3(5)},
         {Vec3(1, 0, 0), Vec3(0, 3, 0)}},
        {"both and one more",
         R"({"type": "BoxCollider"}, {"type": "BoxCollider"}, {"type": "BoxCollider", "size": [7, 7, 7]})",
         {Vec3(1), Vec3(2), Vec3(7)},
         {Vec3(0), Vec3(0, 3, 0), Vec3(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the empty text of the case "none" this yields an empty component list, and the
        // prefab's two boxes must come through unchanged.
        TestData d{{{"S", std::string(R"({"objects": [{"prefab": "Crate", "name": "C", "components": [)") +
                              c.boxes + "]}]}"}},
                   {{"Crate", prefab}}};
        auto game = load(d);
        core::SceneObject* o = game->world().find("C");
        ASSERT_NE(o, nullptr);
        std::vector<BoxCollider*> boxes = boxesOf(*o);
        // This stops the test on a mismatch, since the loop below uses the same index for the
        // boxes and for the expected values.
        ASSERT_EQ(boxes.size(), c.sizes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i]->size, c.sizes[i]) << "box " << i;
            EXPECT_EQ(boxes[i]->center, c.centres[i]) << "box " << i;
        }
    }
}

} // namespace
} // namespace rl::test
