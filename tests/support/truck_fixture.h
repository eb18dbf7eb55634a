// Test support: the vehicle tests' truck, built in code: an 1800 kg chassis
// with a 2.2 x 1 x 5 m hull, wheels 1 m either side of the centre line and
// axles 1.6 m fore and aft.
#pragma once

#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/physics/vehicle.h"

namespace rl::test {

struct TestTruck {
    core::SceneObject* chassis = nullptr;
    physics::Rigidbody* body = nullptr;
    physics::Vehicle* car = nullptr;
    core::SceneObject* wheels[4] = {}; // FL, FR, RL, RR
};

// The truck 1.2 m up at the origin; `missing` leaves that wheel's reference unset.
inline TestTruck buildTruck(core::World& world, int missing = -1) {
    TestTruck t;
    t.chassis = world.createObject("Truck");
    t.chassis->transform().setPosition(math::Vec3(0, 1.2f, 0));
    t.body = t.chassis->addComponent<physics::Rigidbody>();
    t.body->mass = 1800;
    auto* hull = t.chassis->addComponent<physics::BoxCollider>();
    hull->size = math::Vec3(2.2f, 1.0f, 5.0f);
    hull->center = math::Vec3(0, 0.3f, 0);
    const char* names[4] = {"FL", "FR", "RL", "RR"};
    const math::Vec3 at[4] = {{-1, -0.3f, 1.6f}, {1, -0.3f, 1.6f}, {-1, -0.3f, -1.6f}, {1, -0.3f, -1.6f}};
    for (int i = 0; i < 4; ++i) {
        t.wheels[i] = world.createObject(names[i], t.chassis);
        t.wheels[i]->transform().setLocalPosition(at[i]);
    }
    t.car = t.chassis->addComponent<physics::Vehicle>();
    core::Ref<core::SceneObject>* refs[4] = {&t.car->wheelFrontLeft, &t.car->wheelFrontRight, &t.car->wheelRearLeft,
                                             &t.car->wheelRearRight};
    for (int i = 0; i < 4; ++i)
        if (i != missing) *refs[i] = core::Ref<core::SceneObject>(t.wheels[i]);
    return t;
}

} // namespace rl::test
