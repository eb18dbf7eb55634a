// shooter/vitals: hit points and what takes hits.
//
//   PlayerVitals    the player's hit points, aiming flag and the use action
//   DamageReceiver  a target's or an NPC soldier's hit points, hit reactions,
//                   death event and fall
//
// Hit points are plain numbers (100 by default); times are game-time seconds.
// On an object that carries an NPC brain (npc_brain.h) the receiver also
// writes the brain's hit reactions and runs the soldier's death: see
// DamageReceiver::applyDamage.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

namespace rl::shooter {

class InputState;
class NpcBrain;

// ---- PlayerVitals ----

class PlayerVitals : public core::Behaviour {
public:
    float hitPoints = 100, maxHitPoints = 100;
    bool dead = false;        // hit points reached 0 (onDeath was raised)
    bool zoomed = false;      // aiming (written by WeaponRack)
    bool rigDetached = false; // the camera rig hangs at the top of the hierarchy, not under the player
    float useDistance = 2.5f; // reach of the use ray, world units
    core::Ref<core::SceneObject> weaponObj;
    core::Ref<core::SceneObject> cameraObj; // the main camera, for the use ray
    int32_t useMask = -1;
    core::Ref<core::SceneObject> lastUsed; // what the last use action reached, or null
    core::Event onDeath;
    // The hits taken, for the HUD's damage arc and the camera's shake.
    int32_t hitsTaken = 0;          // hits that took hit points
    float lastHitTime = -100;       // game time of the last one
    float lastHitAmount = 0;        // hit points it took
    math::Vec3 lastHitFrom{0.0f};   // where it came from, when lastHitHasSource
    bool lastHitHasSource = false;  // the caller (or the feedback, for NPC rounds) said where

    // Takes `amount` (>= 0) hit points, never below 0; onDeath once at 0.
    void applyDamage(float amount);
    // The same, from a shot or blast at world point `from`.
    void applyDamageFrom(float amount, math::Vec3 from);
    // Scene-data and script form: ("ApplyDamageFrom", [amount, x, y, z]).
    void damageFrom(float amount, float x, float y, float z) { applyDamageFrom(amount, math::Vec3(x, y, z)); }
    // Gives back `amount` (>= 0) hit points up to maxHitPoints; not to the dead.
    void healPlayer(float amount);
    // The use action: a ray of useDistance from the camera forward; calls
    // "OnUse" on the first component of the hit object or an ancestor whose
    // class has it, and commands the NPC the object belongs to when its brain
    // thinks, is faction 1 and has followOnUse. Triggers without either are
    // passed through.
    void use();
    // Finds the input on this object and the main camera when cameraObj is empty.
    void onBegin() override;
    // Runs the use action on the Use control (not while paused or dead).
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<PlayerVitals>& c);

private:
    void takeHit(float amount, const math::Vec3* from);
    core::Ref<InputState> input_;
};

// ---- DamageReceiver ----

// Health of a target or an NPC; raises its death event once.
class DamageReceiver : public core::Behaviour {
public:
    float hitPoints = 100;
    float initialHitPoints = 100; // hitPoints at onBegin
    bool dead = false;
    bool fallOnDeath = true; // tip the object over when it dies (soldiers with a "Die" state play it instead)
    float fallTime = 0.5f;   // seconds the tip-over takes (0: at once)
    // A soldier shot by the player while the player stands unseen behind it
    // (the brain's playerIsBehind) takes this many times the damage.
    float stealthMultiplier = 4;
    // Below this fraction of initialHitPoints a hit turns the soldier on its attacker.
    static constexpr float kTurnOnAttackerBelow = 0.65f;
    core::Ref<core::SceneObject> lastAttacker;
    core::Event onDeath;

    // Takes `amount` (>= 0) hit points; `attacker` (may be null) is the
    // shooter's object: the player's, or an NPC's. Hits on the dead are
    // ignored. On a soldier: every hit stamps attackedTime; while it is not
    // damaged, not a hunter and below 65 % of its starting health, a hit by
    // an NPC of another faction or by the player (unless ignoreFriendlyFire)
    // makes the attacker its target; a stealth hit multiplies the damage.
    // At 0: the death sequence once (roster, spawn source, routines, brain,
    // gun and agent off, the "Die" state or the tip-over, the pin off), then onDeath.
    void applyDamage(float amount, core::SceneObject* attacker = nullptr);
    // Scene-data form of ApplyDamage without an attacker.
    void damage(float amount) { applyDamage(amount); }
    // Takes the starting hit points as initialHitPoints.
    void onBegin() override;
    // Advances the tip-over after death.
    void onTick() override;
    // Registers the scene-data fields and methods.
    static void describe(core::ClassInfo<DamageReceiver>& c);

private:
    void tip(float fraction);
    NpcBrain* brain();                       // the soldier's brain on this object, or null
    void react(NpcBrain& b, core::SceneObject* attacker, bool byPlayer);
    void soldierDies(NpcBrain& b);
    NpcBrain* brain_ = nullptr;
    core::Ref<core::Behaviour> brainAlive_; // tells brain_ is gone
    bool falling_ = false;
    float fallStart_ = 0, fallDone_ = 0;
    math::Quat fallFrom_{1, 0, 0, 0};
    math::Vec3 fallPos_{0.0f}, fallPivot_{0.0f}, fallAxis_{1, 0, 0};
};

} // namespace rl::shooter
