// npc: the brain of an NPC soldier.
//
// `AI` sits on every soldier. It decides where the soldier goes (guard post,
// patrol route, following the player, chasing), whom it fights (sight,
// hearing, the roster's nearest-target search) and when it shoots, and it
// speaks its voice lines. It drives the components on its own object (a
// NavAgent, two AudioSources it adds itself, the NpcGun) and the Animator on
// its model child through the integer "AnimState" (0 idle, 1 walk, 2 run,
// 3 shooting stance) and the trigger "Attack".
//
// Behaviour is a set of timed routines, each pass at most every 0.3 s:
//   StandWatch (guard)  Patrol  AttackTarget (nested in either, or alone for
//   a hunter)  Shoot (nested in the attack)  RotateTowards (beside them)
//   PlayFootSteps, UpdateModelYaw (beside everything)
// docs/npc.md draws the state machine and lists the timings.
//
// Times are game-time seconds, distances world units, angles degrees.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"
#include "platform/shooter/npc_brain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rl::anim {
class Animator;
class LegacyAnimation;
} // namespace rl::anim
namespace rl::audio {
class AudioSource;
}
namespace rl::nav {
class NavAgent;
}
namespace rl::shooter {
class PlayerMotor;
class NpcGun;
class WeaponRack;
class WeaponUnit;
class DamageReceiver;
class NpcSpawnSource;
class NpcRoster;
class WaypointSet;
} // namespace rl::shooter

namespace rl::game {

class CameraControl;

class AI : public core::Behaviour, public shooter::NpcBrain {
public:
    using ObjRef = core::Ref<core::SceneObject>;

