// view: the on-foot heads-up display: crosshair, rounds left, hit points.
#pragma once

#include "platform/core/world.h"
#include "platform/core/reflect.h"
#include "platform/shooter/shooter.h"
#include "platform/ui/ui.h"

namespace rl::game {

class PlayerHud : public core::Behaviour {
public:
    core::Ref<shooter::PlayerVitals> vitals;
    core::Ref<shooter::WeaponRack> rack;
    core::Ref<ui::Text> roundsText;
    core::Ref<ui::Text> healthText;
    core::Ref<ui::Text> weaponText;
    core::Ref<core::SceneObject> crosshair;

    void onLateTick() override;
    static void describe(core::ClassInfo<PlayerHud>& c);
};

} // namespace rl::game
