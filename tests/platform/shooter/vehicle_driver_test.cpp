// The driving controls: TouchInput's axes and buttons into the truck, on flat ground and a slope.
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "platform/shooter/vehicle_driver.h"
#include "support/test_game.h"
#include "support/truck_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace rl::test {
namespace {

using input::TouchInput;
using math::Vec3;
using physics::BoxCollider;
using physics::Rigidbody;
using physics::Vehicle;
using shooter::VehicleDriver;

constexpr float kRadToDeg = 180.0f / 3.14159265f;

struct Driving : ::testing::Test {
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    core::SceneObject* ground = nullptr;
    core::SceneObject* truck = nullptr;
    Rigidbody* body = nullptr;
    Vehicle* car = nullptr;
    core::SceneObject* set = nullptr; // the driving set's object, carrying the driver
    VehicleDriver* driver = nullptr;

    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        ground = world().createObject("Ground");
        ground->transform().setPosition(Vec3(0, -0.5f, 0));
        ground->addComponent<BoxCollider>()->size = Vec3(600, 1, 600);
    }
    core::World& world() { return game->world(); }

    // The truck of the vehicle tests, then its driver on an object of its own.
    void build() {
        const TestTruck t = buildTruck(world());
        truck = t.chassis;
        body = t.body;
        car = t.car;
        set = world().createObject("DrivingSet");
        driver = set->addComponent<VehicleDriver>();
        driver->vehicle = core::Ref<core::SceneObject>(truck);
    }
    void settled() {
        build();
        game->run(2.0);
        ASSERT_TRUE(car->attached());
    }
    Vec3 position() const { return truck->transform().position(); }
    float heading() const {
        Vec3 f = truck->transform().rotation() * Vec3(0, 0, 1);
        return std::atan2(f.x, f.z) * kRadToDeg;
    }
    void pedal(float v, double seconds) {
        TouchInput::setAxis("Vertical", v);
        game->run(seconds);
    }
};

TEST_F(Driving, ForwardDrivesAndBackwardBrakesBeforeItReversesEitherWay) {
    settled();
    const float z0 = position().z;
    pedal(1, 3.0);
    EXPECT_GT(car->speedKmh, 20.0f);
    EXPECT_GT(position().z - z0, 10.0f);
    EXPECT_EQ(car->brake, 0.0f);

    // Each way: the opposite pedal brakes while it rolls, then drives the other way.
    for (float dir : {-1.0f, 1.0f}) {
        SCOPED_TRACE(dir < 0 ? "backward while rolling forward" : "forward while rolling backward");
        TouchInput::setAxis("Vertical", dir);
        bool braked = false, reversed = false;
        for (int frame = 0; frame < 60 * 10 && !(reversed && car->speedKmh * dir > 5); ++frame) {
            game->frames(1);
            const bool rollingAgainst = car->speedKmh * dir < -driver->reverseBelowKmh;
            if (rollingAgainst) {
                EXPECT_FLOAT_EQ(car->brake, 1.0f) << car->speedKmh;
                EXPECT_EQ(car->throttle, 0.0f);
                EXPECT_FALSE(reversed) << "braking again after reversing had begun";
                braked = true;
            } else if (car->throttle == dir) {
                EXPECT_EQ(car->brake, 0.0f);
                reversed = true;
            }
        }
        EXPECT_TRUE(braked);
        EXPECT_TRUE(reversed);
        EXPECT_GT(car->speedKmh * dir, 5.0f) << "it drives the other way";
    }
}

