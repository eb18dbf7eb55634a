// shooter: the first-person shooter framework's player side.
//
// The player rig: a root object with `PlayerMotor` (a capsule that walks,
// sprints, crouches, goes prone, jumps, swims and leans), `PlayerVitals`
// (hit points, aiming, the use action), `AimDownSights` (bob and roll
// amounts the camera reads), `InputState` (this frame's controls) and
// optionally `OriginShifter`; a camera rig object with `LookController` (yaw,
// pitch, recoil) and `ViewAnimRig` (animated offsets), whose child is the
// main camera; and a weapon object with `WeaponSway` and `WeaponRack`, whose
// children carry one `WeaponUnit` each. `PlayerBody` is the third-person
// body model. `DamageReceiver` takes hits (targets, later NPCs).
//
// Fields are public: the camera behaviour and the NPCs read them directly,
// and scene data sets the tuning values. Times are game-time seconds,
// distances world units, angles degrees. Layer masks are int32_t bit sets
// (bit i: layer i, -1 every layer) so scene data can write them.
//
// References left empty in scene data are found at onBegin: the player is
// the object with `PlayerMotor`, the camera the active object tagged
// "MainCamera", the rig the `LookController` whose playerObj is the player.
// Each component ticks on its own; scaled time drives all of them, so at
// time scale 0 nothing moves, turns or fires.
#pragma once

#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"
#include "platform/core/reflect.h"

#include <string>
#include <vector>

namespace rl::shooter {

class WeaponUnit;
class WeaponRack;

// This frame's controls, read from TouchInput by the framework.
class InputState : public core::Behaviour {
public:
    float moveX = 0, moveY = 0; // movement input, -1..1 (x right, y forward)
    float lookX = 0, lookY = 0; // look input this frame (degrees before sensitivity)
    bool fireHeld = false;
    bool firePressed = false; // went down this frame
    bool aimHeld = false;
    bool jumpPressed = false;
    bool crouchPressed = false; // toggles crouch
    bool pronePressed = false;  // toggles prone
    bool sprintHeld = false;
    bool reloadPressed = false;
    bool usePressed = false;
    bool grenadeHeld = false;
    bool meleePressed = false;
    bool cameraToggleDown = false; // the camera-toggle button went down this frame
    bool cameraToggleHeld = false;
    bool weaponNextPressed = false;
    int selectWeapon = -1; // a number key this frame (0-based), or -1
    float leanInput = 0;   // -1 left, 1 right
    // Absolute look angles from the headless runner's "Aim Yaw"/"Aim Pitch"
    // axes (degrees, positive pitch up); aimChanged marks a frame in which
    // they changed, and LookController then takes them as its yaw and pitch.
    float aimYaw = 0, aimPitch = 0;
    bool aimChanged = false;
    bool readFromTouchInput = true; // false: tests and scripts write the fields

    void onTick() override;
    static void describe(core::ClassInfo<InputState>& c);
};

class PlayerVitals;
class LookController;

// The player's capsule. Its object's origin stays at the standing capsule's
// centre: lower stances shrink the capsule towards the feet (its `center`
// moves down), so eye heights are measured from that origin.
class PlayerMotor : public core::Behaviour {
public:
    // Tuning.
    float walkSpeed = 4.0f, sprintSpeed = 7.0f, crouchSpeed = 2.0f, proneSpeed = 1.0f, swimSpeed = 3.0f;
    float jumpSpeed = 5.0f;
    float gravity = 18.0f;
    float standHeight = 1.8f, crouchHeight = 1.15f, proneHeight = 0.5f; // capsule heights
    float standEyeHeight = 0.8f, crouchEyeHeight = 0.35f, proneEyeHeight = -0.3f, swimEyeHeight = 0.6f;
    float standEyeSmooth = 0.1f, crouchEyeSmooth = 0.15f, proneEyeSmooth = 0.25f; // smoothing time per stance
    float stepHeight = 0.35f, slopeLimit = 45.0f;
    float leanDistance = 0.6f; // sideways eye offset at full lean
    float leanSpeed = 6.0f;
    static constexpr float kLeanClearance = 0.25f; // room kept between the leaning head and a wall
    int32_t groundMask = -1;                       // what the capsule collides with
    core::Ref<core::SceneObject> mainObj;          // the object the player hangs under normally (null: the root)
    core::Ref<core::SceneObject> leanObj;          // the lean point, moved sideways with the lean
    core::Ref<physics::Collider> leanCollider;
    core::Ref<physics::CapsuleCollider> capsule; // null: the one on this object
    core::Ref<InputState> input;                 // null: the one on this object
    core::Ref<LookController> look;              // null: the rig turning this object (swim direction)

