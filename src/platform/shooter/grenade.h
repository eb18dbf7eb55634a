// shooter/grenade: the thrown grenade (WeaponRack throws it, see weapons.h).
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace rl::shooter {

// ---- Grenade ----

// A thrown grenade: explodes `fuse` seconds after it is thrown, hurting every
// DamageReceiver and the player within `radius` (less with distance).
class Grenade : public core::Behaviour {
public:
    float fuse = 2.5f;     // seconds from the throw to the blast
    float radius = 6.0f;   // world units
    float damage = 120.0f; // at the centre; at least a tenth of it at the edge
    core::Ref<core::SceneObject> thrower;
    // Starts the fuse.
    void onBegin() override;
    // Explodes when the fuse is out; removes itself once its bang has played.
    void onTick() override;
    // Registers the scene-data fields.
    static void describe(core::ClassInfo<Grenade>& c);

private:
    float explodeAt_ = 0;
    bool exploded_ = false;
};

} // namespace rl::shooter
