// shooter: the first-person shooter framework's player side.
//
// What is where:
//   motor.h     InputState (this frame's controls), PlayerMotor (the capsule), OriginShifter
//   vitals.h    PlayerVitals (hit points, aiming flag, use), DamageReceiver (targets, NPCs)
//   view_rig.h  LookController, AimDownSights, WeaponSway, ViewAnimRig, PlayerBody
//   weapons.h   WeaponUnit, WeaponRack (and its off-hand grenade throw)
//   volumes.h   WaterVolume, TeleportPoint, teleportPlayer
//   grenade.h   Grenade
//   feedback.h  WeaponFeedback (view model kick, reload dip, camera shake); shot, impact and blast effects
//   npc_brain.h NpcBrain (what the framework knows of a soldier's brain), brainOf, brainAbove
//   npc_roster.h NpcRoster (registered NPCs, the nearest-target search, move orders), factionsHostile
//   npc_gun.h   NpcGun (a soldier's rifle)
//   npc_spawn.h WaypointSet (patrol routes), NpcSpawnSource (soldiers from a prefab)
//   vehicle_driver.h VehicleDriver (the player's driving controls for the truck)
//   this file   registerClasses
//
// The player rig: a root object with `PlayerMotor` (a capsule that walks,
// sprints, crouches, goes prone, jumps, swims and leans), `PlayerVitals`
// (hit points, aiming, the use action), `AimDownSights` (bob and roll
// amounts the camera reads), `InputState` (this frame's controls) and
// optionally `OriginShifter` and `PlayerBody` (the third-person body model);
// a camera rig object with `LookController` (yaw, pitch, recoil) and
// `ViewAnimRig` (animated offsets), whose child is the main camera; and a
// weapon object with `WeaponSway` and `WeaponRack`, whose children carry one
// `WeaponUnit` each. `DamageReceiver` takes hits (targets and NPC soldiers);
// the NPC side (roster, gun, spawn sources, routes) meets the game's soldier
// brain through `NpcBrain`.
//
// Fields are public: the game's camera and the NPCs read them directly, and
// scene data sets the tuning values. The framework never looks up a game
// class or field: state the camera owns reaches it through fields here that
// the camera reads or writes (PlayerBody.thirdPersonActive,
// PlayerMotor.teleportTime and cameraUnderwater, LookController.thirdPerson).
// Times are game-time seconds, distances world units, angles degrees. Layer
// masks are int32_t bit sets (bit i: layer i, -1 every layer) so scene data
// can write them.
//
// References left empty in scene data are found at onBegin: the player is
// the object with `PlayerMotor`, the camera the active object tagged
// "MainCamera", the rig the `LookController` whose playerObj is the player.
// Each component ticks on its own; scaled time drives all of them, so at
// time scale 0 nothing moves, turns or fires.
#pragma once

#include "platform/shooter/feedback.h"
#include "platform/shooter/grenade.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"
#include "platform/shooter/vehicle_driver.h"
#include "platform/shooter/view_rig.h"
#include "platform/shooter/vitals.h"
#include "platform/shooter/volumes.h"
#include "platform/shooter/weapons.h"

namespace rl::shooter {

// ---- Registration ----

// Registers every class of this module with its fields and methods (once per registry).
void registerClasses(core::Registry& r);

} // namespace rl::shooter
