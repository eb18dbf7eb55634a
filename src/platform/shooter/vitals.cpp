/*
 * Keeps the health of the player and of everything else that can be hurt, and carries out what
 * follows from a hit. PlayerVitals records each hit for others to read and sends the use key along
 * the camera's line of sight. DamageReceiver takes damage for targets and soldiers: it lets a
 * soldier's brain turn on the attacker, and at zero it shuts the soldier down and either plays a
 * death clip or tips the object over. In both classes dead is set before onDeath is invoked, and
 * further damage is then ignored, so a listener that deals damage cannot set off a second death.
 */
#include "platform/shooter/vitals.h"

#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/minimap/minimap.h"
#include "platform/shooter/common.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/npc_common.h"
#include "platform/shooter/npc_gun.h"
#include "platform/shooter/npc_roster.h"
#include "platform/shooter/npc_spawn.h"

#include <algorithm>
#include <string>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- PlayerVitals ------------------------------------------------------------------

void PlayerVitals::onBegin() {
    input_ = object().getComponent<InputState>();
    if (!cameraObj) cameraObj = mainCamera(world());
}

void PlayerVitals::applyDamage(float amount) { takeHit(amount, nullptr); }

// The pointer is good only during the call; takeHit copies the position out of it.
void PlayerVitals::applyDamageFrom(float amount, Vec3 from) { takeHit(amount, &from); }

// Both damage calls end here; a null source means the direction is unknown.
void PlayerVitals::takeHit(float amount, const Vec3* from) {
    // Written as a negated comparison so that NaN is refused along with negative amounts.
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    // A hit of 0 is not counted, so hitsTaken and lastHitTime change only for real damage.
    if (dead || amount == 0) return;
    ++hitsTaken;
    lastHitTime = now(world());
    lastHitAmount = amount;
    // Without a source, lastHitFrom keeps the position of an earlier hit, so readers must check
    // this flag first. All of this is stored before onDeath, and its listeners see the fatal hit.
    lastHitHasSource = from != nullptr;
    if (from) lastHitFrom = *from;
    // Health stops at 0 while lastHitAmount keeps the full amount: a hit of 45 at 30 health leaves
    // 0 and records 45.
    hitPoints = std::max(0.0f, hitPoints - amount);
    if (hitPoints <= 0) {
        dead = true;
        onDeath.invoke();
    }
}

void PlayerVitals::healPlayer(float amount) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": HealPlayer takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    // Healing does not bring a dead player back.
    if (dead) return;
    hitPoints = std::min(maxHitPoints, hitPoints + amount);
}

// Walks along the ray from the camera until something responds or something solid is in the way.
void PlayerVitals::use() {
    // Cleared first, so after a use that reached nothing it is null and not the previous object.
    lastUsed = nullptr;
    SceneObject* cam = cameraObj.get();
    if (!cam) cam = mainCamera(world());
    if (!cam) {
        reportMissing("cameraObj");
        return;
    }
    physics::PhysicsWorld* phys = physics::physicsWorld();
    if (!phys || !(useDistance > 0)) return;
    std::vector<physics::RaycastHit> hits;
    // Triggers are included because a usable thing may be only a trigger volume.
    phys->raycastAll(cam->transform().position(), cam->transform().forward(), useDistance, hits, maskOf(useMask),
                     physics::TriggerHits::Collide);
    SceneObject* rig = cam->parent();
    for (const physics::RaycastHit& h : hits) {
        SceneObject* o = &h.collider->object();
        // The ray starts inside the player's own setup, so his body, the camera's parent and the
        // weapon must not block it.
        if (isUnder(o, &object()) || isUnder(o, rig) || isUnder(o, weaponObj.get())) continue;
        bool used = callUpward(o, "OnUse");
        bool commanded = false;
        // Tried even when OnUse was already taken, so one press can do both. Only a thinking
        // soldier of faction 1 with followOnUse obeys; one who does not stops the ray like a wall
        // if his collider is solid.
        if (NpcBrain* b = brainAbove(o); b && b->thinking()) {
            NpcShared s = b->shared();
            if (s.factionNum == 1 && s.followOnUse) {
                b->commandNpc();
                commanded = true;
            }
        }
        if (used || commanded) {
            lastUsed = o;
            return;
        }
        // A trigger with nothing to use lets the ray through; a solid thing stops it.
        if (!h.collider->isTrigger) return;
    }
}