TEST_F(Driving, SteeringEasesAndTurnsTheHeadingTheRightWay) {
    struct Case {
        const char* name;
        float pedal, steer;
        int turn; // sign of the heading change, + clockwise seen from above
    };
    const Case cases[] = {
        {"forward, right", 0.6f, 1, +1},
        {"forward, left", 0.6f, -1, -1},
        {"backing up, right swings the nose left", -0.6f, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.reset();
        SetUp();
        settled();
        TouchInput::setAxis("Horizontal", c.steer);
        TouchInput::setAxis("Vertical", c.pedal);
        game->frames(2);
        EXPECT_NEAR(car->steer, c.steer * 2 * driver->steerRate / 60.0f, 1e-4f) << "a key eases the wheel over";
        game->run(3.0);
        EXPECT_FLOAT_EQ(car->steer, c.steer);
        EXPECT_GT(heading() * static_cast<float>(c.turn), 10.0f);
        // Let go: back to straight, faster than it went over.
        TouchInput::setAxis("Horizontal", 0);
        game->frames(6);
        EXPECT_NEAR(std::abs(car->steer), 1 - 6 * driver->steerReturnRate / 60.0f, 1e-4f);
        game->run(0.5);
        EXPECT_EQ(car->steer, 0.0f);
    }
}

TEST_F(Driving, JumpOrHandbrakeHoldsTheHandbrake) {
    settled();
    for (const char* button : {"Jump", "Handbrake"}) {
        SCOPED_TRACE(button);
        TouchInput::setButton(button, true);
        game->frames(1);
        EXPECT_TRUE(car->handbrake);
        TouchInput::setButton(button, false);
        game->frames(1);
        EXPECT_FALSE(car->handbrake);
    }
}

// What the on-foot/driving switch does: the driving set goes inactive and the chassis
// kinematic, later the other way round.
TEST_F(Driving, GettingOutStopsTheTruckAndGettingBackInDrivesOn) {
    settled();
    pedal(1, 2.0);
    ASSERT_GT(car->speedKmh, 15.0f);
    TouchInput::setAxis("Horizontal", 1);
    game->frames(10);

    // Only the driver goes: the truck coasts on the handbrake to a stop, whatever is held.
    set->setActive(false);
    EXPECT_EQ(car->throttle, 0.0f);
    EXPECT_EQ(car->steer, 0.0f);
    EXPECT_EQ(car->brake, 0.0f);
    EXPECT_TRUE(car->handbrake);
    game->run(5.0);
    EXPECT_NEAR(car->speedKmh, 0.0f, 0.5f);
    const Vec3 stopped = position();
    game->run(2.0);
    EXPECT_LT(glm::length(position() - stopped), 0.05f) << "it does not roll away";

    // In again with nothing held: it stands; the pedal drives it on.
    TouchInput::setAxis("Horizontal", 0);
    TouchInput::setAxis("Vertical", 0);
    set->setActive(true);
    game->run(1.0);
    EXPECT_FALSE(car->handbrake);
    EXPECT_LT(glm::length(position() - stopped), 0.05f);
    pedal(1, 2.0);
    EXPECT_GT(car->speedKmh, 10.0f);

    // The switch's way out freezes it where it stands, and back in it drives from there.
    set->setActive(false);
    body->setKinematic(true);
    game->frames(1);
    const Vec3 frozen = position();
    game->run(1.0);
    EXPECT_EQ(position(), frozen);
    set->setActive(true);
    body->setKinematic(false);
    game->run(2.0);
    EXPECT_GT(car->speedKmh, 10.0f) << "the pedal still held drives it";
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
}

TEST_F(Driving, WithNoPedalAtAStandstillItHoldsOnASlope) {
    // 10 degrees down towards +z.
    ground->transform().setRotation(glm::angleAxis(10.0f / kRadToDeg, Vec3(1, 0, 0)));
    for (float hold : {0.3f, 0.0f}) {
        SCOPED_TRACE(hold);
        build();
        driver->holdBrake = hold;
        // Parked on the handbrake, then let go with no pedal.
        TouchInput::setButton("Handbrake", true);
        game->run(4.0);
        ASSERT_EQ(car->groundedWheels, 4);
        ASSERT_NEAR(car->speedKmh, 0.0f, 0.5f);
        TouchInput::setButton("Handbrake", false);
        const float z = position().z;
        game->run(3.0);
        std::cout << "[ measured ] 3 s on a 10 degree slope, brake " << hold << ": " << position().z - z << " m\n";
        // Awake, the truck creeps on its brakes (they act after each step has moved it) until it sleeps.
        if (hold > 0)
            EXPECT_LT(std::abs(position().z - z), 0.15f);
        else
            EXPECT_GT(position().z - z, 3.0f) << "without it the truck rolls down";
        world().destroy(*truck);
        world().destroy(*set);
        game->frames(1);
    }
}

TEST_F(Driving, AMissingVehicleOrADriverOnTheTruckIsOneLoggedError) {
    struct Case {
        const char* name;
        std::function<void(Driving&)> spoil;
        const char* error;
        bool drives = false; // still drives the truck
    };
    const Case cases[] = {
        {"on the truck itself",
         [](Driving& t) {
             t.world().destroy(*t.set);
             t.set = t.world().createObject("Cab", t.truck);
             t.driver = t.set->addComponent<VehicleDriver>();
             t.driver->vehicle = core::Ref<core::SceneObject>(t.truck);
         },
         "VehicleDriver on 'Truck/Cab': sits on the vehicle it drives", true},
        {"unset", [](Driving& t) { t.driver->vehicle = nullptr; },
         "VehicleDriver on 'DrivingSet': field 'vehicle' refers to nothing"},
        {"no Vehicle on it", [](Driving& t) { t.driver->vehicle = core::Ref<core::SceneObject>(t.ground); },
         "VehicleDriver on 'DrivingSet': 'Ground' carries no Vehicle"},
        {"destroyed while driving", [](Driving& t) { t.world().destroy(*t.truck); },
         "VehicleDriver on 'DrivingSet': field 'vehicle' refers to nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.reset();
        SetUp();
        settled();
        TouchInput::setAxis("Vertical", 1);
        game->frames(5);
        c.spoil(*this);
        game->run(1.0);
        set->setActive(false);
        set->setActive(true);
        game->run(0.5);
        const std::vector<std::string> errors = game->log.errors();
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        if (c.drives) {
            EXPECT_GT(car->speedKmh, 10.0f);
        }
    }
}

} // namespace
} // namespace rl::test
