// physics/vehicle: a wheeled vehicle (the truck) over Bullet's raycast vehicle.
//
// A `Vehicle` turns the Rigidbody on its object (the chassis) into a car:
// each of four wheels is a ray cast down from its attach point, held up by a
// spring and damper, with tyre grip along and across the wheel. It acts
// inside every fixed physics step (PhysicsWorld::fixedStep), so it runs as
// the bodies do: not at time scale 0, and in as many steps as the frame has.
//
// Set-up, done when it first wakes (onBegin) and again on each activation:
//   - The chassis is the Rigidbody on the same object; it must be active.
//   - The four wheel objects give the wheels' places: each wheel object's
//     position, taken in the chassis' frame, is the wheel's centre with the
//     suspension at its rest length; the attach point lies
//     `suspensionRestLength` above it. Wheel objects should carry no collider
//     (the rays are the wheels); the models on them are turned every frame.
//   - A missing chassis or wheel is one logged error naming the field; the
//     vehicle then does nothing until it is activated again.
// Axes follow the engine: +z forward, +y up, +x right. Front wheels steer;
// all four drive (a 4x4 truck: half the traction per axle keeps the tyres
// under their slip limit when climbing, and the front still pulls when the
// rear goes light over a crest). Positive steer turns right (clockwise seen
// from above).
//
// Rays: the wheels hit what the chassis collides with (its layers, the
// layer matrix and its ignore pairs), never the chassis' own body nor
// triggers.
//
// Index
//   ---- Vehicle ----   fields (tuning, inputs, outputs), freezing, registration
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <array>
#include <memory>

namespace rl::physics {

class Rigidbody;

// ---- Vehicle -------------------------------------------------------------------------

class Vehicle : public core::Behaviour {
public:
    Vehicle();
    // Leaves the simulation (a no-op once the physics world has gone).
    ~Vehicle() override;

    // ---- Wheels and tuning (scene data; read at set-up) ----
    // A value outside its range is reported once at set-up and replaced (non-finite:
    // the default below; otherwise the nearest end); the field then reads what is used.
    core::Ref<core::SceneObject> wheelFrontLeft, wheelFrontRight, wheelRearLeft, wheelRearRight;
    float wheelRadius = 0.5f;           // metres, 0.01..10
    float suspensionRestLength = 0.35f; // metres, 0.01..10; also the longest travel
    float suspensionStiffness = 25.0f;  // spring per kilogram of chassis, N/m/kg (1/s^2), 0.01..500
    float dampingCompression = 2.5f;    // damper while compressing, per kilogram of chassis, 1/s, 0..1000
    float dampingRelaxation = 3.5f;     // damper while extending, per kilogram of chassis, 1/s, 0..1000
    float frictionSlip = 2.0f;          // tyre grip: the largest push per newton of load, 0..1000
    float rollInfluence = 0.1f;         // 0..1: how much side grip rolls the chassis (0 never, 1 fully)
    float maxEngineForce = 8000.0f;     // newtons at full throttle, shared by the four wheels, 0..1e6
    float maxBrakeForce = 4000.0f;      // newtons per wheel at full brake, 0..1e6
    float maxSteerAngle = 35.0f;        // degrees at full steer, 0..80
    float steerSpeed = 120.0f;          // degrees per second the front wheels turn, 0.01..10000

    // ---- Inputs (written by whoever drives; read every physics step) ----
    // Non-finite values are refused: one logged error, and the input counts as 0.
    float throttle = 0.0f;  // -1 (full reverse) .. 1 (full forward); clamped
    float steer = 0.0f;     // -1 (full left) .. 1 (full right); clamped
    float brake = 0.0f;     // 0..1 of maxBrakeForce on all four wheels; clamped. Braked wheels get no engine force
    bool handbrake = false; // full brake on the rear wheels
    // Standing still on its brakes the chassis may fall asleep (held, no creep down a
    // slope); throttle, a turn of the wheel or less brake wakes it.
    // Frozen: the chassis is kinematic, stands still and the inputs are ignored
    // (the truck while the player is on foot). The chassis Rigidbody's
    // `isKinematic` flag is the truth, so whoever sets that flag (the
    // on-foot/driving switch) freezes or releases the truck; `frozen` mirrors
    // it every tick, and a write to `frozen` since the last tick is passed on
    // to the flag in that tick.
    // Released, the truck drives on from where it stands, from rest.
    bool frozen = false;

    // ---- Outputs (updated every frame) ----
    float speedKmh = 0.0f;  // along the chassis' +z, kilometres per hour; negative when reversing
    int groundedWheels = 0; // wheels whose ray touches ground, 0..4

    // Freezes (kinematic, still, inputs ignored) or releases the truck where it stands: sets
    // `frozen` and the chassis' kinematic flag at once (before set-up: at set-up).
    void setFrozen(bool freeze);
    // Whether set-up succeeded and the vehicle is acting in the simulation now.
    bool attached() const;
    // Steering angle of front wheel `i` (0 left, 1 right) in degrees, positive to the right; 0 when not attached.
    float wheelSteerDegrees(int i) const;
    // Spin of wheel `i` (0 FL, 1 FR, 2 RL, 3 RR) in degrees since set-up, positive rolling forward;
    // 0 when not attached or `i` is outside 0..3.
    float wheelSpinDegrees(int i) const;

    // Registers the fields above and the method "setFrozen".
    static void describe(core::ClassInfo<Vehicle>& c);

    void onBegin() override;      // first set-up
    void onActivate() override;   // set-up again after a deactivation
    void onDeactivate() override; // leaves the simulation
    void onTick() override;       // the kinematic flag and `frozen`, outputs, wheel models

    struct Impl;

private:
    bool attach();
    void detach();
    void applyFrozen();
    void updateWheelModels();

    std::unique_ptr<Impl> impl_;
    bool begun_ = false;
};

} // namespace rl::physics
