// shooter/feedback: what a shot, a hit and a blast look and sound like.
//
//   ImpactKind, impactKindOf   dust, sparks or blood, by what a round stopped in
//   ShotReport, shotEffects    muzzle flash and light, tracer, impact puff, mark, sounds
//   explosionEffects           fireball, smoke, scorch, light, sound and a shake nearby
//   creditHit                  the player's rack counts a hit (and a kill) for the HUD's markers
//   WeaponFeedback             the view model's kick and reload dip, the camera's shake
//
// Every effect goes through the world's render::ParticleSystem; in a world
// without one (bare tests) the particles are skipped and the rest still runs.
// The feedback never draws on the engine-wide random numbers, so a game
// plays the same with or without it.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <string>
#include <string_view>

namespace rl::render {
class Camera;
}

namespace rl::shooter {

class PlayerVitals;
class WeaponRack;
class WeaponUnit;

// ---- Impacts ----

enum class ImpactKind : int32_t {
    Dust = 0,  // earth, stone, wood, plaster: a brown puff and a mark
    Metal = 1, // steel: sparks and a mark
    Flesh = 2, // a soldier or the player: blood, no mark
};

// What a round stopping in `hit` throws up: blood from anything with an NPC
// brain, the player or the tag "Flesh"; sparks when the object's surface
// (its renderer's largest material slot, or a renderer's above or below it)
// is metal; dust otherwise, and for null.
ImpactKind impactKindOf(core::SceneObject* hit);
// Whether material `name` is metal to a round ("metal", "gun_metal", "truck_body", "window_frame").
bool isMetalMaterial(std::string_view name);
// "dust", "metal" or "flesh".
const char* impactName(ImpactKind kind);

// ---- Shots ----

// One round of the player's, as WeaponUnit::fire saw it.
struct ShotReport {
    math::Vec3 origin{0.0f};                // the eye the ray left from
    math::Vec3 direction{0.0f, 0.0f, 1.0f}; // unit
    math::Vec3 end{0.0f};                   // where it stopped, or its reach
    core::SceneObject* hit = nullptr;       // what stopped it, or null
    math::Vec3 normal{0.0f, 1.0f, 0.0f};    // the surface's normal there
};

// The muzzle flash (sprite and light) and smoke, the shot's sound, a tracer
// on every `tracerEvery`th round, and where it hit: the impact's puff, mark
// and sound. Also kicks the view model through the rack's WeaponFeedback.
void shotEffects(WeaponUnit& unit, const ShotReport& shot);
// The puff, mark (on still, solid things only) and sound of a round that stopped at `point`.
void impactEffects(core::World& world, core::SceneObject* hit, math::Vec3 point, math::Vec3 normal);
// A blast of `radius` metres at `centre`: the "explosion" effect, a scorch on
// the ground under it, its light, and a shake for each WeaponFeedback within
// five radii. The sound stays with the caller (the grenade plays its own).
void explosionEffects(core::World& world, math::Vec3 centre, float radius);
// The player's round or grenade hurt a DamageReceiver of `attacker`'s: its rack
// counts a hit, and a kill when `killed`. Does nothing for anyone else's.
void creditHit(core::SceneObject* attacker, bool killed);
// The clip a weapon fires with: its shotSound, else one by its weaponIndex
// ("shot_rifle", "shot_pistol", "shot_sniper", "shot_smg", "shot_shotgun"),
// "" for melee.
std::string shotClip(const WeaponUnit& unit);
// Plays `clip` once at `position` on a small pool of sources kept for it.
void playClipAt(core::World& world, const std::string& clip, math::Vec3 position, float volume = 1.0f);

// ---- WeaponFeedback ----

// On the weapon rack's object (WeaponRack adds one when the data has none).
// Each late tick it poses the current weapon model from its rest: kicked
// back, up and muzzle-up by each shot and recovering, and dipped and tilted
// through a reload, back at rest when the reload ends. It also shakes the
// camera's drawn view (render::Camera::shakeOffset/shakeAngles) on hits the
// player takes and blasts nearby, and works out where an unsourced hit came
// from (the NPC gun that hit this frame) for the HUD's damage arc.
class WeaponFeedback : public core::Behaviour {
public:
    float kickBack = 0.05f;           // metres back per full kick
    float kickUp = 0.012f;            // metres up
    float kickPitch = 5.0f;           // degrees muzzle-up
    float kickRecovery = 14.0f;       // per second: the share of kick that settles (exponential)
    float reloadDrop = 0.16f;         // metres the weapon dips in a reload
    float reloadPitch = 28.0f;        // degrees muzzle-down at the bottom
    float reloadRoll = 18.0f;         // degrees rolled over at the bottom
    float shakeAngle = 2.2f;          // degrees of shake at full trauma
    float shakeOffset = 0.025f;       // metres of shake at full trauma
    float shakeDecay = 1.6f;          // trauma lost per second
    float kick = 0;                   // current kick, 0 at rest
    float reloadDip = 0;              // current reload dip, 0..1
    float trauma = 0;                 // current shake, 0..1 (the shake grows with its square)
    core::Ref<WeaponRack> rack;       // null: the one on this object
    core::Ref<PlayerVitals> vitals;   // null: the rack's
    core::Ref<render::Camera> camera; // null: the camera on the rack's cameraObj

    // A shot of `unit`: the kick grows with its recoil.
    void onShot(const WeaponUnit& unit);
    // Adds `amount` (0..1) of shake, keeping trauma within 0..1.
    void addShake(float amount);
    // The reload dip at reload progress `p` (0..1): down over the first
    // quarter, held, up over the last quarter; 0 at both ends.
    static float reloadCurve(float p);

    void onBegin() override;
    void onLateTick() override;
    // Puts the posed weapon back at rest and stills the camera.
    void onDeactivate() override;
    // Registers the tuning fields.
    static void describe(core::ClassInfo<WeaponFeedback>& c);

private:
    void pose(WeaponUnit* unit);
    void restore();
    void watchHits(float dt);
    core::Ref<WeaponUnit> posed_; // the weapon whose rest is held below
    math::Vec3 restPosition_{0.0f};
    math::Quat restRotation_{1, 0, 0, 0};
    bool wasReloading_ = false;
    int32_t hitsSeen_ = 0;
};

} // namespace rl::shooter
