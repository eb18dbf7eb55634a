#include "frontend/unlok_wepons.h"

#include "platform/core/log.h"
#include "platform/shooter/weapons.h"
#include "platform/store/settings_store.h"

#include <string>

namespace rl::game {

void Unlok_Wepons::onCreate() {
    for (size_t a = 0; a < wapons.size(); ++a) {
        const std::string index = std::to_string(a);
        const int32_t v = store::settings().getInt("gun" + index, 0);
        core::log::line("gun " + index + " : " + std::to_string(v));
        // A broken entry is reported whether or not it is owned, so a fresh install shows it too.
        core::SceneObject* o = need(wapons[a], "wapons[" + index + "]");
        auto* w = o ? o->getComponent<shooter::WeaponUnit>() : nullptr;
        if (o && !w) reportMissing("wapons[" + index + "] (its WeaponUnit)");
        if (w && v == 1) w->owned = true;
    }
}

void Unlok_Wepons::describe(core::ClassInfo<Unlok_Wepons>& c) { c.field("wapons", &Unlok_Wepons::wapons); }

} // namespace rl::game
