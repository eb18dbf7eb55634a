// mission: what wears the truck down.
//
// `TruckDamage` sits on the truck's chassis, beside its Rigidbody and a
// DamageReceiver, and turns two things into vehicle health lost through
// `GameManager::DamagingCar` (so the run fails when it runs out):
//   - crashes: a change of the chassis' velocity beyond what driving can do
//     (`drivenAccel` per second) is an impact; the speed it took away, less
//     the harmless `crashThreshold`, times `crashDamage`;
//   - rounds: hit points the truck's DamageReceiver took from NPC guns,
//     times `hitDamage`. The receiver is only the shooter framework's target
//     for rounds: its pool is filled again each frame, so it never dies;
//   - a fall off the map: below `lostBelow` the truck is wrecked, and what
//     health is left goes at once (a driver falling for ever could neither
//     drive on nor get out onto ground).
// Rounds count whether the player drives or stands beside the truck (it is
// the player's cover as much as the player's ride); crashes can only happen
// while the chassis is simulated, that is while the player drives. The
// player's own rounds are not counted: the player's guns are tuned to drop
// soldiers, and a few stray shots over the bonnet would end the mission.
//
// Scene-data faults are one logged error each: no Rigidbody, no
// DamageReceiver (that kind of damage is then not counted), no mission
// controller (nothing is lowered).
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"
#include "platform/shooter/vitals.h"
#include "platform/ui/ui.h"

namespace rl::game {

class TruckDamage : public core::Behaviour {
public:
    float drivenAccel = 15.0f;      // m/s^2 the truck may change speed by without a crash (engine, brakes, slopes)
    float crashThreshold = 3.0f;    // m/s an impact may take away harmlessly (a kerb, a hard landing)
    float crashDamage = 0.03f;      // vehicle health per m/s of impact above the threshold
    float hitDamage = 0.004f;       // vehicle health per hit point of NPC rounds
    float lostBelow = -30.0f;       // a truck that falls below this height (off the map's edge) is wrecked: all health
    core::Ref<ui::Image> healthBar; // optional: filled with the vehicle health, 0..1

    // Readouts (for the HUD, the inspector and tests).
    float lastImpact = 0;  // m/s of the last impact that did damage
    float damageDealt = 0; // vehicle health taken so far

    // Finds the chassis body and the receiver.
    void onBegin() override;
    // A fresh start after a deactivation: no impact carried over.
    void onActivate() override;
    // Impacts and rounds of this frame into DamagingCar; the health bar.
    void onTick() override;

    // Registers the fields above.
    static void describe(core::ClassInfo<TruckDamage>& c);

private:
    void findParts();
    float roundsDamage();
    float crashDamageNow();

    core::Ref<physics::Rigidbody> body_;
    core::Ref<shooter::DamageReceiver> receiver_;
    bool looked_ = false;  // the parts were looked for (and any missing one reported)
    bool wrecked_ = false; // fell off the map; paid once
    math::Vec3 lastVelocity_{0.0f};
    float impact_ = 0; // m/s gathered over the frames of one impact
};

} // namespace rl::game
