/*
 * Turns shots, hits and blasts into particles, sounds, weapon-model motion and camera shake. A
 * shot enters at shotEffects, which kicks the rack's WeaponFeedback, plays the weapon's clip,
 * spawns flash, smoke and tracer, and hands whatever was struck to impactEffects for the puff,
 * mark and sound. A blast spawns its own particles and adds trauma to the WeaponFeedback
 * components in reach. Those calls just raise kick and trauma; the late tick decays both, then
 * poses the current weapon and writes the camera's shake from them. Hit and kill counts take a
 * separate path through creditHit, which the code dealing the damage calls.
 */
#include "platform/shooter/feedback.h"

#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/shooter/common.h"
#include "platform/shooter/motor.h"
#include "platform/shooter/npc_brain.h"
#include "platform/shooter/vitals.h"
#include "platform/shooter/weapons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace rl::shooter {

using namespace detail;
using core::SceneObject;
using math::Vec3;

namespace {

// The renderer that shows `o`: its own, one below, else one above.
const render::MeshRenderer* surfaceOf(SceneObject* o) {
    // The search goes down before it goes up, so an object with a model below it is judged by that
    // model, and a bare collider falls back to the model it hangs under.
    if (auto* r = o->getComponent<render::MeshRenderer>()) return r;
    if (auto* r = o->getComponentInChildren<render::MeshRenderer>()) return r;
    for (SceneObject* p = o->parent(); p; p = p->parent())
        if (auto* r = p->getComponent<render::MeshRenderer>()) return r;
    return nullptr;
}

// The material most of a renderer's surface wears: its largest slot's.
const std::string& mainMaterial(const render::MeshRenderer& r) {
    // The strict comparison keeps the first of equal slots: index counts 300, 900, 900 pick slot
    // 1. Slot 0 stands when there is no mesh data or no submesh has indices.
    size_t best = 0, bestCount = 0;
    if (const mesh::Mesh* m = r.meshData())
        for (size_t i = 0; i < m->submeshes.size(); ++i)
            if (m->submeshes[i].indexCount > bestCount) {
                bestCount = m->submeshes[i].indexCount;
                best = i;
            }
    return r.materialName(best);
}

// Where the barrel ends: the front of the weapon model, near its top (the
// barrel rides above the grip and magazine).
Vec3 muzzleOf(WeaponUnit& unit, const WeaponRack* rack, const ShotReport& shot) {
    SceneObject& o = unit.object();
    const render::MeshRenderer* r = o.getComponent<render::MeshRenderer>();
    if (!r) r = o.getComponentInChildren<render::MeshRenderer>();
    // In third person the view model is hidden: the body's rifle fires, at
    // chest height a little ahead of the player along the shot.
    if ((!r || !r->isActiveAndEnabled()) && rack && rack->vitals) {
        const core::Transform& body = rack->vitals->transform();
        // The shot is flattened to the horizontal. One fired almost straight up or down has no
        // usable heading left, so the body's forward replaces it instead of a division by nearly
        // zero.
        Vec3 ahead = shot.direction;
        ahead.y = 0;
        const float len = glm::length(ahead);
        ahead = len > 1e-4f ? ahead / len : body.forward();
        // The cross product points to the right of the heading: a shot along +z gives +x, so the
        // muzzle sits 0.2 to that side.
        return body.position() + math::kUp * 1.35f + ahead * 0.7f + glm::cross(math::kUp, ahead) * 0.2f;
    }
    if (r)
        if (const mesh::Mesh* m = r->meshData(); m && m->bounds.valid) {
            // The tip is found in the mesh's own space, with +z as the barrel's direction, then
            // carried to the world with the model's scale. Bounds from y 0 to 0.2 put it at y
            // 0.17.
            const mesh::Bounds& b = m->bounds;
            const Vec3 tip(b.center().x, b.max.y - b.size().y * 0.15f, b.max.z + 0.02f);
            return Vec3(r->transform().localToWorld() * math::Vec4(tip, 1.0f));
        }
    // With no usable renderer or bounds the muzzle is guessed from the eye: a little ahead along
    // the shot and slightly below it.
    return shot.origin + shot.direction * 0.6f - math::kUp * 0.1f;
}

// Bigger guns, bigger flash: by the damage of one round.
float flashScale(const WeaponUnit& unit) { return std::clamp(0.7f + unit.damage / 100.0f * 0.8f, 0.7f, 1.5f); }

// Something that moves or falls (a body, a target that tips): no mark stays on it.
bool keepsMarks(SceneObject* o) {
    // The walk covers the ancestors too, because the receiver or rigidbody may sit above the
    // collider that was struck. A kinematic body does not count as moving.
    for (SceneObject* p = o; p; p = p->parent()) {
        if (p->getComponent<DamageReceiver>()) return false;
        if (auto* b = p->getComponent<physics::Rigidbody>(); b && !b->isKinematic) return false;
    }
    return true;
}

// The blend is set just on a source created here; one the object already has keeps its own
// settings.
audio::AudioSource* sourceOn(SceneObject& o, float spatialBlend) {
    auto* src = o.getComponent<audio::AudioSource>();
    if (!src) {
        src = o.addComponent<audio::AudioSource>();
        src->spatialBlend = spatialBlend;
    }
    return src;
}

} // namespace