    // State, published every frame.
    bool grounded = false, moving = false, sprinting = false, crouched = false, prone = false;
    bool swimming = false, jumping = false;
    float inputX = 0, inputY = 0; // sideways and forward input
    float fallingDistance = 0;    // height fallen since last standing on ground
    float leanAmt = 0;            // signed lean, -1..1
    float leanOffset = 0;         // leanAmt × leanDistance, sideways eye offset
    float eyeHeightTarget = 0.8f; // eye height above this object's origin (the standing capsule's centre)
    float eyeSmoothTime = 0.1f;
    float dropTime = -100; // when a carried object was last let go
    math::Vec3 velocity{0.0f};
    int waterVolumes = 0; // water volumes the body is in (counted by WaterVolume)

    // The capsule height of the current stance, world units.
    float capsuleHeight() const;
    // Puts the player at `position` (world) at rest: no velocity, no fall in progress.
    void warp(math::Vec3 position);
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<PlayerMotor>& c);

private:
    bool hasHeadroom(float height) const;
    void applyCapsuleHeight();
    void updateLean(float dt);
    math::Vec3 desiredVelocity() const;

    float fallStartY_ = 0;
    bool wasGrounded_ = false;
    float baseCenterY_ = 0;                     // capsule centre offset at standing height
    math::Vec3 leanBase_{0.0f};                 // leanObj's local position without lean
    core::Ref<core::SceneObject> leanBaseOf_;   // the leanObj leanBase_ was taken from
    std::vector<physics::RaycastHit> leanHits_; // reused by the lean's wall check
    core::Ref<PlayerVitals> vitals_;
};

class PlayerVitals : public core::Behaviour {
public:
    float hitPoints = 100, maxHitPoints = 100;
    bool dead = false;        // hit points reached 0 (onDeath was raised)
    bool zoomed = false;      // aiming (written by WeaponRack)
    bool rigDetached = false; // the camera rig hangs at the top of the hierarchy, not under the player
    float useDistance = 2.5f;
    core::Ref<core::SceneObject> weaponObj;
    core::Ref<core::SceneObject> cameraObj; // the main camera, for the use ray
    int32_t useMask = -1;
    core::Ref<core::SceneObject> lastUsed; // what the last use action reached, or null
    core::Event onDeath;

    // Takes `amount` (>= 0) hit points, never below 0; onDeath once at 0.
    void ApplyDamage(float amount);
    // Gives back `amount` (>= 0) hit points up to maxHitPoints; not to the dead.
    void HealPlayer(float amount);
    // The use action: a ray of useDistance from the camera forward; calls
    // "OnUse" (and "CommandNPC") on the first component of the hit object or
    // an ancestor whose class has it. Triggers without one are passed through.
    void Use();
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<PlayerVitals>& c);

private:
    core::Ref<InputState> input_;
};

class LookController : public core::Behaviour {
public:
    float sensitivity = 2.0f;
    float minPitch = -80, maxPitch = 80;
    float yaw = 0, pitch = 0;       // degrees; positive pitch looks up (the rig turns by Euler(-pitch, yaw, 0))
    float recoilX = 0, recoilY = 0; // pitch (up) and yaw recoil, decaying
    float recoilRecovery = 8.0f;    // per second: the share of recoil that decays
    static constexpr float kMaxRecoil = 30.0f; // degrees, either way
    float lookDeltaX = 0;                      // yaw change from look input this frame, degrees
    float lookDeltaY = 0;                      // pitch change from look input this frame, degrees
    bool thirdPerson = false;                  // written by the camera
    bool idleOrbit = false;                    // written by the camera
    float movedStamp = 0;                      // when the player was last moved
    math::Quat yawRotation{1, 0, 0, 0}, pitchRotation{1, 0, 0, 0}, baseRotation{1, 0, 0, 0};
    core::Ref<core::SceneObject> playerObj; // turned with the yaw (null: the object with PlayerMotor)
    core::Ref<InputState> input;            // null: the one on playerObj

    // Kicks the view: `pitchKick` degrees up, `yawKick` degrees right; both decay at recoilRecovery.
    void AddRecoil(float pitchKick, float yawKick);
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<LookController>& c);
};

