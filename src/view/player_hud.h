// view: the on-foot heads-up display: crosshair, rounds left, hit points.
#pragma once

#include "platform/core/world.h"
#include "platform/core/reflect.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

namespace rl::game {

class PlayerHud : public core::Behaviour {
public:
    core::Ref<shooter::PlayerVitals> vitals; // null: no hit points shown, crosshair always on
    core::Ref<shooter::WeaponRack> rack;     // null: no weapon shown
    core::Ref<ui::Text> roundsText;          // "rounds / spare", "Reloading..." or empty for melee
    core::Ref<ui::Text> healthText;          // "HP n", rounded up
    core::Ref<ui::Text> weaponText;          // the weapon's display name
    core::Ref<core::SceneObject> crosshair;  // hidden while aiming through a scope

    // Writes the texts from this frame's weapon and hit points; each empty reference is skipped.
    void onLateTick() override;
    // Names the fields scene data sets.
    static void describe(core::ClassInfo<PlayerHud>& c);
};

} // namespace rl::game