// ---- Impacts ---------------------------------------------------------------------------------

bool isMetalMaterial(std::string_view name) {
    return name == "metal" || name == "gun_metal" || name == "truck_body" || name == "window_frame";
}

// The default also takes values outside the enum, so the result is never null.
const char* impactName(ImpactKind kind) {
    switch (kind) {
    case ImpactKind::Metal:
        return "metal";
    case ImpactKind::Flesh:
        return "flesh";
    default:
        return "dust";
    }
}

ImpactKind impactKindOf(SceneObject* hit) {
    if (!hit) return ImpactKind::Dust;
    // The flesh tests run before the material test, so a player or soldier whose model wears metal
    // still bleeds.
    if (brainAbove(hit) || findUp<PlayerVitals>(hit) || findUp<PlayerMotor>(hit)) return ImpactKind::Flesh;
    for (SceneObject* o = hit; o; o = o->parent())
        if (o->tag == "Flesh") return ImpactKind::Flesh;
    if (const render::MeshRenderer* r = surfaceOf(hit); r && isMetalMaterial(mainMaterial(*r)))
        return ImpactKind::Metal;
    return ImpactKind::Dust;
}

void impactEffects(core::World& world, SceneObject* hit, Vec3 point, Vec3 normal) {
    const ImpactKind kind = impactKindOf(hit);
    if (render::ParticleSystem* ps = render::ParticleSystem::of(world)) {
        // This table and kClip below are indexed by the enum's values, so their order must follow
        // Dust 0, Metal 1, Flesh 2.
        static constexpr const char* kPuff[] = {"dust", "sparks", "blood"};
        ps->emit(kPuff[static_cast<int>(kind)], point, normal);
        // A null `hit` counts as dust and gets a puff, but there is no surface to leave a mark on.
        if (kind != ImpactKind::Flesh && hit && keepsMarks(hit)) ps->emit("bullet_mark", point, normal);
    }
    static constexpr const char* kClip[] = {"impact_dirt", "impact_metal", "impact_flesh"};
    playClipAt(world, kClip[static_cast<int>(kind)], point, kind == ImpactKind::Flesh ? 0.8f : 0.6f);
}

// ---- Shots -----------------------------------------------------------------------------------

std::string shotClip(const WeaponUnit& unit) {
    // Tested before isMelee, so a melee weapon given its own clip still makes a sound.
    if (!unit.shotSound.empty()) return unit.shotSound;
    if (unit.isMelee) return "";
    static constexpr const char* kByIndex[] = {"shot_rifle", "shot_pistol", "shot_sniper", "shot_smg", "shot_shotgun"};
    // Index 3 gives "shot_smg"; a negative index or one past the table, such as 7, falls back to
    // the rifle.
    const int32_t i = unit.weaponIndex;
    return i >= 0 && i < 5 ? kByIndex[i] : "shot_rifle";
}

void playClipAt(core::World& world, const std::string& clip, Vec3 position, float volume) {
    if (clip.empty()) return;
    // A few sources per world, reused in turn: impacts are short, and a new
    // object per round would churn the scene in a long burst.
    constexpr size_t kPool = 6;
    struct Pool {
        std::array<core::Ref<SceneObject>, kPool> objects;
        size_t next = 0;
    };
    static std::unordered_map<const core::World*, Pool> pools;
    Pool& pool = pools[&world];
    core::Ref<SceneObject>& slot = pool.objects[pool.next];
    // The slots are taken round robin, so the seventh clip returns to the first source whether or
    // not that one has finished.
    pool.next = (pool.next + 1) % kPool;
    if (!slot) {
        SceneObject* o = world.createObject("ImpactSound");
        auto* src = o->addComponent<audio::AudioSource>();
        // The falloff is set once at creation; later uses change just the position and the volume.
        src->rolloffMode = audio::Rolloff::Linear;
        src->minDistance = 2.0f;
        src->maxDistance = 60.0f;
        slot = o;
    }
    slot->transform().setPosition(position);
    auto* src = slot->getComponent<audio::AudioSource>();
    src->volume = volume;
    src->playOneShot(clip);
}

