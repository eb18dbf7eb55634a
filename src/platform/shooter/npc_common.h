// shooter/npc_common: what the NPC parts share about the player (private to the module).
#pragma once

#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/shooter/motor.h"

namespace rl::shooter::detail {

// `kept` when set, else the first PlayerMotor in the world (kept from then on); null without a player.
inline PlayerMotor* playerMotorOf(const core::World& w, core::Ref<PlayerMotor>& kept) {
    if (PlayerMotor* m = kept.get()) return m;
    PlayerMotor* m = w.findComponent<PlayerMotor>(true);
    kept = m;
    return m;
}

// The aim height on the player's body: a quarter of the capsule's height (world units).
inline float playerAimHeight(const PlayerMotor& m) {
    if (const physics::CapsuleCollider* c = m.capsule.get()) return c->height * 0.25f;
    return m.capsuleHeight() * 0.25f;
}

} // namespace rl::shooter::detail
