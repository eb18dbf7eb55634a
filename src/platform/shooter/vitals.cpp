#include "platform/shooter/vitals.h"

#include "platform/core/log.h"
#include "platform/shooter/common.h"
#include "platform/shooter/motor.h"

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

void PlayerVitals::applyDamage(float amount) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead || amount == 0) return;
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
    if (dead) return;
    hitPoints = std::min(maxHitPoints, hitPoints + amount);
}

void PlayerVitals::use() {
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
    phys->raycastAll(cam->transform().position(), cam->transform().forward(), useDistance, hits, maskOf(useMask),
                     physics::TriggerHits::Collide);
    SceneObject* rig = cam->parent();
    for (const physics::RaycastHit& h : hits) {
        SceneObject* o = &h.collider->object();
        if (isUnder(o, &object()) || isUnder(o, rig) || isUnder(o, weaponObj.get())) continue;
        bool used = callUpward(o, "OnUse");
        bool commanded = callUpward(o, "CommandNPC");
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
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::applyDamage)
        .method("HealPlayer", &C::healPlayer)
        .method("Use", &C::use);
}

// ---- DamageReceiver ----------------------------------------------------------------

void DamageReceiver::onBegin() { initialHitPoints = hitPoints; }

void DamageReceiver::applyDamage(float amount, SceneObject* attacker) {
    if (!(amount >= 0)) {
        core::log::error(describeSelf() + ": ApplyDamage takes an amount of 0 or more, got " + std::to_string(amount));
        return;
    }
    if (dead) return;
    lastAttacker = attacker;
    hitPoints -= amount;
    if (hitPoints > 0) return;
    hitPoints = 0;
    dead = true;
    if (fallOnDeath) {
        fallFrom_ = transform().rotation();
        fallPos_ = transform().position();
        fallAxis_ = transform().right();
        // Tip about the foot of the collider, so a standing target falls onto the ground.
        fallPivot_ = fallPos_;
        if (auto* col = object().getComponent<physics::Collider>()) fallPivot_.y = col->bounds().first.y;
        fallStart_ = now(world());
        fallDone_ = fallStart_ + std::max(0.0f, fallTime);
        falling_ = true;
        if (fallTime <= 0 || !isActiveAndEnabled()) {
            tip(1);
            falling_ = false;
        }
    }
    onDeath.invoke();
}

void DamageReceiver::tip(float fraction) {
    float f = math::clamp01(fraction);
    // Backwards (the top away from the front), accelerating like a fall.
    math::Quat q = math::angleAxis(-90.0f * f * f, fallAxis_);
    transform().setRotation(q * fallFrom_);
    transform().setPosition(fallPivot_ + q * (fallPos_ - fallPivot_));
}

void DamageReceiver::onTick() {
    if (!falling_) return;
    float t = now(world());
    float span = fallDone_ - fallStart_;
    float f = span > 0 ? (t - fallStart_) / span : 1.0f;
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
        .field("lastAttacker", &C::lastAttacker)
        .field("onDeath", &C::onDeath)
        .method("ApplyDamage", &C::damage)
        .method("ApplyDamageFrom", &C::applyDamage);
}

} // namespace rl::shooter