void shotEffects(WeaponUnit& unit, const ShotReport& shot) {
    core::World& world = unit.world();
    // The rack may be null for a weapon that hangs under none. The shot then kicks no view model,
    // and muzzleOf skips its third-person case.
    WeaponRack* rack = findUp<WeaponRack>(&unit.object());
    if (rack)
        if (auto* fb = rack->object().getComponent<WeaponFeedback>(); fb && fb->isActiveAndEnabled()) fb->onShot(unit);
    if (std::string clip = shotClip(unit); !clip.empty()) sourceOn(unit.object(), 0.3f)->playOneShot(clip);

    render::ParticleSystem* ps = render::ParticleSystem::of(world);
    if (ps && !unit.isMelee) {
        const Vec3 muzzle = muzzleOf(unit, rack, shot);
        // The muzzle lies off the eye's ray, so flash and tracer aim from the muzzle at the end
        // point rather than along the shot. When the two nearly coincide, the shot's own direction
        // is used.
        Vec3 out = shot.end - muzzle;
        const float length = glm::length(out);
        out = length > 1e-3f ? out / length : shot.direction;
        const float s = flashScale(unit);
        ps->emit("muzzle_flash", muzzle, out, s);
        ps->emit("muzzle_smoke", muzzle, out, s);
        // A tracer starts a streak's length out, so its tail leaves the
        // barrel instead of poking back through the eye.
        if (unit.tracerEvery > 0 && unit.shotsFired % unit.tracerEvery == 0)
            if (const render::ParticleEffect* t = render::findEffect("tracer"); t && !t->layers.empty()) {
                // The speed is held to at least 1 because it divides below. With sizeStart 0.1,
                // speed 100 and stretch 0.02 the streak is 2.1 long, so a shot must travel more
                // than 3.15 to show one. Over 52.1 it starts 2.1 out and lives 0.5 s, just enough
                // to cover the other 50.
                const render::ParticleLayer& l = t->layers.front();
                const float speed = std::max(1.0f, l.speedMax);
                const float streak = l.sizeStart + speed * l.stretch;
                if (length > streak * 1.5f) ps->spawn(l, muzzle + out * streak, out * speed, (length - streak) / speed);
            }
    }
    // This stands outside the particle block, so a melee hit gets its puff and sound as well.
    if (shot.hit) impactEffects(world, shot.hit, shot.end, shot.normal);
}

void creditHit(SceneObject* attacker, bool killed) {
    PlayerVitals* v = findUp<PlayerVitals>(attacker);
    if (!v) return; // an NPC's round: no marker
    WeaponRack* rack = v->weaponObj ? v->weaponObj->getComponent<WeaponRack>() : nullptr;
    // When weaponObj leads to no rack, the link is followed backwards: the racks of the world are
    // searched for one whose vitals is this player. If several match, the last one found is used.
    if (!rack)
        for (WeaponRack* r : v->world().findComponents<WeaponRack>())
            if (r->vitals.get() == v) rack = r;
    if (!rack) return;
    ++rack->hitsLanded;
    if (killed) ++rack->kills;
    rack->lastHitTime = now(rack->world());
}

// ---- Explosions ------------------------------------------------------------------------------

void explosionEffects(core::World& world, Vec3 centre, float radius) {
    // The negated test also catches NaN, which would otherwise pass through the clamp and the
    // distances below.
    if (!(radius > 0) || !std::isfinite(radius)) radius = 1.0f;
    if (render::ParticleSystem* ps = render::ParticleSystem::of(world)) {
        // A radius of 6 gives scale 1; radii of 3 and below stay at 0.5, and 15 and above at 2.5.
        const float s = std::clamp(radius / 6.0f, 0.5f, 2.5f);
        ps->emit("explosion", centre, math::kUp, s);
        // A scorch on the ground under the blast.
        if (physics::PhysicsWorld* phys = physics::physicsWorld()) {
            // The ray starts 0.3 above the centre so that a blast lying right on the ground still
            // meets the surface from outside. For radius 6 it runs 3.3, reaching 3 below the
            // centre; a blast higher up leaves no scorch.
            physics::RaycastHit h;
            if (phys->raycast(centre + math::kUp * 0.3f, -math::kUp, radius * 0.5f + 0.3f, h, physics::kAllLayers,
                              physics::TriggerHits::Ignore) &&
                keepsMarks(&h.collider->object()))
                ps->emit("bullet_mark", h.point, h.normal, 16.0f * s);
        }
    }
    const float reach = radius * 5.0f;
    for (WeaponFeedback* fb : world.findComponents<WeaponFeedback>()) {
        // With radius 6 the reach is 30: at distance 15 the shake is 0.625. It falls to 0.25 near
        // the edge and stops there.
        const float d = math::distance(fb->transform().position(), centre);
        if (d < reach) fb->addShake(0.25f + 0.75f * (1.0f - d / reach));
    }
}

