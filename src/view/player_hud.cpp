#include "view/player_hud.h"

#include <cmath>

namespace rl::game {

void PlayerHud::onLateTick() {
    shooter::WeaponUnit* w = rack ? rack->currentWeapon.get() : nullptr;
    if (ui::Text* t = roundsText.get()) {
        if (!w || w->isMelee)
            t->text = "";
        else if (w->reloading)
            t->text = "Reloading...";
        else
            t->text = std::to_string(w->roundsLeft) + " / " + std::to_string(w->ammo);
    }
    if (ui::Text* t = weaponText.get()) t->text = w ? w->displayName : "";
    if (ui::Text* t = healthText.get(); t && vitals)
        t->text = "HP " + std::to_string(static_cast<int>(std::ceil(vitals->hitPoints)));
    // A scope shows its own view: no crosshair while aiming through it.
    if (core::SceneObject* c = crosshair.get()) c->setActive(!(w && w->fpViewWhenAiming && vitals && vitals->zoomed));
}

void PlayerHud::describe(core::ClassInfo<PlayerHud>& c) {
    c.field("vitals", &PlayerHud::vitals)
        .field("rack", &PlayerHud::rack)
        .field("roundsText", &PlayerHud::roundsText)
        .field("healthText", &PlayerHud::healthText)
        .field("weaponText", &PlayerHud::weaponText)
        .field("crosshair", &PlayerHud::crosshair);
}

} // namespace rl::game
