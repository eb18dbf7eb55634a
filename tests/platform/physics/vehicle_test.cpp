// The truck on flat ground: suspension, drive, brakes, steering, freezing and bad input.
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"
#include "support/test_game.h"
#include "support/truck_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace rl::test {
namespace {

using math::Quat;
using math::Vec3;
using physics::BoxCollider;
using physics::Rigidbody;
using physics::Vehicle;

// Drives a four-wheeled truck through a running game world and checks where it ends up, how its
// wheels move and what gets logged. Each test starts with a new game holding a floor; build() adds
// the truck, and settled() also runs two seconds so that measurements start from rest. Inputs are
// plain fields that stay set until overwritten, and running the game turns them into motion, so a
// test writes inputs, runs, then reads the result. Tests that loop over cases replace the whole
// game or destroy the truck between rounds, which makes pointers taken earlier invalid.
constexpr float kRadToDeg = 180.0f / 3.14159265f;

// The raw pointers refer to objects that live in the game's world. After game.reset() they dangle
// until SetUp() and build() have both run again.
struct Truck : ::testing::Test {
    // One scene with no objects, enough to give the engine a data root. It is declared before
    // `game`, so it is destroyed after it.
    TestData data{{{"S", R"({"objects": []})"}}};
    std::unique_ptr<TestGame> game;
    physics::PhysicsWorld* phys = nullptr;
    core::SceneObject* chassis = nullptr;
    Rigidbody* body = nullptr;
    Vehicle* car = nullptr;
    // 0 and 1 are the front wheels, 2 and 3 the rear ones, with 3 the rear right.
    core::SceneObject* wheels[4] = {};

    // Looping tests also call this by hand, so it must work more than once within one test.
    void SetUp() override {
        game = std::make_unique<TestGame>(data.root());
        ASSERT_TRUE(game->engine->ok());
        // This runs many times in one process, so the classes are registered only when the
        // registry does not know them yet.
        if (!core::registry().find("Vehicle")) physics::registerClasses(core::registry());
        phys = physics::physicsWorld();
        ASSERT_NE(phys, nullptr);
        auto* floor = world().createObject("Floor");
        // The box is 1 m thick and centred at -0.5, which puts its top face at y = 0. The expected
        // heights below are measured from there.
        floor->transform().setPosition(Vec3(0, -0.5f, 0));
        floor->addComponent<BoxCollider>()->size = Vec3(400, 1, 400);
    }
    core::World& world() { return game->world(); }

    // `missing` leaves that wheel reference unset.
    void build(int missing = -1) {
        // No frame runs here, so a test can still change fields before the vehicle sets itself up
        // on the first ticks.
        const TestTruck t = buildTruck(world(), missing);
        chassis = t.chassis;
        body = t.body;
        car = t.car;
        for (int i = 0; i < 4; ++i)
            wheels[i] = t.wheels[i];
    }
    // Built and settled on its wheels.
    void settled() {
        // The truck starts at y = 1.2 and comes to rest near 0.7, so it first has to drop about
        // half a metre and let the springs calm down.
        build();
        game->run(2.0);
        ASSERT_TRUE(car->attached());
    }
    Vec3 position() const { return chassis->transform().position(); }
    // Heading in degrees, positive turning from +z towards +x.
    float heading() const {
        // Takes the rotated forward axis and measures its angle in the ground plane: (0, 0, 1)
        // gives 0 and (1, 0, 0) gives 90. The result wraps at 180 degrees.
        Vec3 f = chassis->transform().rotation() * Vec3(0, 0, 1);
        return std::atan2(f.x, f.z) * kRadToDeg;
    }
    // The inputs remain set after the time is up. The handbrake is not touched, and zero seconds
    // serves to set inputs alone.
    void drive(float throttle, float steer, float brake, double seconds) {
        car->throttle = throttle;
        car->steer = steer;
        car->brake = brake;
        game->run(seconds);
    }
    // Matches any part of a line, so a test can look for a whole message or just the name of a
    // field.
    size_t errorsAbout(const std::string& what) const {
        auto e = game->log.errors();
        return static_cast<size_t>(
            std::count_if(e.begin(), e.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; }));
    }
};