    // ---- Fields, in the order scene data and the inspector know them ----
    bool spawned = false;          // made by a spawn source, which calls SpawnNPC itself
    ObjRef playerObj;              // the player's root (CameraControl.playerObj)
    ObjRef playerTransform;        // the player's body
    ObjRef NPCMgrObj;              // "NPC Manager"
    ObjRef weaponObj;              // scene data only
    core::Ref<shooter::PlayerMotor> PlayerMotorComponent;
    core::Ref<shooter::NpcGun> NpcGunComponent;
    core::Ref<shooter::WeaponRack> WeaponRackComponent;

private:
    core::Ref<shooter::WeaponUnit> WeaponUnitComponent; // the player's weapon, as last heard

public:
    core::Ref<shooter::DamageReceiver> TargetDamageReceiverComponent; // scene data only
    core::Ref<shooter::DamageReceiver> DamageReceiverComponent;
    core::Ref<shooter::NpcSpawnSource> NpcSpawnSourceComponent; // empty for NPCs placed in the scene
    core::Ref<shooter::NpcRoster> NpcRosterComponent;
    core::Ref<AI> TargetAIComponent; // the NPC targeted, empty when the target is the player
    core::Ref<nav::NavAgent> agent;
    std::vector<core::Ref<physics::Collider>> colliders;

private:
    bool collisionState = false; // colliders ignore the player's capsule (once per activation)

public:
    core::Ref<anim::LegacyAnimation> AnimationComponent; // scene data only
    core::Ref<anim::Animator> AnimatorComponent;

private:
    float animSpeed = 0;

public:
    bool recycleNpcObjOnDeath = false;
    ObjRef objectWithAnims;        // the model child with the animator; empty: own object
    float randomSpawnChance = 1;   // 0..1, chance to stay in the level at onBegin
    float runSpeed = 6;            // m/s
    float walkSpeed = 1;           // m/s; faster animates as running
    float walkAnimSpeed = 1;
    float runAnimSpeed = 1;

private:
    float speedAmt = 1;    // speed of the next travel order
    float lastRunTime = 0; // a follower last chose to run

public:
    float idleYaw = 0;   // model yaw standing, degrees
    float movingYaw = 0; // model yaw moving, degrees

private:
    float yawAmt = 0;

public:
    int32_t factionNum = 1; // 1, 2 or 3
    bool ignoreFriendlyFire = false;
    bool playerAttacked = false;
    float attackedTime = 0; // last hit taken
    ObjRef myTransform;

private:
    math::Vec3 upVec{0.0f};

public:
    bool huntPlayer = false;
    bool patrolOnce = false;
    bool walkOnPatrol = true;

private:
    ObjRef curWayPoint;

public:
    core::Ref<shooter::WaypointSet> waypointSet;
    int32_t firstWaypoint = 1; // 1-based
    bool standWatch = false;
    bool followPlayer = false;
    bool followOnUse = false;
    bool leadPlayer = false;
    bool orderedMove = false;
    bool playerFollow = false;

private:
    bool animInit = false;
    bool animInitialized = false;
    float commandedTime = 0;
    float talkedTime = 0;
    bool countBackwards = false;

public:
    float pickNextDestDist = 2.5f; // arrival radius

private:
    math::Vec3 startPosition{0.0f}; // the post, or the ordered destination
    float spawnTime = 0;

public:
    float vocalVol = 0.7f;
    std::string stayFx1, stayFx2, followFx1, followFx2, moveToFx1, moveToFx2, jokeFx, jokeFx2;
    int32_t jokeActivate = 33;

private:
    float jokePlaying = 0;
    int32_t jokeCount = 0;

public:
    std::vector<std::string> tauntSnds;
    bool cancelAttackTaunt = false;

private:
    float lastTauntTime = 0;

public:
    float tauntDelay = 2;
    float tauntChance = 0.5f;
    float tauntVol = 0.7f;
    std::vector<std::string> alertSnds;
    float alertVol = 0.7f;

private:
    bool alertTaunt = false;

public:
    core::Ref<audio::AudioSource> vocalFx;

private:
    core::Ref<audio::AudioSource> footstepsFx;

public:
    std::vector<std::string> footSteps;
    float footStepVol = 0.5f;
    float walkStepTime = 1;
    float runStepTime = 1;

private:
    float stepInterval = 0; // -1 standing; > 0 moving
    float stepTime = 0;

public:
    float shootRange = 15;
    float attackRange = 30;
    float listenRange = 30;
    float shotDuration = 0;
    float shootAnimSpeed = 1;
    float attackRangeAmt = 30; // effective sight range
    float sneakRangeMod = 0.4f;

private:
    float shootAngle = 3;

public:
    float delayShootTime = 0.35f;
    float randShotDelay = 0.75f;
    float eyeHeight = 0.4f;
    bool drawDebugShapes = false;
    ObjRef target;
    bool targetVisible = false;

private:
    float lastVisibleTime = 0;
    math::Vec3 targetPos{0.0f};

public:
    float targetRadius = 0;
    float attackTime = -16; // end of the last shot's busy window

private:
    bool attackFinished = true;
    bool turning = false;

public:
    bool cancelRotate = false;
    bool followed = false;

private:
    float targetDistance = 0;
    math::Vec3 targetDirection{0.0f};
    std::vector<physics::RaycastHit> hits;
    bool sightBlocked = false;

public:
    bool playerIsBehind = false;
    float targetEyeHeight = 0;

private:
    bool pursueTarget = false;

public:
    math::Vec3 lastVisibleTargetPosition{0.0f};
    float timeout = 0;
    bool heardPlayer = false;
    bool heardTarget = false;
    bool damaged = false;

private:
    bool damagedState = false;

public:
    float lastDamageTime = 0;
    int32_t searchMask = 0;
    physics::RaycastHit attackHit; // not scene data: a physics record

    // ---- Lifecycle ----

    // Set-up: sources, references, speeds; spawns unless a spawn source does.
    void onActivate() override;
    // Joins the roster; leaves the level when the spawn-chance draw says so.
    void onBegin() override;
    // Eye, sight line, facing and width (when drawDebugShapes); in the full
    // overlay also the hearing radius, the state and the path ahead.
    void onDebugDraw() override;

    // ---- Orders (scene events, the framework) ----

    // (Re)starts the routines: hunt, patrol or guard; logs and stays inert off the mesh.
    void SpawnNPC();
    // Orders a move: `runToPos` runs there and holds it; ends a running turn.
    void GoToPosition(math::Vec3 position, bool runToPos);
    // Joins faction `factionChange` and drops the current target.
    void ChangeFaction(int32_t factionChange);
    // The player's use action: toggles follow/stay, and the joke after many quick uses.
    void CommandNPC();
    // Turns to face `position` for at most `turnTimer` seconds at `rotationSpeed`
    // (slerp fraction per second); `attacking` faces the target instead.
    core::Routine RotateTowards(math::Vec3 position, float rotationSpeed, float turnTimer, bool attacking);

    // ---- Movement primitives and perception ----

