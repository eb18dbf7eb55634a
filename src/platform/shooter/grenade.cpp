/*
 * Throws a grenade from the camera and later blows it up. throwGrenade puts the object together
 * before awakening it, then launches it; onBegin fixes the moment of the blast. When that passes,
 * onTick hurts what is in range once, hides the model and plays the bang. The object lives on as
 * the sound's source, and later ticks remove it.
 */
#include "platform/shooter/grenade.h"

#include "platform/audio/audio.h"
#include "platform/render/render.h"
#include "platform/shooter/common.h"
#include "platform/shooter/feedback.h"
#include "platform/shooter/vitals.h"
#include "platform/shooter/weapons.h"

#include <algorithm>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

// ---- The off-hand throw ----

void WeaponRack::throwGrenade() {
    core::SceneObject* cam = cameraObj.get();
    if (!cam) {
        reportMissing("cameraObj (the grenade is thrown from the camera)");
        return;
    }
    // Counted down after the camera check, so a failed throw costs nothing. The number left is not
    // tested here: the caller must know there is one.
    --grenades;
    core::Transform& view = cam->transform();
    core::SceneObject* g = world().createObject("Grenade", nullptr, false);
    g->transform().setPosition(view.position() + view.forward() * 0.6f - view.up() * 0.1f);
    g->transform().setLocalScale(math::Vec3(0.16f));
    auto* mr = g->addComponent<render::MeshRenderer>();
    mr->mesh = "sphere";
    mr->materials = {"gun_metal"};
    g->addComponent<physics::SphereCollider>()->radius = 0.5f; // scaled with the object: 8 cm
    auto* body = g->addComponent<physics::Rigidbody>();
    body->mass = 0.4f;
    auto* grenade = g->addComponent<Grenade>();
    // creditHit searches upward from this object for the PlayerVitals; with a null thrower no hit
    // is credited.
    grenade->thrower = vitals ? &vitals->object() : nullptr;
    world().awaken(*g);
    body->setVelocity(view.forward() * grenadeSpeed + math::kUp * 2.5f);
    // The thrower's own capsule must not swat its grenade away.
    if (vitals)
        if (auto* own = vitals->object().getComponent<physics::Collider>())
            if (auto* phys = physics::physicsWorld())
                phys->ignoreCollision(*own, *g->getComponent<physics::SphereCollider>());
}

// ---- Grenade ----------------------------------------------------------------------------

void Grenade::onBegin() { explodeAt_ = now(world()) + fuse; }

void Grenade::onTick() {
    if (exploded_) {
        // Gone once the bang has played out.
        auto* src = object().getComponent<audio::AudioSource>();
        if (!src || !src->isPlaying()) world().destroy(object());
        return;
    }
    // The deadline is in scaled time, so a pause holds the fuse.
    if (paused(world()) || now(world()) < explodeAt_) return;
    exploded_ = true;
    math::Vec3 centre = transform().position();
    std::vector<core::Collider*> near;
    if (auto* phys = physics::physicsWorld())
        phys->overlapSphere(centre, radius, near, -1, physics::TriggerHits::Ignore);
    // Each receiver once, however many colliders it has.
    std::vector<core::Object*> hurt;
    for (core::Collider* c : near) {
        // The walk ends at the first object with a DamageReceiver or PlayerVitals, and a
        // DamageReceiver wins where both are present.
        for (core::SceneObject* o = &c->object(); o; o = o->parent()) {
            auto* dr = o->getComponent<DamageReceiver>();
            auto* pv = o->getComponent<PlayerVitals>();
            core::Object* who = dr ? static_cast<core::Object*>(dr) : static_cast<core::Object*>(pv);
            if (!who) continue;
            if (std::find(hurt.begin(), hurt.end(), who) == hurt.end()) {
                hurt.push_back(who);
                // The distance runs to the receiver's origin, which can lie outside the radius
                // while a collider reaches in; the clamp then still gives a tenth. By default, 3
                // units away takes 60 and 5.7 takes 12.
                float d = math::distance(centre, o->transform().position());
                float amount = damage * std::clamp(1.0f - d / radius, 0.1f, 1.0f);
                if (dr) {
                    // Read before the damage lands, so a corpse earns no hit and a kill counts
                    // once.
                    bool wasAlive = !dr->dead;
                    dr->applyDamage(amount, thrower.get());
                    if (wasAlive) creditHit(thrower.get(), dr->dead);
                } else {
                    pv->applyDamageFrom(amount, centre);
                }
            }
            break;
        }
    }
    if (auto* mr = object().getComponent<render::MeshRenderer>()) mr->setEnabled(false);
    explosionEffects(world(), centre, radius);
    // Made kinematic so the source stays where the blast was.
    if (auto* body = object().getComponent<physics::Rigidbody>()) body->setKinematic(true);
    object().addComponent<audio::AudioSource>()->playOneShot("explosion");
}

void Grenade::describe(core::ClassInfo<Grenade>& c) {
    // The fuse is read once in onBegin, so changing it later does not move the blast.
    c.field("fuse", &Grenade::fuse).field("radius", &Grenade::radius).field("damage", &Grenade::damage);
}

} // namespace rl::shooter