void PlayerVitals::onTick() {
    if (paused(world())) return;
    if (const InputState* in = input_.get(); in && in->usePressed && !dead) use();
}

void PlayerVitals::describe(core::ClassInfo<PlayerVitals>& c) {
    using C = PlayerVitals;
    c.field("hitPoints", &C::hitPoints)
        .field("maxHitPoints", &C::maxHitPoints)
        .field("dead", &C::dead)
        .field("zoomed", &C::zoomed)
        .field("rigDetached", &C::rigDetached)
        .field("useDistance", &C::useDistance)
        .field("weaponObj", &C::weaponObj)
        .field("cameraObj", &C::cameraObj)
        .field("useMask", &C::useMask)
        .field("lastUsed", &C::lastUsed)
        .field("hitsTaken", &C::hitsTaken)
        .field("lastHitTime", &C::lastHitTime)
        .field("lastHitAmount", &C::lastHitAmount)
        .field("lastHitFrom", &C::lastHitFrom)
        .field("lastHitHasSource", &C::lastHitHasSource)
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::applyDamage)
        .method("ApplyDamageFrom", &C::damageFrom)
        .method("HealPlayer", &C::healPlayer)
        .method("Use", &C::use);
}

// ---- DamageReceiver ----------------------------------------------------------------

void DamageReceiver::onBegin() {
    // Kept as the full value that react measures the remaining health against.
    initialHitPoints = hitPoints;
    brain();
}

NpcBrain* DamageReceiver::brain() {
    // The raw pointer is used only while brainAlive_ still refers to the behaviour behind it.
    // Otherwise, and also when none was found, the brain is looked up again.
    if (brain_ && brainAlive_) return brain_;
    brain_ = brainOf(&object());
    brainAlive_ = brain_ ? &brain_->brainBehaviour() : nullptr;
    return brain_;
}

// The order matters: the stealth bonus is settled first, then the health is reduced, and only then
// does the brain react, because its decision depends on the health left. An amount of 0 still
// counts as an attack here.
void DamageReceiver::applyDamage(float amount, SceneObject* attacker) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead) return;
    lastAttacker = attacker;
    NpcBrain* b = brain();
    bool byPlayer = attacker && findUp<PlayerMotor>(attacker) != nullptr;
    // A multiplier of 2 turns a hit of 30 from behind into 60; a negative one counts as 0, so it
    // cannot heal.
    if (b && byPlayer && b->shared().playerIsBehind) amount *= std::max(0.0f, stealthMultiplier);
    hitPoints -= amount;
    if (b) react(*b, attacker, byPlayer);
    if (hitPoints > 0) {
        // The trigger is set only if the animator has such a state, since models without a hit
        // clip are allowed.
        if (auto* a = object().getComponentInChildren<anim::Animator>();
            a && std::find(a->stateNames.begin(), a->stateNames.end(), "Hit") != a->stateNames.end())
            a->setTrigger("Hit");
        return;
    }
    hitPoints = 0;
    dead = true;
    bool played = false;
    if (b) {
        soldierDies(*b);
        // A soldier with a death clip plays it where it stands; the tip-over is for those without.
        if (auto* a = object().getComponentInChildren<anim::Animator>();
            a && std::find(a->stateNames.begin(), a->stateNames.end(), "Die") != a->stateNames.end()) {
            a->play("Die");
            played = true;
        }
    }
    if (fallOnDeath && !played) {
        // The pose at death is stored once, and each step of the fall is worked out from it, so no
        // error builds up.
        fallFrom_ = transform().rotation();
        fallPos_ = transform().position();
        fallAxis_ = transform().right();
        // Tip about the foot of the collider, so a standing target falls onto the ground.
        fallPivot_ = fallPos_;
        // The lower bound of the collider gives the ground height. For an object with its origin 1
        // above its foot, the pivot lies 1 below the origin.
        if (auto* col = object().getComponent<physics::Collider>()) fallPivot_.y = col->bounds().first.y;
        fallStart_ = now(world());
        fallDone_ = fallStart_ + std::max(0.0f, fallTime);
        falling_ = true;
        // An inactive or disabled receiver cannot count on a tick to finish the fall, so it goes
        // straight to the end pose.
        if (fallTime <= 0 || !isActiveAndEnabled()) {
            tip(1);
            falling_ = false;
        }
    }
    onDeath.invoke();
}