TEST_F(Truck, SettlesOnItsSuspensionWithFourWheelsDownAndComesToRest) {
    build();
    game->run(3.0);
    ASSERT_TRUE(car->attached());
    EXPECT_EQ(car->groundedWheels, 4);
    EXPECT_LT(glm::length(body->velocity()), 0.05f);
    EXPECT_NEAR(car->speedKmh, 0.0f, 0.2f);
    // Wheel bottoms 0.3 + 0.5 m below the origin at rest length; each spring carries a
    // quarter of the weight, so it is compressed by g / (4 * stiffness).
    EXPECT_NEAR(position().y, 0.8f - 9.81f / (4 * 25.0f), 0.01f);
    // The height of the truck's own up axis is the cosine of its tilt, so 0.999 allows about 2.6
    // degrees.
    EXPECT_GT((chassis->transform().rotation() * Vec3(0, 1, 0)).y, 0.999f);
    EXPECT_NEAR(position().x, 0.0f, 0.01f);
    EXPECT_NEAR(position().z, 0.0f, 0.01f);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
}

TEST_F(Truck, FullThrottleDrivesForwardAndTheBrakesStopIt) {
    settled();
    float z0 = position().z;
    drive(1, 0, 0, 3.0);
    float speed = car->speedKmh;
    std::cout << "[ measured ] speed after 3 s of full throttle: " << speed << " km/h, " << position().z - z0 << " m\n";
    EXPECT_GT(speed, 20.0f);
    EXPECT_LT(speed, 80.0f);
    // The speed reading is in km/h and the body's velocity in m/s, hence the factor 3.6.
    EXPECT_NEAR(speed, glm::length(body->velocity()) * 3.6f, 0.5f);
    EXPECT_GT(position().z - z0, 10.0f);
    EXPECT_NEAR(position().x, 0.0f, 0.3f);
    EXPECT_NEAR(heading(), 0.0f, 1.0f);
    EXPECT_EQ(car->groundedWheels, 4);
    // All four wheels rolled forward by about distance / radius.
    float rolled = (position().z - z0) / 0.5f * kRadToDeg;
    // The spin angle adds up over full turns instead of wrapping: 10 m on a 0.5 m wheel is 20 rad,
    // about 1146 degrees. The 10 % margin leaves room for slip.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(car->wheelSpinDegrees(i), rolled, 0.1f * rolled) << "wheel " << i;

    float zBrake = position().z;
    drive(0, 0, 1, 4.0);
    float stop = position().z - zBrake;
    std::cout << "[ measured ] stopping distance from " << speed << " km/h at full brake: " << stop << " m\n";
    EXPECT_NEAR(car->speedKmh, 0.0f, 0.5f);
    EXPECT_LT(glm::length(body->velocity()), 0.2f);
    // Back to m/s for the stopping distance v * v / (2 * a). At 36 km/h, v is 10, and the two
    // limits below come to about 5.1 m and 25.5 m.
    float v = speed / 3.6f;
    // Between 1 g and 0.2 g of deceleration.
    EXPECT_GT(stop, v * v / (2 * 9.81f));
    EXPECT_LT(stop, v * v / (2 * 0.2f * 9.81f));
    // Released, it stays put on flat ground.
    float zStopped = position().z;
    drive(0, 0, 0, 1.0);
    EXPECT_NEAR(position().z, zStopped, 0.05f);
}

