// frontend/unlok_wepons: the weapons bought in the shop handed to the player in
// play. It sits in the "GamePlay" scene but reads the shop's "gun" keys, so it
// belongs with the shop.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/scene_object.h"

#include <vector>

namespace rl::game {

class Unlok_Wepons : public core::Behaviour {
public:
    // The player's weapons, in the shop's order: entry a is owned when "gun" + a
    // reads 1. Each carries a WeaponUnit.
    std::vector<core::Ref<core::SceneObject>> wapons;

    // Logs "gun a : v" for every entry and marks the owned ones; never clears a
    // flag the scene already set.
    void onCreate() override;
    static void describe(core::ClassInfo<Unlok_Wepons>& c);
};

} // namespace rl::game
