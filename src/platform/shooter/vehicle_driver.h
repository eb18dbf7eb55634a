// shooter/vehicle_driver: the player's driving controls for the truck.
//
// `VehicleDriver` reads TouchInput every frame while it is active and
// enabled, and writes the inputs of the `Vehicle` on the object `vehicle`
// refers to (the arcade rules of a phone driving game):
//   - "Vertical" forward is throttle. Backward brakes while the truck rolls
//     forward faster than `reverseBelowKmh`, and backs it up once it has
//     (nearly) stopped; the other way round alike, so forward first brakes
//     a truck rolling backwards.
//   - "Horizontal" steers. The wheel is eased towards the axis at
//     `steerRate` and back towards straight at `steerReturnRate`, so a key
//     (which jumps from 0 to 1) turns it over a moment rather than at once.
//   - The "Jump" button (Space) or the "Handbrake" button pulls the handbrake.
//   - With no pedal and (nearly) stopped, `holdBrake` keeps the truck from
//     creeping down a slope.
// Deactivated or disabled (the player gets out: the driving set goes
// inactive), it lets go of the pedals and the wheel and pulls the
// handbrake, so the truck does not roll away.
//
// It belongs on an object of its own in the driving set, never on the truck:
// the truck stays active while the player is on foot, and a driver there
// would keep driving it (so a driver there is one logged error, and drives).
// A `vehicle` that is unset, gone or carries no Vehicle is one logged error;
// the driver then does nothing.
// The R (restart) and C (camera views) keys are the truck camera's.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace rl::physics {
class Vehicle;
}

namespace rl::shooter {

class VehicleDriver : public core::Behaviour {
public:
    core::Ref<core::SceneObject> vehicle; // the object carrying the Vehicle (scene data)
    // Steering ease, full lock per second: towards the axis, and back towards
    // straight (also through it, when the axis is on the other side). Not a
    // positive number: the wheel follows the axis at once.
    float steerRate = 3.0f;
    float steerReturnRate = 5.0f;
    // Below this speed (km/h, either way) the truck counts as stopped: the
    // backward pedal reverses and the forward pedal drives off rather than braking.
    float reverseBelowKmh = 1.0f;
    float holdBrake = 0.3f; // 0..1, brake with no pedal at a standstill

    // The steer written last, -1..1 (for the HUD and tests).
    float steer() const { return steer_; }

    // Registers the fields above.
    static void describe(core::ClassInfo<VehicleDriver>& c);

    void onActivate() override;   // starts with the wheel straight
    void onDeactivate() override; // pedals and wheel released, handbrake on
    void onTick() override;       // TouchInput into the Vehicle's inputs

private:
    // The Vehicle to drive, or null after one logged error.
    physics::Vehicle* target();

    float steer_ = 0.0f;
    bool reportedNoVehicle_ = false;
    bool reportedOnTruck_ = false;
};

} // namespace rl::shooter
