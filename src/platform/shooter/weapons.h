// shooter/weapons: the player's guns and the rack that holds them.
//
//   WeaponUnit  one weapon: magazine, ammo, reload, fire interval, shot ray, recoil
//   WeaponRack  the weapon list, switching, the trigger, the off-hand grenade throw
//
// Times are game-time seconds, distances world units, angles degrees.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <string>
#include <vector>

namespace rl::shooter {

class InputState;
class PlayerVitals;
class LookController;
class WeaponRack;

// ---- WeaponUnit ----

class WeaponUnit : public core::Behaviour {
public:
    int32_t weaponIndex = 0; // index in the shop and in the rack ("gun" + index)
    std::string displayName;
    bool owned = false;
    int32_t magazineSize = 30, roundsLeft = 30, ammo = 120;
    float reloadTime = 2.0f, fireInterval = 0.1f, damage = 25, range = 300,
          spread = 1.0f; // spread: half-angle, degrees
    bool automatic = true;
    bool silentShots = false;
    bool fpViewWhenAiming = false; // a scope: aiming shows first person
    bool isMelee = false;
    float readyTime = 0.5f; // time to ready after switching to it
    float meleeSwingDelay = 0;
    float releaseTime = -100;   // when the trigger was last released
    float lastFireStart = -100; // when its last firing started
    float recoilPitch = 1.0f, recoilYaw = 0.3f;
    int32_t hitMask = -1;
    bool reloading = false;
    int32_t shotsFired = 0; // shots (and swings) so far
    std::string shotSound;   // the clip of a shot; "" picks one by weaponIndex (shooter/feedback.h)
    int32_t tracerEvery = 3; // every n-th round shows a tracer (0: none)
    // Aiming down the sights (the camera runs the aim; AimDownSights moves the model):
    float aimFieldOfView = 50; // the camera's vertical field of view at the sights, degrees (0: no zoom)
    // The weapon object's local position at the sights, centred under the eye
    // (zero: the weapon stays where it rests).
    math::Vec3 sightPosition{0.0f};
    float aimTime = 0.2f;  // seconds to raise the sights (and to lower them)
    float aimSpread = 0.4f; // share of `spread` left at the sights
    // Melee weapons reach at most this far, whatever their range.
    static constexpr float kMeleeReach = 2.5f;

    // One shot along the camera ray with spread, if ready; returns whether it fired.
    bool fire();
    // Starts a reload of reloadTime seconds, when the magazine is not full and ammo is left.
    void reload();
    // Ends a due reload: moves rounds from ammo into the magazine.
    void updateReload();
    // How far the reload under way has gone, 0..1; 0 when not reloading.
    float reloadProgress() const;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<WeaponUnit>& c);

private:
    friend class WeaponRack;
    WeaponRack* rack();
    float nextFire_ = 0, reloadStart_ = 0, reloadEnd_ = 0;
    float lastShot_ = -100;
    core::Ref<WeaponRack> rack_;
    std::vector<physics::RaycastHit> hits_; // reused by every shot
};

// ---- WeaponRack ----

class WeaponRack : public core::Behaviour {
public:
    // Off-hand grenades: thrown with the Grenade control, `throwTime` seconds
    // of throwing (no firing meanwhile), released at a third of it.
    int32_t grenades = 3;
    float throwTime = 0.8f;
    float grenadeSpeed = 14.0f;                 // world units per second along the view
    std::vector<core::Ref<WeaponUnit>> weapons; // the weapon list, by index
    core::Ref<WeaponUnit> currentWeapon;
    float lastSwitchTime = -100;
    bool offhandThrowing = false;
    // What the player's rounds and grenades did, for the HUD's markers:
    // hits on anything that takes damage and was alive, and kills among them.
    int32_t hitsLanded = 0, kills = 0;
    float lastHitTime = -100; // game time of the last hit landed
    core::Ref<core::SceneObject> cameraObj; // the shots' origin (null: the main camera)
    core::Ref<InputState> input;            // null: the first in the world
    core::Ref<PlayerVitals> vitals;         // null: the one whose weaponObj is this object
    core::Ref<LookController> look;         // recoil goes here (null: the rig above cameraObj)

    // Gives weapon `index` (owned) and, if nothing is held, switches to it.
    void giveWeapon(int32_t index);
    // Removes every weapon but `index`, which is given with `rounds` rounds.
    void keepOnly(int32_t index, int32_t rounds);
    // Switches to weapon `index` if it is owned; others are hidden.
    void selectWeapon(int32_t index);
    // Switches to the next owned weapon, wrapping round.
    void nextWeapon();
    // The index of the current weapon in `weapons`, or -1.
    int32_t currentIndex() const;
    // Finds what was left empty, lists the weapons below when none are given, picks an owned one.
    void onBegin() override;
    // Aiming flag, weapon keys, the off-hand throw, reload and the trigger (nothing while paused).
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<WeaponRack>& c);

private:
    void switchTo(int32_t index);
    void showCurrent();
    void throwGrenade(); // in grenade.cpp, with the grenade it makes
    float throwStart_ = -100;
    bool released_ = true;
    bool prevGrenade_ = false;
    bool prevFire_ = false;
};

} // namespace rl::shooter