class AimDownSights : public core::Behaviour {
public:
    math::Vec2 camPositionBob{0.0f}; // camera position bob amounts (x, y)
    math::Vec3 camAngleBob{0.0f};    // camera angle bob amounts (x, y, z)
    float bobSpeed = 9.0f, bobAmount = 0.04f;
    float rollReturnSpeed = 4.0f, underwaterRollReturnSpeed = 1.5f;
    float sprintStrafeRoll = 1.2f, walkStrafeRoll = 0.6f;
    float lookRoll = 0.01f, slowMoLookRoll = 0.01f, underwaterLookRoll = 0.02f;
    float sideAmt = 0, raiseAmt = 0;        // weapon side and raise from movement
    float jumpAmt = 0;                      // weapon dip, written by the camera
    core::Ref<core::SceneObject> weaponObj; // null: PlayerVitals.weaponObj

    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<AimDownSights>& c);

private:
    float bobPhase_ = 0;
    float bobWeight_ = 0;            // eases to the bob of the current gait
    math::Vec3 weaponApplied_{0.0f}; // the offset this component last added to the weapon
    core::Ref<PlayerMotor> motor_;
    core::Ref<InputState> input_;
    core::Ref<LookController> look_;
};

class WeaponSway : public core::Behaviour {
public:
    float swayAmount = 0.02f, swaySmooth = 6.0f;
    float localRaise = 0, localSide = 0; // the current lag, local units
    // The weapon's local position at rest; zero: its position at onBegin.
    math::Vec3 restPosition{0.0f};
    core::Ref<LookController> look; // null: the first in the world
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<WeaponSway>& c);

private:
    math::Vec3 applied_{0.0f}; // the sway offset last added to the position
};

class ViewAnimRig : public core::Behaviour {
public:
    math::Vec2 camPositionOffset{0.0f}; // animated camera position offsets (x, y)
    math::Vec3 camAngleOffset{0.0f};    // animated camera angle offsets
    static void describe(core::ClassInfo<ViewAnimRig>& c);
};

// Recentres the world around the player when it strays far from the origin.
class OriginShifter : public core::Behaviour {
public:
    float threshold = 1000.0f;
    float lastShiftTime = -100; // game time of the last recentring
    int32_t shiftCount = 0;     // recentrings so far
    void onLateTick() override;
    static void describe(core::ClassInfo<OriginShifter>& c);

private:
    bool warned_ = false;
};

class WeaponUnit : public core::Behaviour {
public:
    int32_t weaponIndex = 0; // index in the shop and in the rack ("gun" + index)
    std::string displayName;
    bool owned = false;
    int32_t magazineSize = 30, roundsLeft = 30, ammo = 120;
    float reloadTime = 2.0f, fireInterval = 0.1f, damage = 25, range = 300, spread = 1.0f;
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
    // Melee weapons reach at most this far, whatever their range.
    static constexpr float kMeleeReach = 2.5f;

    // One shot along the camera ray with spread, if ready; returns whether it fired.
    bool Fire();
    // Starts a reload of reloadTime seconds, when the magazine is not full and ammo is left.
    void Reload();
    // Ends a due reload: moves rounds from ammo into the magazine.
    void updateReload();
    static void describe(core::ClassInfo<WeaponUnit>& c);

private:
    friend class WeaponRack;
    WeaponRack* rack();
    float nextFire_ = 0, reloadEnd_ = 0;
    float lastShot_ = -100;
    core::Ref<WeaponRack> rack_;
    std::vector<physics::RaycastHit> hits_; // reused by every shot
};

class WeaponRack : public core::Behaviour {
public:
    // Off-hand grenades: thrown with the Grenade control, `throwTime` seconds
    // of throwing (no firing meanwhile), released at a third of it.
    int32_t grenades = 3;
    float throwTime = 0.8f;
    float grenadeSpeed = 14.0f;
    std::vector<core::Ref<WeaponUnit>> weapons; // the weapon list, by index
    core::Ref<WeaponUnit> currentWeapon;
    float lastSwitchTime = -100;
    bool offhandThrowing = false;
    core::Ref<core::SceneObject> cameraObj; // the shots' origin (null: the main camera)
    core::Ref<InputState> input;            // null: the first in the world
    core::Ref<PlayerVitals> vitals;         // null: the one whose weaponObj is this object
    core::Ref<LookController> look;         // recoil goes here (null: the rig above cameraObj)