// Decides whether a hurt soldier changes his target. The time of the attack is noted in any case;
// the change happens once, below the health threshold, and not while he already hunts the player.
void DamageReceiver::react(NpcBrain& b, SceneObject* attacker, bool byPlayer) {
    NpcShared s = b.shared();
    s.attackedTime = now(world());
    if (s.damaged || s.huntPlayer || !(hitPoints < kTurnOnAttackerBelow * initialHitPoints)) return;
    if (byPlayer) {
        if (s.ignoreFriendlyFire) return;
        // Cannot be null: byPlayer is true only if this same search succeeded in applyDamage.
        PlayerMotor* m = findUp<PlayerMotor>(attacker);
        s.target = &m->object();
        s.targetEyeHeight = playerAimHeight(*m);
        // The player has no brain, so one left from an earlier target must be cleared.
        b.setTargetBrain(nullptr);
        s.playerAttacked = true;
        s.damaged = true;
        return;
    }
    NpcBrain* other = brainAbove(attacker);
    // His own shots and those of his own faction do not turn him.
    if (!other || other == &b) return;
    NpcShared o = other->shared();
    if (o.factionNum == s.factionNum) return;
    s.target = &other->brainObject();
    b.setTargetBrain(other);
    s.targetEyeHeight = o.eyeHeight;
    s.damaged = true;
}

void DamageReceiver::soldierDies(NpcBrain& b) {
    NpcShared s = b.shared();
    if (audio::AudioSource* voice = s.vocalFx.get()) voice->stop();
    // Off the roster he is also no longer found by whatever goes through its members, such as the
    // aim assist.
    if (NpcRoster* r = rosterOf(world())) r->remove(b);
    if (NpcSpawnSource* src = s.npcSpawnSource.get()) src->remove(b);
    // Routines are stopped as well as the behaviour disabled, so nothing begun earlier goes on
    // steering the body.
    b.brainBehaviour().stopAllRoutines();
    b.brainBehaviour().setEnabled(false);
    SceneObject& body = b.brainObject();
    // A gun on the body itself is preferred to one on a child.
    if (NpcGun* g = body.getComponent<NpcGun>() ? body.getComponent<NpcGun>() : body.getComponentInChildren<NpcGun>())
        g->setEnabled(false);
    if (core::Behaviour* nav = b.navigator()) nav->setEnabled(false);
    std::vector<minimap::MinimapPin*> pins;
    body.getComponentsInChildren(pins, true);
    for (minimap::MinimapPin* p : pins)
        p->showing = false;
}

// Sets the pose for a share of the fall from 0 to 1. The square makes it start slowly: halfway
// through the time it has tipped 22.5 of the 90 degrees.
void DamageReceiver::tip(float fraction) {
    float f = math::clamp01(fraction);
    // Backwards (the top away from the front), accelerating like a fall.
    math::Quat q = math::angleAxis(-90.0f * f * f, fallAxis_);
    transform().setRotation(q * fallFrom_);
    // The offset from the pivot turns with the body, so the foot stays put. An origin 1 above the
    // pivot ends level with it, 1 unit to the side.
    transform().setPosition(fallPivot_ + q * (fallPos_ - fallPivot_));
}

void DamageReceiver::onTick() {
    if (!falling_) return;
    float t = now(world());
    float span = fallDone_ - fallStart_;
    // A span of zero would divide by zero, so it counts as finished.
    float f = span > 0 ? (t - fallStart_) / span : 1.0f;
    // The last frame usually overshoots 1; tip clamps it, so the fall ends at exactly 90 degrees
    // before falling_ is cleared.
    tip(f);
    if (f >= 1) falling_ = false;
}

void DamageReceiver::describe(core::ClassInfo<DamageReceiver>& c) {
    using C = DamageReceiver;
    c.field("hitPoints", &C::hitPoints)
        .field("initialHitPoints", &C::initialHitPoints)
        .field("dead", &C::dead)
        .field("fallOnDeath", &C::fallOnDeath)
        .field("fallTime", &C::fallTime)
        .field("stealthMultiplier", &C::stealthMultiplier)
        .field("lastAttacker", &C::lastAttacker)
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::damage)
        .method("ApplyDamageFrom", &C::applyDamage);
}

} // namespace rl::shooter
