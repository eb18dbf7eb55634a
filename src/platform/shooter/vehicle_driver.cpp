#include "platform/shooter/vehicle_driver.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/physics/vehicle.h"
#include "platform/shooter/common.h"

#include <algorithm>
#include <cmath>

namespace rl::shooter {

using detail::finiteOr0;
using input::TouchInput;

physics::Vehicle* VehicleDriver::target() {
    core::SceneObject* o = need(vehicle, "vehicle");
    if (!o) return nullptr;
    physics::Vehicle* v = o->getComponent<physics::Vehicle>();
    if (!v && !reportedNoVehicle_) {
        reportedNoVehicle_ = true;
        core::log::error(describeSelf() + ": '" + o->name + "' carries no Vehicle; there is nothing to drive");
    }
    if (v && !reportedOnTruck_ && detail::isUnder(&object(), o)) {
        // It still drives; but nothing switches it off when the player gets out.
        reportedOnTruck_ = true;
        core::log::error(describeSelf() + ": sits on the vehicle it drives, which stays active on foot; put it on "
                                          "an object of the driving set");
    }
    return v;
}

void VehicleDriver::onActivate() { steer_ = 0; }

void VehicleDriver::onDeactivate() {
    steer_ = 0;
    // Quietly: a scene going away takes the truck with it, and the tick reports a bad reference.
    core::SceneObject* o = vehicle.get();
    physics::Vehicle* v = o ? o->getComponent<physics::Vehicle>() : nullptr;
    if (!v) return;
    v->throttle = 0;
    v->brake = 0;
    v->steer = 0;
    v->handbrake = true;
}

void VehicleDriver::onTick() {
    physics::Vehicle* v = target();
    if (!v) return;
    const float dt = std::max(0.0f, world().time().deltaTime);

    // The wheel eases towards the axis: faster back towards straight than away from it.
    const float want = std::clamp(finiteOr0(TouchInput::getAxis("Horizontal")), -1.0f, 1.0f);
    const bool returning = std::abs(want) < std::abs(steer_) || want * steer_ < 0;
    const float rate = returning ? steerReturnRate : steerRate;
    if (std::isfinite(rate) && rate > 0)
        steer_ += std::clamp(want - steer_, -rate * dt, rate * dt);
    else
        steer_ = want;

    const float pedal = std::clamp(finiteOr0(TouchInput::getAxis("Vertical")), -1.0f, 1.0f);
    const float speed = finiteOr0(v->speedKmh);
    const float stopped = std::isfinite(reverseBelowKmh) ? std::max(reverseBelowKmh, 0.0f) : 1.0f;
    float throttle = 0, brake = 0;
    if (pedal != 0) {
        // Against the way it rolls: brake; with it, or from a standstill: drive.
        const bool against = pedal > 0 ? speed < -stopped : speed > stopped;
        if (against)
            brake = std::abs(pedal);
        else
            throttle = pedal;
    } else if (std::abs(speed) <= stopped) {
        brake = std::clamp(finiteOr0(holdBrake), 0.0f, 1.0f);
    }
    v->throttle = throttle;
    v->brake = brake;
    v->steer = steer_;
    v->handbrake = TouchInput::getButton("Jump") || TouchInput::getButton("Handbrake");
}

void VehicleDriver::describe(core::ClassInfo<VehicleDriver>& c) {
    c.field("vehicle", &VehicleDriver::vehicle)
        .field("steerRate", &VehicleDriver::steerRate)
        .field("steerReturnRate", &VehicleDriver::steerReturnRate)
        .field("reverseBelowKmh", &VehicleDriver::reverseBelowKmh)
        .field("holdBrake", &VehicleDriver::holdBrake);
}

} // namespace rl::shooter
