// shooter/npc_gun: an NPC soldier's rifle.
//
// `fire(brain)` shoots one round from the muzzle towards the brain's last
// known aim point, with a random spread, unless the refire interval has not
// passed. The round hurts the player's vitals or an NPC's DamageReceiver
// (with the shooter as the attacker); a flash, a tracer and the shot's sound
// show it. Every shot writes an `npc_shot` trace event.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"

#include <string>
#include <vector>

namespace rl::shooter {

class NpcBrain;

class NpcGun : public core::Behaviour {
public:
    float refireInterval = 0.5f; // least seconds between two shots
    float spread = 2.0f;         // half-angle of the cone a round leaves in, degrees
    float damage = 8.0f;         // hit points per round
    float range = 200.0f;        // world units
    int32_t hitMask = -1;        // what a round meets
    core::Ref<core::SceneObject> muzzle;      // where rounds leave (null: the NPC's eye)
    core::Ref<core::SceneObject> muzzleFlash; // shown for flashTime after a shot
    float flashTime = 0.06f;
    core::Ref<core::SceneObject> tracer; // stretched from the muzzle to the hit for tracerTime
    float tracerTime = 0.05f;
    std::string shotSound = "shot"; // clip played on the gun's audio source
    float lastShotTime = -100;      // game time of the last shot
    int32_t shotsFired = 0, hitsOnPlayer = 0, hitsOnNpcs = 0;

    // One shot at the brain's last known aim point; false while the refire interval runs.
    bool fire(NpcBrain& shooter);
    // Hides the flash and the tracer when their time is over.
    void onTick() override;
    // Hides a flash or tracer still showing.
    void onDeactivate() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<NpcGun>& c);

private:
    std::vector<physics::RaycastHit> hits_; // reused by every shot
    float flashEnd_ = -1, tracerEnd_ = -1;
    math::Vec3 tracerScale_{1.0f}; // the tracer's own scale across its length
    bool tracerScaleKept_ = false;
};

} // namespace rl::shooter