TEST_F(Truck, SteeringAndReverseMoveItTheRightWay) {
    struct Case {
        const char* name;
        float throttle, steer;
        int travel;   // sign of the motion along the start's +z
        int turn;     // sign of the heading change (+ clockwise seen from above)
        int speedKmh; // sign of the speed reading
    };
    const Case cases[] = {
        {"forward, right", 0.6f, 1, +1, +1, +1},
        {"forward, left", 0.6f, -1, +1, -1, +1},
        {"reverse, straight", -1, 0, -1, 0, -1},
        {"reverse, right", -0.6f, 1, -1, -1, -1}, // backing up with the wheels right swings the nose left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroys the old game first. Assigning a new one in SetUp() would otherwise build it
        // while the old one still exists, and physicsWorld() is looked up without naming a game.
        game.reset();
        SetUp();
        settled();
        Vec3 p0 = position();
        drive(c.throttle, c.steer, 0, 3.0);
        Vec3 moved = position() - p0;
        EXPECT_GT(glm::length(moved), 3.0f);
        // Multiplying by the expected sign lets one check serve both directions: -4 m in reverse
        // becomes +4 and passes.
        EXPECT_GT(moved.z * static_cast<float>(c.travel), 1.0f);
        if (c.turn == 0) {
            EXPECT_NEAR(heading(), 0.0f, 1.0f);
            EXPECT_NEAR(position().x, p0.x, 0.3f);
        } else {
            EXPECT_GT(heading() * static_cast<float>(c.turn), 10.0f);
            // Backing up with the wheels right has turn -1 and travel -1. The product is +1, so
            // the truck must end up towards +x although its nose swung left.
            EXPECT_GT(moved.x * static_cast<float>(c.turn * c.travel), 0.5f); // the side it turned to
        }
        EXPECT_GT(car->speedKmh * static_cast<float>(c.speedKmh), 5.0f);
        EXPECT_EQ(car->groundedWheels, 4);
    }
}

TEST_F(Truck, WheelModelsSpinAndTheFrontOnesShowTheSteerAngle) {
    settled();
    Quat restRear = wheels[2]->transform().localRotation();
    car->steer = 1;
    game->run(1.0); // 35 degrees at 120 degrees per second
    EXPECT_NEAR(car->wheelSteerDegrees(0), 35.0f, 0.01f);
    EXPECT_NEAR(car->wheelSteerDegrees(1), 35.0f, 0.01f);
    // Spin turns about the axle, so the axle's direction shows the steer alone.
    auto axleYaw = [](const core::SceneObject* w) {
        // A yaw of s degrees turns (1, 0, 0) into (cos s, 0, -sin s), so the sign of z is flipped
        // to get s back.
        Vec3 a = w->transform().localRotation() * Vec3(1, 0, 0);
        return std::atan2(-a.z, a.x) * kRadToDeg;
    };
    EXPECT_NEAR(axleYaw(wheels[0]), 35.0f, 0.1f);
    EXPECT_NEAR(axleYaw(wheels[1]), 35.0f, 0.1f);
    EXPECT_NEAR(axleYaw(wheels[2]), 0.0f, 0.1f);
    // Half left of a 35 degree limit is -17.5. Coming from +35 that is 52.5 degrees, about 0.44 s
    // at the steering speed, so one second is enough.
    car->steer = -0.5f;
    game->run(1.0);
    EXPECT_NEAR(car->wheelSteerDegrees(0), -17.5f, 0.01f);
    EXPECT_NEAR(axleYaw(wheels[1]), -17.5f, 0.1f);

    // Rolling forward, the front of each tyre goes down: the top of the model moves to +z.
    car->steer = 0;
    car->throttle = 0.3f;
    // A short run at low throttle keeps the spin under half a turn. Past 180 degrees the atan2
    // below would wrap and no longer match the running total.
    game->run(0.4);
    float spin = car->wheelSpinDegrees(2);
    ASSERT_GT(spin, 5.0f);
    ASSERT_LT(spin, 170.0f);
    // A rear wheel does not steer, so its rotation is spin alone: s degrees about the axle move
    // the top from (0, 1, 0) to (0, cos s, sin s).
    Vec3 top = wheels[2]->transform().localRotation() * Vec3(0, 1, 0);
    EXPECT_NEAR(std::atan2(top.z, top.y) * kRadToDeg, spin, 0.1f);
    EXPECT_NE(wheels[2]->transform().localRotation(), restRear);
}

