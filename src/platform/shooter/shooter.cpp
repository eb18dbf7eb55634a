/*
 * Adds the module's component classes to a registry, each under a string equal to its class name.
 */
#include "platform/shooter/shooter.h"

namespace rl::shooter {

void registerClasses(core::Registry& r) {
    // Must stay ahead of the add() calls: it turns away a second call for the same registry before
    // any class is added twice.
    if (!r.once("shooter")) return;
    r.add<InputState>("InputState");
    r.add<PlayerMotor>("PlayerMotor");
    r.add<PlayerVitals>("PlayerVitals");
    r.add<LookController>("LookController");
    r.add<AimDownSights>("AimDownSights");
    r.add<WeaponSway>("WeaponSway");
    r.add<ViewAnimRig>("ViewAnimRig");
    r.add<OriginShifter>("OriginShifter");
    r.add<WeaponUnit>("WeaponUnit");
    r.add<WeaponRack>("WeaponRack");
    r.add<WeaponFeedback>("WeaponFeedback");
    r.add<PlayerBody>("PlayerBody");
    r.add<DamageReceiver>("DamageReceiver");
    r.add<WaterVolume>("WaterVolume");
    r.add<TeleportPoint>("TeleportPoint");
    r.add<Grenade>("Grenade");
    r.add<WaypointSet>("WaypointSet");
    r.add<NpcSpawnSource>("NpcSpawnSource");
    r.add<NpcGun>("NpcGun");
    r.add<NpcRoster>("NpcRoster");
    r.add<VehicleDriver>("VehicleDriver");
}

} // namespace rl::shooter
