#include "mission/truck_damage.h"

#include "mission/game_manager.h"

#include <algorithm>
#include <cmath>

namespace rl::game {

void TruckDamage::findParts() {
    looked_ = true;
    body_ = object().getComponent<physics::Rigidbody>();
    receiver_ = object().getComponent<shooter::DamageReceiver>();
    if (!body_) reportMissing("Rigidbody (on the truck's object: crashes are not counted)");
    if (!receiver_) reportMissing("DamageReceiver (on the truck's object: rounds are not counted)");
    if (body_ && !body_->isKinematic) lastVelocity_ = body_->velocity();
}

void TruckDamage::onBegin() { findParts(); }

void TruckDamage::onActivate() {
    impact_ = 0;
    if (physics::Rigidbody* b = body_.get(); b && !b->isKinematic) lastVelocity_ = b->velocity();
}

// What the receiver lost since the last frame, as vehicle health; the pool is filled again.
float TruckDamage::roundsDamage() {
    shooter::DamageReceiver* r = receiver_.get();
    if (!r) return 0;
    const float lost = r->initialHitPoints - r->hitPoints;
    core::SceneObject* attacker = r->lastAttacker.get();
    const bool byPlayer = attacker && attacker->getComponent<shooter::PlayerVitals>();
    r->hitPoints = r->initialHitPoints;
    r->dead = false; // a pool emptied in one frame must not stop the next rounds counting
    if (!(lost > 0) || byPlayer) return 0;
    return lost * std::max(0.0f, hitDamage);
}

// An impact is the velocity change beyond what driving gives, gathered while
// it lasts (Bullet may spread a crash over a few steps) and paid when it ends.
float TruckDamage::crashDamageNow() {
    physics::Rigidbody* b = body_.get();
    if (!b) return 0;
    if (b->isKinematic || !b->isActiveAndEnabled()) {
        // Parked: it stands still, and is released from rest. (A kinematic body
        // reports the speed of its last move, a teleport included: no impact.)
        lastVelocity_ = math::Vec3(0.0f);
        impact_ = 0;
        return 0;
    }
    const math::Vec3 v = b->velocity();
    const float dt = world().time().deltaTime;
    const float excess = glm::length(v - lastVelocity_) - std::max(0.0f, drivenAccel) * dt;
    lastVelocity_ = v;
    if (dt > 0 && std::isfinite(excess) && excess > 0) {
        impact_ += excess;
        return 0;
    }
    const float impact = impact_;
    impact_ = 0;
    if (!(impact > crashThreshold)) return 0;
    lastImpact = impact;
    return (impact - crashThreshold) * std::max(0.0f, crashDamage);
}

void TruckDamage::onTick() {
    if (!looked_) findParts();
    float damage = roundsDamage() + crashDamageNow();
    GameManager* gm = GameManager::instance.get();
    if (!wrecked_ && transform().position().y < lostBelow) {
        wrecked_ = true;
        if (gm) damage = std::max(damage, gm->currentHealth);
    }
    if (damage > 0) {
        if (gm) {
            damageDealt += damage;
            gm->DamagingCar(damage);
        } else {
            reportMissing("GameManager.instance (no mission controller: the truck's damage goes nowhere)");
        }
    }
    if (ui::Image* bar = healthBar.get(); bar && gm) bar->setFillAmount(std::clamp(gm->currentHealth, 0.0f, 1.0f));
}

void TruckDamage::describe(core::ClassInfo<TruckDamage>& c) {
    using C = TruckDamage;
    c.field("drivenAccel", &C::drivenAccel)
        .hint(0, 100, "m/s2")
        .field("crashThreshold", &C::crashThreshold)
        .hint(0, 50, "m/s")
        .field("crashDamage", &C::crashDamage)
        .hint(0, 1)
        .field("hitDamage", &C::hitDamage)
        .hint(0, 1)
        .field("lostBelow", &C::lostBelow)
        .hint(-1000, 0, "m")
        .field("healthBar", &C::healthBar)
        .field("lastImpact", &C::lastImpact)
        .field("damageDealt", &C::damageDealt);
}

} // namespace rl::game