    // One-shot short-wait flag: true only from the first call in the NPC's life to the second.
    void InitializeAnim();
    // Animation state and footstep interval for moving at `speed` m/s.
    void SetSpeed(float speed);
    // Sends the agent to `position` at speedAmt (ignored while a shot runs).
    void TravelToPoint(math::Vec3 position);
    // The waypoint after index `curWaypointNumber` on the back-and-forth route, or null.
    ObjRef PickNextWaypoint(const ObjRef& currentWaypoint, int32_t curWaypointNumber);
    // Sight and hearing test; its outcome is targetVisible and the fields it writes.
    void CanSeeTarget();
    // Runs toward the target's current position (the argument is not used).
    void SearchTarget(math::Vec3 lastKnown);

    // ---- Routines ----

    core::Routine StandWatch();
    core::Routine Patrol();
    core::Routine AttackTarget();
    core::Routine Shoot();
    core::Routine PlayFootSteps();
    core::Routine UpdateModelYaw();

    // ---- NpcBrain ----

    core::Behaviour& brainBehaviour() override { return *this; }
    shooter::NpcShared shared() override;
    shooter::NpcBrain* targetBrain() const override;
    void setTargetBrain(shooter::NpcBrain* other) override;
    core::Behaviour* navigator() const override;
    void spawnNpc() override { SpawnNPC(); }
    void goToPosition(math::Vec3 position, bool run) override { GoToPosition(position, run); }
    void commandNpc() override { CommandNPC(); }

    // Registers the scene-data fields and the methods events can call.
    static void describe(core::ClassInfo<AI>& c);

    // The log line of a spawn off the navigation mesh.
    static constexpr const char* kNoNavmeshLine =
        "<color=red>NPC can't find Navmesh:</color> Please bake Navmesh for this scene or reposition NPC closer to "
        "navmesh.";
    // The sight mask set at every activation (layers 0, 10, 11, 13, 20).
    static constexpr int32_t kSearchMask = 1059841;

private:
    friend struct AIProbe; // tests read the private state

    // Scene-event forms of the orders that take a position.
    void GoToObject(core::SceneObject* where, bool runToPos);
    void RotateTowardsObject(core::SceneObject* where, float rotationSpeed, float turnTimer, bool attacking);

    float now() const;
    math::Vec3 position() const;
    math::Vec3 eyePoint() const;
    core::SceneObject* leanPoint() const;
    physics::CapsuleCollider* playerCapsule() const;
    float playerCapsuleHeight() const;
    bool targetIsPlayer() const; // the player's body or its lean point
    bool targetAIThinking() const;
    math::Vec3 placeOf(const core::SceneObject& t) const; // the player: its capsule's centre
    math::Vec3 aimPointOf(const core::SceneObject& t) const;
    // The vehicle the player drives (the roster's link, set by the control switch), or null on foot.
    core::SceneObject* playerVehicle() const;
    // What stands for `t` in the world: while the player drives, the vehicle
    // for the player's body and lean point (both switched off then); else `t`.
    const core::SceneObject& bodyOf(const core::SceneObject& t) const;
    void takePlayerFromCamera();
    // The CameraControl on the main camera, or while the player drives (its rig off) the scene's one.
    CameraControl* playerCamera() const;
    shooter::NpcRoster* roster();
    void setAnimState(int value);
    void speak(const std::string& clip, float volume, bool setVolume);
    void stopAgent();

    // Steps the guard and patrol passes share.
    float takeFirstPassDelay(); // the spread-out wait before a first pass, once
    bool restartAsHunter();     // a hunter respawns as one: the caller's routine ends
    bool watchStep();           // range, player collision, look, search; true: attack now
    void rangeUpdate();
    void ignorePlayerCollision();
    bool lookFindsEnemy(); // true: the caller starts the attack
    void searchRoster();
    void followStep(bool initAnim);
    void stopStep();

    // The full overlay's shapes for this soldier.
    void drawOverlay();

    // Trace events.
    const char* detectCause() const; // what made the NPC notice its target
    void traceDetect(const char* cause);
    void traceLost(const char* reason);
    std::string targetName() const;

    const char* mode_ = "inert"; // the routine in charge, for the overlay
    float firstPassDelay_ = 0;  // spreads the first passes of NPCs spawned together
    bool attackAnnounced_ = false; // a detect event was written for the running attack
    std::string attackTargetName_; // what the running attack is after, for its lost event
};

} // namespace rl::game