// ---- WeaponFeedback --------------------------------------------------------------------------

float WeaponFeedback::reloadCurve(float p) {
    // The negated test sends NaN to 0 too. Progress 0.125 gives 0.5 on the way down, 0.5 gives the
    // full dip, and 0.875 gives 0.5 on the way up.
    if (!(p > 0) || p >= 1) return 0;
    auto smooth = [](float a, float b, float x) {
        const float t = math::clamp01((x - a) / (b - a));
        return t * t * (3 - 2 * t);
    };
    return smooth(0.0f, 0.25f, p) * (1.0f - smooth(0.75f, 1.0f, p));
}

void WeaponFeedback::onShot(const WeaponUnit& unit) {
    // A recoilPitch of 1 adds a full kick and 0 adds half. The cap of 1.5 keeps a long burst from
    // pushing the model further back with every round.
    kick = std::min(1.5f, kick + std::clamp(0.5f + 0.5f * unit.recoilPitch, 0.3f, 1.5f));
}

void WeaponFeedback::addShake(float amount) {
    if (!(amount > 0)) return;
    trauma = std::min(1.0f, trauma + amount);
}

void WeaponFeedback::onBegin() {
    if (!rack) rack = object().getComponent<WeaponRack>();
    if (!vitals && rack) vitals = rack->vitals;
    // Starting from the current count keeps hits taken before this component began from shaking
    // the view.
    if (PlayerVitals* v = vitals.get()) hitsSeen_ = v->hitsTaken;
}

void WeaponFeedback::restore() {
    // The transform must be back at rest before posed_ is cleared, since the next pose takes
    // whatever it finds as the new rest. A kicked pose taken that way would make the weapon drift.
    if (WeaponUnit* u = posed_.get()) {
        u->transform().setLocalPosition(restPosition_);
        u->transform().setLocalRotation(restRotation_);
    }
    posed_.reset();
}

void WeaponFeedback::pose(WeaponUnit* unit) {
    if (posed_.get() != unit) {
        restore();
        if (!unit) return;
        // What it holds now is its rest: every change made here is undone before a switch.
        posed_ = unit;
        restPosition_ = unit->transform().localPosition();
        restRotation_ = unit->transform().localRotation();
    }
    if (!unit) return;
    // The exact comparison with 0 works because onLateTick snaps a small kick to 0 and reloadCurve
    // returns exactly 0 at both ends.
    const float k = kick, d = reloadDip;
    if (k == 0 && d == 0) {
        core::Transform& t = unit->transform();
        if (t.localPosition() != restPosition_) t.setLocalPosition(restPosition_);
        if (t.localRotation() != restRotation_) t.setLocalRotation(restRotation_);
        return;
    }
    // Each pose is built from the stored rest, not from the last pose, so offsets cannot pile up
    // from frame to frame.
    unit->transform().setLocalPosition(restPosition_ + Vec3(0.0f, kickUp * k - reloadDrop * d, -kickBack * k));
    // Muzzle-up for a kick (negative pitch), muzzle-down and rolled over for a reload.
    unit->transform().setLocalRotation(restRotation_ *
                                       math::euler(-kickPitch * k + reloadPitch * d, 0, reloadRoll * d));
}

void WeaponFeedback::watchHits(float) {
    PlayerVitals* v = vitals.get();
    // Several hits within one frame shake once, by the last amount. A counter that went down is
    // taken over without a shake.
    if (!v || v->hitsTaken == hitsSeen_) return;
    const bool more = v->hitsTaken > hitsSeen_;
    hitsSeen_ = v->hitsTaken;
    if (!more) return;
    // A hit of 10 adds 0.45, and hits of 16 or more add the full 0.6.
    addShake(std::clamp(0.2f + v->lastHitAmount / 40.0f, 0.2f, 0.6f));
}