TEST_F(Truck, FrozenHoldsItWhateverTheInputAndReleasingLetsItGo) {
    settled();
    drive(1, 0, 0, 1.5);
    ASSERT_GT(car->speedKmh, 5.0f);
    car->frozen = true;
    // Writing the field does nothing by itself; the vehicle acts on it in the next tick and makes
    // the body kinematic.
    game->frames(1);
    EXPECT_TRUE(body->isKinematic);
    Vec3 held = position();
    Quat heldRot = chassis->transform().rotation();
    float spin = car->wheelSpinDegrees(0);
    // Full throttle and steer while frozen. The exact comparisons below hold because the truck
    // must not move at all, not merely stay close.
    drive(1, 1, 0, 1.0);
    car->handbrake = true;
    game->run(1.0);
    EXPECT_EQ(position(), held);
    EXPECT_EQ(chassis->transform().rotation(), heldRot);
    EXPECT_EQ(car->speedKmh, 0.0f);
    EXPECT_EQ(car->wheelSpinDegrees(0), spin);
    EXPECT_EQ(car->groundedWheels, 4);

    // Released where it stands, from rest, and it drives again.
    car->handbrake = false;
    // Unlike writing the field, this call takes effect at once, as the next two checks run without
    // a frame. The throttle and steer from above are still set, but drive() replaces them before
    // the game runs again.
    car->setFrozen(false);
    EXPECT_FALSE(body->isKinematic);
    EXPECT_LT(glm::length(body->velocity()), 1e-3f);
    drive(1, 0, 0, 2.0);
    EXPECT_GT(car->speedKmh, 10.0f);
    EXPECT_GT(glm::length(position() - held), 5.0f);
}

// Whoever sets the chassis' kinematic flag freezes the truck (the on-foot/driving switch
// does); `frozen` and the flag never disagree for longer than a tick.
TEST_F(Truck, TheChassisKinematicFlagFreezesAndReleasesItAndFrozenFollows) {
    // The setter takes the fixture instead of holding a body or car, because both are rebuilt for
    // each pair of ways.
    struct Way {
        const char* name;
        std::function<void(Truck&, bool)> set;
    };
    const Way ways[] = {
        {"Rigidbody::setKinematic", [](Truck& t, bool on) { t.body->setKinematic(on); }},
        {"isKinematic written as a field", [](Truck& t, bool on) { t.body->isKinematic = on; }},
        {"frozen written as a field", [](Truck& t, bool on) { t.car->frozen = on; }},
        {"setFrozen", [](Truck& t, bool on) { t.car->setFrozen(on); }},
    };
    // Every way to freeze is paired with every way to release, 16 rounds, so that neither flag can
    // depend on being cleared by the one that set it.
    for (const Way& freeze : ways)
        for (const Way& release : ways) {
            SCOPED_TRACE(std::string("frozen by ") + freeze.name + ", released by " + release.name);
            game.reset();
            SetUp();
            settled();
            drive(1, 0, 0, 1.5);
            ASSERT_GT(car->speedKmh, 5.0f);
            freeze.set(*this, true);
            // One frame is enough for the flag that was not written to catch up with the one that
            // was.
            game->frames(1);
            EXPECT_TRUE(car->frozen);
            EXPECT_TRUE(body->isKinematic) << "the vehicle never takes the flag back";
            Vec3 held = position();
            drive(1, 1, 0, 1.0);
            EXPECT_EQ(position(), held);
            EXPECT_EQ(car->speedKmh, 0.0f);

            // Clears the throttle and steer left from the frozen second. Otherwise the truck would
            // drive off on release and the checks for no jump and no roll would fail.
            drive(0, 0, 0, 0.0);
            release.set(*this, false);
            game->frames(1);
            EXPECT_FALSE(car->frozen);
            EXPECT_FALSE(body->isKinematic);
            EXPECT_LT(glm::length(body->velocity()), 0.5f)
                << "from rest (only the springs settle), not the ~7 m/s it had";
            game->run(1.0);
            EXPECT_LT(glm::length(position() - held), 0.02f) << "no jump, no roll";
            drive(1, 0, 0, 2.0);
            EXPECT_GT(car->speedKmh, 10.0f);
            EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
        }
}

