/*
 * Turns a brain's last known aim point into one hitscan round and shows it for a moment. A shot
 * passes the refire gate, picks a direction within the spread cone, casts a ray and hands damage
 * to what it meets, then switches on the flash and tracer with an end time for each. The tick
 * hides them once game time reaches those ends, and deactivation hides them at once. An end time
 * of -1 means nothing is waiting to be hidden.
 */
#include "platform/shooter/npc_gun.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/shooter/common.h"
#include "platform/shooter/feedback.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/vitals.h"

#include <algorithm>
#include <cmath>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

bool NpcGun::fire(NpcBrain& shooter) {
    if (!isActiveAndEnabled()) return false;
    float t = now(world());
    // The small slack lets a shot due exactly now through despite float rounding. A negative
    // interval counts as zero, and the initial lastShotTime of -100 leaves the first shot free to
    // go.
    if (t + 1e-6f < lastShotTime + std::max(0.0f, refireInterval)) return false;
    lastShotTime = t;
    ++shotsFired;

    SceneObject& body = shooter.brainObject();
    NpcShared s = shooter.shared();
    Vec3 origin = muzzle ? muzzle->transform().position() : body.transform().position() + math::kUp * s.eyeHeight;
    // The brain keeps its last known aim point current for the player and for NPC targets alike.
    Vec3 aim = s.lastVisibleTargetPosition;
    Vec3 dir = aim - origin;
    float len = glm::length(dir);
    // An aim point on top of the muzzle, or one that is not finite, gives no usable direction, so
    // the round goes along the body's forward instead of dividing by zero.
    dir = (len > 1e-4f && std::isfinite(len)) ? dir / len : body.transform().forward();
    if (spread > 0) {
        // Uniform over the cone's disc: `spread` is its half-angle.
        math::Quat q = math::lookRotation(dir);
        // The square root offsets the disc's area growing with the radius squared; without it
        // rounds would crowd the centre. With spread 2, a random value of 0.25 gives 1 degree, so
        // a quarter of the rounds land within half the angle.
        float off = spread * std::sqrt(core::random().value());
        float around = core::random().range(0.0f, 360.0f);
        // Read from the inside out: tilt forward by `off`, roll that around the forward axis, then
        // turn the result onto the aim direction.
        dir = q * (math::angleAxis(around, math::kForward) * (math::angleAxis(off, math::kRight) * math::kForward));
    }

    // Until something is hit the round ends at full range, so a miss still gives the tracer a
    // path.
    Vec3 end = origin + dir * std::max(0.0f, range);
    std::string hitPath, what = "none";
    if (physics::PhysicsWorld* phys = physics::physicsWorld(); phys && range > 0) {
        phys->raycastAll(origin, dir, range, hits_, maskOf(hitMask), physics::TriggerHits::Ignore);
        // The first hit not skipped takes the round and ends the loop, so this relies on hits_
        // running from near to far.
        for (const physics::RaycastHit& h : hits_) {
            SceneObject* o = &h.collider->object();
            // The shooter's own colliders (and its rifle's) never stop its round.
            if (isUnder(o, &body) || isUnder(o, &object())) continue;
            end = h.point;
            hitPath = o->path();
            if (PlayerVitals* pv = findUp<PlayerVitals>(o)) {
                pv->applyDamageFrom(damage, origin);
                ++hitsOnPlayer;
                what = "player";
            } else if (DamageReceiver* dr = findUp<DamageReceiver>(o)) {
                dr->applyDamage(damage, &body);
                // A receiver with no brain above it still takes damage, but is traced as "target"
                // and left out of hitsOnNpcs.
                if (brainAbove(o)) ++hitsOnNpcs;
                what = brainAbove(o) ? "npc" : "target";
            } else {
                what = "world";
            }
            impactEffects(world(), o, h.point, h.normal);
            break;
        }
    }

    if (SceneObject* f = muzzleFlash.get()) {
        f->setActive(true);
        flashEnd_ = t + flashTime;
    }
    if (SceneObject* tr = tracer.get()) {
        // A unit-long tracer along its +z, centred, stretched over the round's path.
        if (!tracerScaleKept_) {
            tracerScale_ = tr->transform().localScale();
            tracerScaleKept_ = true;
        }
        Vec3 path = end - origin;
        float pathLen = glm::length(path);
        // With the muzzle at z 0 and the hit at z 10, the tracer sits at z 5 with a z scale of 10.
        tr->transform().setPosition(origin + path * 0.5f);
        if (pathLen > 1e-4f) tr->transform().setRotation(math::lookRotation(path / pathLen));
        tr->transform().setLocalScale(Vec3(tracerScale_.x, tracerScale_.y, pathLen));
        tr->setActive(true);
        tracerEnd_ = t + tracerTime;
    }
    if (!shotSound.empty()) {
        audio::AudioSource* src = object().getComponent<audio::AudioSource>();
        if (!src) src = object().addComponent<audio::AudioSource>();
        src->playOneShot(shotSound);
    }
    core::log::trace("npc_shot", {{"npc", body.path()}, {"hit", what}, {"object", hitPath}, {"damage", double(damage)}});
    return true;
}

void NpcGun::onTick() {
    float t = now(world());
    if (flashEnd_ >= 0 && t >= flashEnd_) {
        flashEnd_ = -1;
        if (SceneObject* f = muzzleFlash.get()) f->setActive(false);
    }
    if (tracerEnd_ >= 0 && t >= tracerEnd_) {
        tracerEnd_ = -1;
        if (SceneObject* tr = tracer.get()) tr->setActive(false);
    }
}

void NpcGun::onDeactivate() {
    // A gun switched off mid-shot (its soldier died) leaves no flash hanging in the air.
    if (SceneObject* f = muzzleFlash.get(); f && flashEnd_ >= 0) f->setActive(false);
    if (SceneObject* tr = tracer.get(); tr && tracerEnd_ >= 0) tr->setActive(false);
    // Clearing both ends keeps a later tick from acting on a shot already hidden here.
    flashEnd_ = tracerEnd_ = -1;
}

void NpcGun::describe(core::ClassInfo<NpcGun>& c) {
    using C = NpcGun;
    c.field("refireInterval", &C::refireInterval)
        .hint(0, 10, "s")
        .field("spread", &C::spread)
        .hint(0, 45, "deg")
        .field("damage", &C::damage)
        .field("range", &C::range)
        .hint(0, 2000, "m")
        .field("hitMask", &C::hitMask)
        .field("muzzle", &C::muzzle)
        .field("muzzleFlash", &C::muzzleFlash)
        .field("flashTime", &C::flashTime)
        .hint(0, 1, "s")
        .field("tracer", &C::tracer)
        .field("tracerTime", &C::tracerTime)
        .hint(0, 1, "s")
        .field("shotSound", &C::shotSound)
        .field("lastShotTime", &C::lastShotTime)
        .field("shotsFired", &C::shotsFired)
        .field("hitsOnPlayer", &C::hitsOnPlayer)
        .field("hitsOnNpcs", &C::hitsOnNpcs);
}

} // namespace rl::shooter