void WeaponFeedback::onLateTick() {
    const float dt = world().time().deltaTime;
    WeaponRack* r = rack.get();
    // References still empty after onBegin are looked up again here, so a rack that gets its
    // vitals or camera later is picked up.
    if (!vitals && r) vitals = r->vitals;
    if (!camera && r && r->cameraObj) camera = r->cameraObj->getComponent<render::Camera>();
    watchHits(dt);
    if (dt > 0) {
        // At the default rate of 14 a 60 Hz frame keeps about 79% of the kick, and a kick of 1
        // settles in about half a second. The exponential makes this independent of frame rate.
        kick *= std::exp(-kickRecovery * dt);
        if (kick < 1e-3f) kick = 0; // settled: back exactly at rest
        trauma = std::max(0.0f, trauma - shakeDecay * dt);
    }
    WeaponUnit* cur = r ? r->currentWeapon.get() : nullptr;
    const bool reloading = cur && cur->reloading;
    // The clip starts on the change into reloading; without the remembered flag it would start
    // again every frame.
    if (reloading && !wasReloading_) sourceOn(cur->object(), 0.3f)->playOneShot("reload");
    wasReloading_ = reloading;
    // The dip follows the weapon's own progress rather than a timer here, so a reload broken off
    // drops it to 0 at once.
    reloadDip = reloading ? reloadCurve(cur->reloadProgress()) : 0.0f;
    // A weapon on the rack's own object moves with the sway and the sights,
    // which offset that object: posing it too would fight them.
    pose(cur && &cur->object() != &object() ? cur : nullptr);

    if (render::Camera* cam = camera.get()) {
        // Squaring makes small trauma gentle: 0.5 gives a quarter of the full shake, about 0.55
        // degrees at the default shakeAngle.
        const float s = trauma * trauma;
        if (s > 0) {
            // Smooth, repeatable wobble from game time: no random numbers drawn.
            const float t = now(world());
            // The weights add up to 1, so the wave stays within -1 and 1 and the shake within its
            // tuned limits. Differing frequencies and phases keep the axes from moving in step.
            auto wave = [t](float a, float b, float phase) {
                return 0.6f * std::sin(t * a + phase) + 0.4f * std::sin(t * b + phase * 2.3f);
            };
            cam->shakeAngles =
                Vec3(wave(31, 47, 0.3f), wave(27, 41, 1.7f), 0.5f * wave(23, 37, 2.9f)) * (shakeAngle * s);
            cam->shakeOffset = Vec3(wave(29, 43, 0.9f), wave(33, 39, 2.1f), 0.0f) * (shakeOffset * s);
        } else {
            // Written even without trauma, or the last wobble would stay in the camera.
            cam->shakeAngles = Vec3(0.0f);
            cam->shakeOffset = Vec3(0.0f);
        }
    }
}

void WeaponFeedback::onDeactivate() {
    restore();
    kick = reloadDip = trauma = 0;
    // The late tick no longer runs to clear the shake once this is inactive, so it is cleared
    // here.
    if (render::Camera* cam = camera.get()) {
        cam->shakeAngles = Vec3(0.0f);
        cam->shakeOffset = Vec3(0.0f);
    }
}

void WeaponFeedback::describe(core::ClassInfo<WeaponFeedback>& c) {
    using C = WeaponFeedback;
    // A hint gives a tuning field's range and unit; the live state and the references go without.
    // The rest pose and hit counter are not registered, as onBegin and pose set them at run time.
    c.field("kickBack", &C::kickBack)
        .hint(0, 0.5, "m")
        .field("kickUp", &C::kickUp)
        .hint(0, 0.5, "m")
        .field("kickPitch", &C::kickPitch)
        .hint(0, 45, "deg")
        .field("kickRecovery", &C::kickRecovery)
        .hint(0, 100, "/s")
        .field("reloadDrop", &C::reloadDrop)
        .hint(0, 1, "m")
        .field("reloadPitch", &C::reloadPitch)
        .hint(0, 90, "deg")
        .field("reloadRoll", &C::reloadRoll)
        .hint(0, 90, "deg")
        .field("shakeAngle", &C::shakeAngle)
        .hint(0, 20, "deg")
        .field("shakeOffset", &C::shakeOffset)
        .hint(0, 0.5, "m")
        .field("shakeDecay", &C::shakeDecay)
        .hint(0, 20, "/s")
        .field("kick", &C::kick)
        .field("reloadDip", &C::reloadDip)
        .field("trauma", &C::trauma)
        .field("rack", &C::rack)
        .field("vitals", &C::vitals)
        .field("camera", &C::camera);
}

} // namespace rl::shooter