TEST_F(Truck, MovedWhileFrozenItIsReleasedWhereItWasPut) {
    settled();
    body->setKinematic(true);
    game->frames(1);
    // Code places the frozen truck (its last move would read as a fast kinematic velocity).
    Vec3 placed = position() + Vec3(0, 0, 3);
    chassis->transform().setPosition(placed);
    // A frame has to pass between placing and releasing, so that the 3 m step is seen while the
    // body is still kinematic.
    game->frames(1);
    EXPECT_EQ(position(), placed);
    body->setKinematic(false);
    game->run(1.0);
    // Had the step been kept as velocity, the truck would be metres away after a second.
    EXPECT_LT(glm::length(position() - placed), 0.02f);
    EXPECT_NEAR(car->speedKmh, 0.0f, 0.1f);
}

TEST_F(Truck, AKinematicChassisAtSetUpStartsFrozen) {
    build();
    // Set before the first frame, so the vehicle already finds a kinematic body when it sets
    // itself up and has to adopt that state.
    body->isKinematic = true;
    game->run(1.0);
    ASSERT_TRUE(car->attached());
    EXPECT_TRUE(car->frozen);
    EXPECT_TRUE(body->isKinematic);
    EXPECT_NEAR(position().y, 1.2f, 1e-4f) << "held where the scene put it";
    body->setKinematic(false);
    game->run(2.0);
    EXPECT_EQ(car->groundedWheels, 4);
    // Ends at the same height as a truck that was never frozen, 0.8 - 0.098, or about 0.702.
    EXPECT_NEAR(position().y, 0.8f - 9.81f / (4 * 25.0f), 0.01f);
}