    // Gives weapon `index` (owned) and, if nothing is held, switches to it.
    void GiveWeapon(int32_t index);
    // Removes every weapon but `index`, which is given with `rounds` rounds.
    void KeepOnly(int32_t index, int32_t rounds);
    // Switches to weapon `index` if it is owned; others are hidden.
    void SelectWeapon(int32_t index);
    // Switches to the next owned weapon, wrapping round.
    void NextWeapon();
    // The index of the current weapon in `weapons`, or -1.
    int32_t currentIndex() const;
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<WeaponRack>& c);

private:
    void switchTo(int32_t index);
    void showCurrent();
    float throwStart_ = -100;
    bool released_ = true;
    bool prevGrenade_ = false;
    void throwGrenade();
    bool prevFire_ = false;
};

// A thrown grenade: explodes `fuse` seconds after it is thrown, hurting every
// DamageReceiver and the player within `radius` (less with distance).
class Grenade : public core::Behaviour {
public:
    float fuse = 2.5f;
    float radius = 6.0f;
    float damage = 120.0f;
    core::Ref<core::SceneObject> thrower;
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<Grenade>& c);

private:
    float explodeAt_ = 0;
    bool exploded_ = false;
};

class PlayerBody : public core::Behaviour {
public:
    core::Ref<core::SceneObject> model;     // the body shown in third person
    core::Ref<core::SceneObject> cameraObj; // the main camera with CameraControl
    float lastFirstPersonSwitch = -100;     // written by the camera
    bool constantLooking = false;           // aiming or firing: the body faces the view
    bool shown = false;                     // the model is shown (third person)
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<PlayerBody>& c);

private:
    core::Component* cameraControl();
    void writeCamera(core::Component& cam, const char* field, bool value);
    core::Ref<core::Component> camera_;
    core::Ref<InputState> input_;
    core::Ref<PlayerVitals> vitals_;
};

// Health of a target or an NPC; raises its death event once.
class DamageReceiver : public core::Behaviour {
public:
    float hitPoints = 100;
    float initialHitPoints = 100;
    bool dead = false;
    bool fallOnDeath = true; // tip the object over when it dies
    float fallTime = 0.5f;   // seconds the tip-over takes (0: at once)
    core::Ref<core::SceneObject> lastAttacker;
    core::Event onDeath;

    // Takes `amount` (>= 0) hit points. `attacker` may be null. Hits on the dead are ignored.
    void ApplyDamage(float amount, core::SceneObject* attacker = nullptr);
    // Scene-data form of ApplyDamage without an attacker.
    void Damage(float amount) { ApplyDamage(amount); }
    void onBegin() override;
    void onTick() override;
    static void describe(core::ClassInfo<DamageReceiver>& c);

private:
    void tip(float fraction);
    bool falling_ = false;
    float fallStart_ = 0, fallDone_ = 0;
    math::Quat fallFrom_{1, 0, 0, 0};
    math::Vec3 fallPos_{0.0f}, fallPivot_{0.0f}, fallAxis_{1, 0, 0};
};

// A volume of water (the bounds of a trigger collider on its object): while
// the player's body centre (its object's origin) is inside, it counts in
// PlayerMotor's waterVolumes; while the main camera is inside any water
// volume, the camera's "viewUnderwater" is set. Polled every frame.
class WaterVolume : public core::Behaviour {
public:
    bool playerInside = false;     // the player counts this volume
    bool cameraInside = false;     // the main camera is inside this volume's bounds
    core::Ref<PlayerMotor> player; // null: the first in the world
    void onTick() override;
    void onLateTick() override;
    void onDeactivate() override;
    static void describe(core::ClassInfo<WaterVolume>& c);

private:
    void leave();
    core::Ref<PlayerMotor> counted_; // the motor this volume counted itself in
    core::Ref<core::SceneObject> camera_;
};

// A point the player can be sent to: "Teleport" from a button, a script or
// an event, or "OnUse" when the player uses this object.
class TeleportPoint : public core::Behaviour {
public:
    core::Ref<core::SceneObject> destination; // null: this object
    void Teleport();
    void OnUse() { Teleport(); }
    static void describe(core::ClassInfo<TeleportPoint>& c);
};

// Moves the player (and the camera rig with it) to `position` (world) and
// stamps the camera's movingTime; false and an error line without a player.
bool teleportPlayer(core::World& world, math::Vec3 position);

// Registers every class of this module with its fields and methods (once per registry).
void registerClasses(core::Registry& r);

} // namespace rl::shooter