TEST_F(Truck, ParkedOnItsBrakesOnASlopeItStaysAndLettingGoRollsIt) {
    // 10 degrees down towards +z.
    world().find("Floor")->transform().setRotation(glm::angleAxis(10.0f / kRadToDeg, Vec3(1, 0, 0)));
    struct Case {
        const char* name;
        std::function<void(Vehicle&, bool)> hold;
    };
    const Case cases[] = {
        {"brake", [](Vehicle& v, bool on) { v.brake = on ? 1.0f : 0.0f; }},
        {"handbrake", [](Vehicle& v, bool on) { v.handbrake = on; }},
        {"a light brake", [](Vehicle& v, bool on) { v.brake = on ? 0.3f : 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same world serves all cases, since a new game would bring back a level floor.
        build();
        // Held from before the first frame, so the truck lands on the slope with its brakes
        // already on.
        c.hold(*car, true);
        game->run(4.0);
        ASSERT_EQ(car->groundedWheels, 4);
        const Vec3 parked = position();
        game->run(5.0);
        EXPECT_LT(glm::length(position() - parked), 0.02f) << "no creep";
        c.hold(*car, false);
        game->run(2.0);
        // Free rolling on 10 degrees gains about 1.7 m/s each second, some 3.4 m in two seconds,
        // so 1 m leaves room for losses.
        EXPECT_GT(position().z - parked.z, 1.0f) << "let go, it rolls down";
        world().destroy(*chassis);
        // Lets the destroyed truck leave the world before the next one is built in the same place.
        game->frames(1);
    }
}

TEST_F(Truck, NonFiniteInputIsRefusedWithOneError) {
    settled();
    Vec3 p0 = position();
    // Both inputs are bad at once, yet just one error is expected, and it names the throttle.
    car->throttle = NAN;
    car->steer = INFINITY;
    game->run(2.0);
    EXPECT_EQ(errorsAbout("Vehicle on 'Truck': throttle is not a finite number"), 1u);
    EXPECT_EQ(game->log.errors().size(), 1u);
    EXPECT_TRUE(std::isfinite(position().x) && std::isfinite(position().y) && std::isfinite(position().z));
    EXPECT_LT(glm::length(position() - p0), 0.05f);
    // Infinite steer counts as no steer; it is not clamped to full lock.
    EXPECT_NEAR(car->wheelSteerDegrees(0), 0.0f, 1e-4f);
    // Good input drives it again.
    drive(1, 0, 0, 1.0);
    EXPECT_GT(car->speedKmh, 5.0f);
    // Going back to good input adds no message, so the count is still the one from before.
    EXPECT_EQ(game->log.errors().size(), 1u);
}

TEST_F(Truck, BadTuningIsReportedOnceAndReplacedSoItStillDrives) {
    struct Case {
        const char* field;
        // A pointer to member, so one loop can write and read back a different field in each case.
        float Vehicle::*member;
        float value;
        float used; // what the field reads after set-up
    };
    // Values that are not finite are replaced by a workable one, such as 0.5 for the radius.
    // Finite ones outside the range move to its nearest end: -1 becomes 0, 200 becomes 80 and 0
    // becomes 0.01.
    const Case cases[] = {
        {"wheelRadius", &Vehicle::wheelRadius, NAN, 0.5f},
        {"suspensionStiffness", &Vehicle::suspensionStiffness, -INFINITY, 25},
        {"dampingCompression", &Vehicle::dampingCompression, -1, 0},
        {"maxEngineForce", &Vehicle::maxEngineForce, INFINITY, 8000},
        {"maxSteerAngle", &Vehicle::maxSteerAngle, 200, 80},
        {"steerSpeed", &Vehicle::steerSpeed, 0, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        game.reset();
        SetUp();
        build();
        // Written between build() and the first frame, because the fields are checked when the
        // vehicle sets itself up.
        car->*c.member = c.value;
        game->run(2.0);
        ASSERT_TRUE(car->attached());
        EXPECT_EQ(errorsAbout(std::string("Vehicle on 'Truck': ") + c.field + " must be a number in"), 1u);
        EXPECT_EQ(game->log.errors().size(), 1u);
        EXPECT_FLOAT_EQ(car->*c.member, c.used);
        EXPECT_EQ(car->groundedWheels, 4);
        float z = position().z;
        drive(1, 0, 0, 1.0);
        EXPECT_GT(position().z - z, 1.0f);
        EXPECT_TRUE(std::isfinite(position().y));
        EXPECT_EQ(game->log.errors().size(), 1u);
    }
}

TEST_F(Truck, AMissingWheelOrChassisLogsOneErrorAndTheVehicleDoesNothing) {
    build(3);
    game->run(2.0);
    EXPECT_EQ(errorsAbout("Vehicle on 'Truck'"), 1u);
    // The same single message matches both searches: it names the truck and the reference that is
    // unset.
    EXPECT_EQ(errorsAbout("wheelRearRight"), 1u);
    EXPECT_FALSE(car->attached());
    car->throttle = 1;
    game->run(1.0);
    EXPECT_EQ(car->groundedWheels, 0);
    EXPECT_EQ(car->speedKmh, 0.0f);
    // A plain body: it dropped onto its hull (bottom 0.2 m below its origin) and stays.
    EXPECT_NEAR(position().y, 0.2f, 0.05f);
    EXPECT_NEAR(position().z, 0.0f, 0.05f);
    EXPECT_EQ(game->log.errors().size(), 1u);

    auto* bare = world().createObject("Bare");
    // This object has no body at all, which is reported in other words than an unset wheel.
    bare->addComponent<Vehicle>();
    game->run(0.5);
    EXPECT_EQ(errorsAbout("Vehicle on 'Bare': needs an active Rigidbody"), 1u);
}

TEST_F(Truck, TheChassisGoingAndComingBackNeverLeavesTheCarBehind) {
    settled();
    drive(1, 0, 0, 1.0);
    // The body leaves the simulation under the car: reported once, nothing else happens.
    body->setEnabled(false);
    game->run(1.0);
    EXPECT_FALSE(car->attached());
    EXPECT_EQ(errorsAbout("Vehicle on 'Truck': needs an active Rigidbody"), 1u);
    body->setEnabled(true);
    // The truck switched off and on again picks its chassis up afresh.
    chassis->setActive(false);
    // The truck has to be seen as inactive for some frames before it returns; set-up then starts
    // again and finds the body enabled.
    game->frames(2);
    chassis->setActive(true);
    game->run(1.0);
    ASSERT_TRUE(car->attached());
    float z = position().z;
    drive(1, 0, 0, 1.0);
    EXPECT_GT(position().z - z, 2.0f);
    EXPECT_EQ(game->log.errors().size(), 1u);
    // Destroyed while driving.
    world().destroy(*chassis);
    // The chassis, body and car pointers are dead from here on, so the log is all that can still
    // be checked.
    game->run(0.5);
    EXPECT_EQ(game->log.errors().size(), 1u);
}

TEST_F(Truck, SceneDataBuildsATruckThatDrives) {
    // The vehicle is listed before its body: set-up waits for the body to join.
    TestData d{{{"S", R"({"objects": [
        {"name": "Ground", "transform": {"position": [0, -0.5, 0]}, "components": [
            {"type": "BoxCollider", "size": [100, 1, 100]}]},
        {"name": "Truck", "transform": {"position": [0, 1.2, 0], "rotation": [0, 90, 0]}, "components": [
            {"type": "Vehicle", "wheelFrontLeft": "Truck/FL", "wheelFrontRight": "Truck/FR",
             "wheelRearLeft": "Truck/RL", "wheelRearRight": "Truck/RR", "maxSteerAngle": 20, "throttle": 1},
            {"type": "Rigidbody", "mass": 1800},
            {"type": "BoxCollider", "size": [2.2, 1, 5], "center": [0, 0.3, 0]}],
         "children": [
            {"name": "FL", "transform": {"position": [-1, -0.3, 1.6]}},
            {"name": "FR", "transform": {"position": [1, -0.3, 1.6]}},
            {"name": "RL", "transform": {"position": [-1, -0.3, -1.6]}},
            {"name": "RR", "transform": {"position": [1, -0.3, -1.6]}}]}
    ]})"}}};
    game.reset();
    game = std::make_unique<TestGame>(d.root());
    ASSERT_TRUE(game->engine->scenes().loadNow("S")) << ::testing::PrintToString(game->log.errors());
    // build() is not used here, so the objects are looked up by name, and `body` and `wheels` stay
    // null.
    chassis = world().find("Truck");
    ASSERT_NE(chassis, nullptr);
    car = chassis->getComponent<Vehicle>();
    EXPECT_FLOAT_EQ(car->maxSteerAngle, 20.0f);
    // No input is written: the throttle of 1 comes from the scene data, which shows that inputs
    // load like any other field.
    game->run(2.0);
    EXPECT_TRUE(car->attached());
    EXPECT_EQ(car->groundedWheels, 4);
    // Turned 90 degrees to the right at load: its forward is the world's +x.
    EXPECT_GT(chassis->transform().position().x, 5.0f);
    EXPECT_NEAR(chassis->transform().position().z, 0.0f, 0.3f);
    EXPECT_GT(car->speedKmh, 10.0f);
    EXPECT_TRUE(game->log.errors().empty()) << game->log.errors().front();
}

TEST_F(Truck, WheelRaysSeeWhatTheChassisCollidesWithOnly) {
    // A trigger below the wheels and the chassis' own hull never hold it up.
    auto* zone = world().createObject("Zone");
    // The zone fills y = 0 to 0.6. A wheel ray that stopped on it would hold the truck about 0.6 m
    // too high.
    zone->transform().setPosition(Vec3(0, 0.3f, 0));
    auto* t = zone->addComponent<BoxCollider>();
    t->size = Vec3(10, 0.6f, 10);
    t->isTrigger = true;
    settled();
    EXPECT_NEAR(position().y, 0.8f - 9.81f / (4 * 25.0f), 0.01f);
    EXPECT_EQ(car->groundedWheels, 4);

    // Once its layer stops colliding with the ground's, wheels and hull fall through alike.
    chassis->layer = 8;
    // The floor stays on layer 0, so this one pair decides both whether the wheel rays see it and
    // whether the hull rests on it.
    phys->setLayerCollision(8, 0, false);
    game->run(1.0);
    EXPECT_EQ(car->groundedWheels, 0);
    // A free fall of one second is about 4.9 m, which from 0.7 ends well below -1.
    EXPECT_LT(position().y, -1.0f);
}

} // namespace
} // namespace rl::test
