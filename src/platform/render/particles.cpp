// The particle pool, its built-in effects and the emitter component.
#include "platform/render/particles.h"

#include "platform/core/log.h"
#include "platform/render/render.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace rl::render {

using math::Vec3;
using math::Vec4;

// ---- Built-in effects ------------------------------------------------------------------

namespace {

// Layer makers keep the table below readable: one line per look.
ParticleLayer layer(ParticleShape shape, ParticleBlend blend, ParticleFacing facing = ParticleFacing::Billboard) {
    ParticleLayer l;
    l.shape = shape;
    l.blend = blend;
    l.facing = facing;
    return l;
}

// Builds the table of looks. Values a layer does not set here keep the ParticleLayer defaults.
std::vector<ParticleEffect> builtIns() {
    std::vector<ParticleEffect> all;
    // The reference points into the vector and the next add may move it, so each block finishes
    // its effect before another is added.
    const auto add = [&](std::string name) -> ParticleEffect& {
        all.push_back(ParticleEffect{});
        all.back().name = std::move(name);
        return all.back();
    };

    { // A hot star at the barrel for two or three frames, a few sparks, a flick of light.
        ParticleEffect& e = add("muzzle_flash");
        ParticleLayer star = layer(ParticleShape::Flash, ParticleBlend::Additive);
        star.lifeMin = 0.045f, star.lifeMax = 0.06f;
        star.speedMin = star.speedMax = 0.0f;
        star.sizeStart = 0.3f, star.sizeEnd = 0.4f, star.sizeJitter = 0.2f;
        star.colorStart = {1.0f, 0.86f, 0.55f, 1.0f}, star.colorEnd = {1.0f, 0.55f, 0.2f, 0.0f};
        ParticleLayer sparks = layer(ParticleShape::Spark, ParticleBlend::Additive, ParticleFacing::Stretched);
        sparks.countMin = 2, sparks.countMax = 4;
        sparks.lifeMin = 0.04f, sparks.lifeMax = 0.09f;
        sparks.speedMin = 5.0f, sparks.speedMax = 11.0f, sparks.cone = 14.0f;
        sparks.sizeStart = 0.012f, sparks.sizeEnd = 0.008f, sparks.stretch = 0.012f;
        sparks.colorStart = {1.0f, 0.82f, 0.45f, 1.0f}, sparks.colorEnd = {1.0f, 0.5f, 0.1f, 0.0f};
        e.layers = {star, sparks};
        // The light lasts as long as the longest-lived star, 0.06 s, so the two go out together.
        e.lightColor = {1.0f, 0.72f, 0.38f}, e.lightIntensity = 2.5f, e.lightRange = 6.0f, e.lightTime = 0.06f;
    }
    { // The wisp that hangs after a shot.
        ParticleEffect& e = add("muzzle_smoke");
        ParticleLayer s = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        s.countMin = 1, s.countMax = 2;
        s.lifeMin = 0.5f, s.lifeMax = 0.9f;
        s.speedMin = 0.3f, s.speedMax = 0.8f, s.cone = 25.0f;
        // Negative gravity makes the smoke rise, and drag takes its muzzle speed away early.
        s.gravity = -0.3f, s.drag = 1.5f;
        s.sizeStart = 0.05f, s.sizeEnd = 0.3f, s.sizeJitter = 0.2f, s.spin = 40.0f;
        s.colorStart = {0.8f, 0.8f, 0.78f, 0.22f}, s.colorEnd = {0.8f, 0.8f, 0.78f, 0.0f};
        e.layers = {s};
    }
    { // A glowing streak; spawn() gives it the round's own velocity and life.
        ParticleEffect& e = add("tracer");
        ParticleLayer t = layer(ParticleShape::Spark, ParticleBlend::Additive, ParticleFacing::Stretched);
        t.lifeMin = t.lifeMax = 0.25f;
        t.speedMin = t.speedMax = 320.0f, t.cone = 0.0f;
        // The streak is the size plus speed times stretch: 0.035 + 320 * 0.011 gives about 3.56 m.
        // A round spawned with a lower speed draws a shorter one.
        t.sizeStart = t.sizeEnd = 0.035f, t.stretch = 0.011f;
        t.colorStart = {1.0f, 0.85f, 0.5f, 1.0f}, t.colorEnd = {1.0f, 0.7f, 0.35f, 0.8f};
        e.layers = {t};
    }
    { // A round in earth, wood or stone: a brown puff and a spray of grit.
        ParticleEffect& e = add("dust");
        ParticleLayer puff = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        puff.countMin = 4, puff.countMax = 6;
        puff.lifeMin = 0.6f, puff.lifeMax = 1.2f;
        puff.speedMin = 0.6f, puff.speedMax = 2.0f, puff.cone = 35.0f;
        // Drag against gravity sets a final falling speed of about 0.5 / 2.5 = 0.2 m/s, so the
        // puff hangs while the grit below, under full gravity, drops.
        puff.gravity = 0.5f, puff.drag = 2.5f;
        puff.sizeStart = 0.1f, puff.sizeEnd = 0.55f, puff.sizeJitter = 0.3f, puff.spin = 60.0f;
        puff.colorStart = {0.56f, 0.48f, 0.37f, 0.7f}, puff.colorEnd = {0.62f, 0.55f, 0.44f, 0.0f};
        ParticleLayer grit = layer(ParticleShape::Soft, ParticleBlend::Alpha);
        grit.countMin = 3, grit.countMax = 5;
        grit.lifeMin = 0.35f, grit.lifeMax = 0.6f;
        grit.speedMin = 2.5f, grit.speedMax = 5.0f, grit.cone = 40.0f;
        grit.gravity = 9.81f;
        grit.sizeStart = 0.03f, grit.sizeEnd = 0.025f;
        grit.colorStart = {0.33f, 0.28f, 0.21f, 1.0f}, grit.colorEnd = {0.33f, 0.28f, 0.21f, 0.6f};
        e.layers = {puff, grit};
    }
    { // A round on steel: fast bright sparks that fall, a white flick and a little light.
        ParticleEffect& e = add("sparks");
        ParticleLayer s = layer(ParticleShape::Spark, ParticleBlend::Additive, ParticleFacing::Stretched);
        s.countMin = 6, s.countMax = 10;
        s.lifeMin = 0.15f, s.lifeMax = 0.35f;
        s.speedMin = 4.0f, s.speedMax = 10.0f, s.cone = 60.0f;
        s.gravity = 9.81f, s.drag = 1.0f;
        s.sizeStart = 0.02f, s.sizeEnd = 0.012f, s.stretch = 0.025f;
        s.colorStart = {1.0f, 0.9f, 0.6f, 1.0f}, s.colorEnd = {1.0f, 0.45f, 0.1f, 0.0f};
        ParticleLayer flick = layer(ParticleShape::Soft, ParticleBlend::Additive);
        flick.lifeMin = flick.lifeMax = 0.05f;
        flick.speedMin = flick.speedMax = 0.0f;
        flick.sizeStart = 0.14f, flick.sizeEnd = 0.2f;
        flick.colorStart = {1.0f, 0.95f, 0.8f, 1.0f}, flick.colorEnd = {1.0f, 0.8f, 0.5f, 0.0f};
        ParticleLayer puff = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        puff.lifeMin = 0.4f, puff.lifeMax = 0.7f;
        puff.speedMin = 0.3f, puff.speedMax = 0.8f, puff.cone = 30.0f;
        puff.drag = 2.0f, puff.gravity = -0.2f;
        puff.sizeStart = 0.06f, puff.sizeEnd = 0.25f;
        puff.colorStart = {0.55f, 0.55f, 0.55f, 0.35f}, puff.colorEnd = {0.6f, 0.6f, 0.6f, 0.0f};
        e.layers = {s, flick, puff};
        e.lightColor = {1.0f, 0.8f, 0.5f}, e.lightIntensity = 1.2f, e.lightRange = 2.5f, e.lightTime = 0.05f;
    }
    { // A round in a soldier: a dark red spray and a thin mist.
        ParticleEffect& e = add("blood");
        ParticleLayer spray = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        spray.countMin = 6, spray.countMax = 10;
        spray.lifeMin = 0.25f, spray.lifeMax = 0.5f;
        spray.speedMin = 1.5f, spray.speedMax = 3.5f, spray.cone = 35.0f;
        spray.gravity = 6.0f, spray.drag = 2.0f;
        spray.sizeStart = 0.05f, spray.sizeEnd = 0.1f, spray.sizeJitter = 0.3f;
        spray.colorStart = {0.5f, 0.02f, 0.02f, 0.9f}, spray.colorEnd = {0.32f, 0.0f, 0.0f, 0.0f};
        ParticleLayer mist = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        mist.countMin = mist.countMax = 2;
        mist.lifeMin = 0.3f, mist.lifeMax = 0.5f;
        mist.speedMin = 0.3f, mist.speedMax = 0.8f, mist.cone = 40.0f;
        mist.drag = 2.0f;
        mist.sizeStart = 0.15f, mist.sizeEnd = 0.45f;
        mist.colorStart = {0.55f, 0.05f, 0.05f, 0.45f}, mist.colorEnd = {0.5f, 0.05f, 0.05f, 0.0f};
        e.layers = {spray, mist};
    }
    { // The hole a round leaves: flat on the surface, gone after some seconds.
        ParticleEffect& e = add("bullet_mark");
        // Surface facing lays the quad in the plane across the emit direction, so callers must
        // pass the surface normal as that direction.
        ParticleLayer m = layer(ParticleShape::Mark, ParticleBlend::Alpha, ParticleFacing::Surface);
        m.lifeMin = 8.0f, m.lifeMax = 9.0f;
        m.speedMin = m.speedMax = 0.0f, m.cone = 0.0f;
        m.sizeStart = m.sizeEnd = 0.08f, m.sizeJitter = 0.2f;
        // Full strength for the first 70% of its life, then a fade. At 85% the alpha is 0.92 *
        // 0.15 / 0.3 = 0.46.
        m.fadeOut = 0.3f;
        m.colorStart = m.colorEnd = {0.06f, 0.05f, 0.04f, 0.92f};
        e.layers = {m};
    }
    { // A grenade or a charge: fireball, flash, sparks, debris, and smoke that stays a while.
        ParticleEffect& e = add("explosion");
        ParticleLayer flash = layer(ParticleShape::Flash, ParticleBlend::Additive);
        flash.lifeMin = flash.lifeMax = 0.14f;
        flash.speedMin = flash.speedMax = 0.0f;
        flash.sizeStart = 3.0f, flash.sizeEnd = 5.0f;
        flash.colorStart = {1.0f, 0.92f, 0.72f, 1.0f}, flash.colorEnd = {1.0f, 0.6f, 0.3f, 0.0f};
        // The fireball covers what lies behind it (additive fire washes out against a day sky);
        // a glow over it adds the heat.
        ParticleLayer fire = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        fire.countMin = 14, fire.countMax = 18;
        fire.lifeMin = 0.35f, fire.lifeMax = 0.7f;
        // A cone of 180 degrees covers the whole sphere, so the fire spreads every way and the
        // emit direction has no say in it.
        fire.speedMin = 2.0f, fire.speedMax = 6.0f, fire.cone = 180.0f, fire.spawnRadius = 0.4f;
        fire.gravity = -2.0f, fire.drag = 3.0f;
        fire.sizeStart = 0.8f, fire.sizeEnd = 2.4f, fire.sizeJitter = 0.3f, fire.spin = 90.0f;
        fire.colorStart = {1.0f, 0.72f, 0.3f, 0.95f}, fire.colorEnd = {0.55f, 0.16f, 0.04f, 0.0f};
        // A copy of the fire, so the two move and grow alike. A change to the fire's speed, size
        // or drag reaches the glow too; only blend, count, life and colours are its own.
        ParticleLayer glow = fire;
        glow.blend = ParticleBlend::Additive;
        glow.countMin = 6, glow.countMax = 8;
        glow.lifeMin = 0.2f, glow.lifeMax = 0.4f;
        glow.colorStart = {1.0f, 0.85f, 0.5f, 0.8f}, glow.colorEnd = {1.0f, 0.4f, 0.1f, 0.0f};
        ParticleLayer smoke = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        smoke.countMin = 12, smoke.countMax = 16;
        smoke.lifeMin = 2.5f, smoke.lifeMax = 4.0f;
        smoke.speedMin = 1.0f, smoke.speedMax = 3.5f, smoke.cone = 75.0f, smoke.spawnRadius = 0.6f;
        smoke.gravity = -0.6f, smoke.drag = 1.2f;
        smoke.sizeStart = 1.0f, smoke.sizeEnd = 4.5f, smoke.sizeJitter = 0.3f, smoke.spin = 25.0f;
        smoke.fadeIn = 0.03f;
        smoke.colorStart = {0.22f, 0.2f, 0.18f, 0.8f}, smoke.colorEnd = {0.42f, 0.4f, 0.38f, 0.0f};
        ParticleLayer sparks = layer(ParticleShape::Spark, ParticleBlend::Additive, ParticleFacing::Stretched);
        sparks.countMin = 20, sparks.countMax = 30;
        sparks.lifeMin = 0.4f, sparks.lifeMax = 0.9f;
        sparks.speedMin = 8.0f, sparks.speedMax = 18.0f, sparks.cone = 180.0f;
        sparks.gravity = 9.81f, sparks.drag = 0.5f;
        sparks.sizeStart = 0.04f, sparks.sizeEnd = 0.02f, sparks.stretch = 0.03f;
        sparks.colorStart = {1.0f, 0.85f, 0.5f, 1.0f}, sparks.colorEnd = {1.0f, 0.4f, 0.1f, 0.0f};
        ParticleLayer debris = layer(ParticleShape::Soft, ParticleBlend::Alpha);
        debris.countMin = 14, debris.countMax = 20;
        debris.lifeMin = 0.8f, debris.lifeMax = 1.6f;
        debris.speedMin = 6.0f, debris.speedMax = 14.0f, debris.cone = 75.0f;
        debris.gravity = 9.81f, debris.drag = 0.3f;
        debris.sizeStart = 0.07f, debris.sizeEnd = 0.05f, debris.sizeJitter = 0.4f;
        debris.colorStart = {0.12f, 0.1f, 0.08f, 1.0f}, debris.colorEnd = {0.12f, 0.1f, 0.08f, 0.7f};
        ParticleLayer ring = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        ring.countMin = ring.countMax = 10;
        ring.lifeMin = 1.2f, ring.lifeMax = 2.0f;
        // Almost a half sphere around the emit direction. At 88 degrees the puffs stay just above
        // the ground when that direction is the ground's normal.
        ring.speedMin = 3.0f, ring.speedMax = 6.0f, ring.cone = 88.0f;
        ring.drag = 2.0f, ring.gravity = -0.1f;
        ring.sizeStart = 0.6f, ring.sizeEnd = 2.2f, ring.sizeJitter = 0.3f;
        ring.colorStart = {0.5f, 0.44f, 0.35f, 0.55f}, ring.colorEnd = {0.55f, 0.5f, 0.42f, 0.0f};
        // Layer order is pool order. At equal depth buildVertices draws later layers over earlier
        // ones, and in a nearly full pool the earlier layers take the room first, so the flash is
        // the first to be lost.
        e.layers = {smoke, ring, debris, fire, glow, sparks, flash};
        e.lightColor = {1.0f, 0.62f, 0.3f}, e.lightIntensity = 6.0f, e.lightRange = 18.0f, e.lightTime = 0.5f;
    }
    { // A column of smoke, for emitters with a rate (a burning wreck).
        ParticleEffect& e = add("smoke");
        ParticleLayer s = layer(ParticleShape::Puff, ParticleBlend::Alpha);
        s.lifeMin = 3.0f, s.lifeMax = 4.0f;
        s.speedMin = 0.5f, s.speedMax = 1.0f, s.cone = 15.0f, s.spawnRadius = 0.2f;
        // The rise settles near 0.4 / 0.5 = 0.8 m/s, where drag balances the lift.
        s.gravity = -0.4f, s.drag = 0.5f;
        s.sizeStart = 0.6f, s.sizeEnd = 2.5f, s.sizeJitter = 0.2f, s.spin = 20.0f;
        s.fadeIn = 0.15f;
        s.colorStart = {0.3f, 0.3f, 0.3f, 0.5f}, s.colorEnd = {0.45f, 0.45f, 0.45f, 0.0f};
        e.layers = {s};
    }
    return all;
}

const std::vector<ParticleEffect>& library() {
    // Built at the first use and constant from then on, which is why findEffect may hand out plain
    // pointers.
    static const std::vector<ParticleEffect> all = builtIns();
    return all;
}

// Systems by the world they step, so the renderer and the emitters find theirs.
std::unordered_map<const core::World*, ParticleSystem*>& systems() {
    static std::unordered_map<const core::World*, ParticleSystem*> all;
    return all;
}

// A unit vector perpendicular to unit `n`.
Vec3 perpendicular(Vec3 n) {
    // The cross product shrinks to nothing when both vectors line up, so a nearly vertical n is
    // crossed with right instead of up. That keeps normalize away from a zero vector.
    const Vec3 other = std::fabs(n.y) < 0.9f ? math::kUp : math::kRight;
    return glm::normalize(glm::cross(n, other));
}

// Clamps before rounding, since a value over 1 would wrap in a byte. 0.5 becomes 127.5 and rounds
// to 128.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A particle with the layer's look; the spawn paths add where, how fast and how big.
Particle withLook(const ParticleLayer& l) {
    Particle p;
    p.colorStart = l.colorStart;
    p.colorEnd = l.colorEnd;
    p.gravity = l.gravity;
    p.drag = l.drag;
    p.stretch = l.stretch;
    p.fadeIn = l.fadeIn;
    p.fadeOut = l.fadeOut;
    p.blend = l.blend;
    p.facing = l.facing;
    p.shape = l.shape;
    return p;
}

} // namespace

// Null for an unknown name. The match is exact, upper and lower case included.
const ParticleEffect* findEffect(std::string_view name) {
    for (const ParticleEffect& e : library())
        if (e.name == name) return &e;
    return nullptr;
}

std::vector<std::string> effectNames() {
    std::vector<std::string> out;
    for (const ParticleEffect& e : library())
        out.push_back(e.name);
    return out;
}

// ---- Particle ----------------------------------------------------------------------------

float Particle::size() const { return sizeStart + (sizeEnd - sizeStart) * std::min(phase(), 1.0f); }

// Runs from the start to the end colour over the particle's life, then scales alpha by the two
// fades. For the smoke effect at phase 0.075, alpha is 0.4625 and the fade-in of 0.15 halves it to
// about 0.23.
Vec4 Particle::color() const {
    const float p = std::min(phase(), 1.0f);
    Vec4 c = colorStart + (colorEnd - colorStart) * p;
    if (fadeIn > 0 && p < fadeIn) c.a *= p / fadeIn;
    if (fadeOut > 0 && p > 1.0f - fadeOut) c.a *= (1.0f - p) / fadeOut;
    return c;
}

// ---- ParticleSystem ------------------------------------------------------------------------

ParticleSystem::ParticleSystem(core::World& world, uint64_t seed, size_t capacity)
    : world_(world), capacity_(capacity), random_(seed) {
    // Room for the whole pool is taken once. The emit paths refuse to grow past capacity_, so
    // adding particles never reallocates during play.
    particles_.reserve(capacity_);
    flashes_.reserve(kMaxFlashes);
    // The newest system of a world takes its place in the registry. The world and the registry
    // hold bare pointers to this object, so it must not be moved, and the world must outlive it.
    systems()[&world_] = this;
    world_.addSystem(this);
}

ParticleSystem::~ParticleSystem() {
    world_.removeSystem(this);
    auto it = systems().find(&world_);
    // Erased only if the entry is still this one; a second system made later for the same world
    // keeps its registration.
    if (it != systems().end() && it->second == this) systems().erase(it);
}

// Null when the world has no particle system, which callers must expect.
ParticleSystem* ParticleSystem::of(const core::World& world) {
    auto it = systems().find(&world);
    return it == systems().end() ? nullptr : it->second;
}

int ParticleSystem::emit(std::string_view name, Vec3 position, Vec3 direction, float scale, float countScale) {
    if (const ParticleEffect* e = findEffect(name)) return emit(*e, position, direction, scale, countScale);
    // Shared by all systems and never emptied, so an unknown name is logged once per run, not once
    // per world or scene.
    static std::vector<std::string> reported;
    if (std::find(reported.begin(), reported.end(), name) == reported.end()) {
        reported.emplace_back(name);
        core::log::error("particles: no effect called '" + std::string(name) + "'; nothing is shown");
    }
    return 0;
}

// Makes one burst of all the effect's layers and returns how many particles were added. scale
// multiplies speed, size, spawn radius and the light's strength and range; life, gravity and drag
// stay as the layer has them.
int ParticleSystem::emit(const ParticleEffect& effect, Vec3 position, Vec3 direction, float scale, float countScale) {
    // A position that is not finite would poison the depth sort, so nothing is made, not even the
    // light. The negated tests below catch NaN as well.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return 0;
    if (!(scale > 0) || !std::isfinite(scale)) return 0;
    // A bad countScale counts as 0: no particles, but the effect's light still flashes.
    if (!(countScale >= 0) || !std::isfinite(countScale)) countScale = 0;
    const float len = glm::length(direction);
    // Without a usable direction the burst goes up. The length test avoids dividing by almost
    // zero.
    const Vec3 axis = (len > 1e-6f && std::isfinite(len)) ? direction / len : math::kUp;
    const Vec3 side = perpendicular(axis);
    const Vec3 side2 = glm::cross(axis, side);
    int made = 0;
    for (const ParticleLayer& l : effect.layers) {
        // The inner max guards against a countMax below countMin. Scaling comes after the draw and
        // rounds: 5 particles at a countScale of 0.5 give 2.5, so 3 are made.
        const int count = static_cast<int>(std::lround(
            static_cast<float>(random_.range(l.countMin, std::max(l.countMin, l.countMax) + 1)) * countScale));
        for (int i = 0; i < count; ++i) {
            // A direction within the cone: uniform over the cap of the sphere it cuts.
            const float cosMax = std::cos(std::clamp(l.cone, 0.0f, 180.0f) * math::kDeg2Rad);
            // The cosine is drawn evenly, not the angle, as drawing the angle would crowd the
            // particles around the axis. With a cone of 60 degrees cosMax is 0.5, and a draw of
            // 0.5 gives cosT 0.75, about 41 degrees. A cone of 0 gives the axis itself.
            const float cosT = 1.0f - random_.value() * (1.0f - cosMax);
            const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
            const float around = random_.range(0.0f, 2.0f * math::kPi);
            const Vec3 dir = axis * cosT + (side * std::cos(around) + side2 * std::sin(around)) * sinT;
            Vec3 at = position;
            if (l.spawnRadius > 0) {
                // Uniform in the ball: a direction, and a radius by the cube root.
                Vec3 d(random_.range(-1.0f, 1.0f), random_.range(-1.0f, 1.0f), random_.range(-1.0f, 1.0f));
                const float dl = glm::length(d);
                d = dl > 1e-4f ? d / dl : math::kUp;
                // Volume grows with the cube of the radius, so a plain draw would bunch particles
                // at the centre. A draw of 0.125 lands at half the radius, which holds an eighth
                // of the volume.
                at += d * (l.spawnRadius * scale * std::cbrt(random_.value()));
            }
            const float speed = random_.range(l.speedMin, l.speedMax) * scale;
            const float life = random_.range(l.lifeMin, l.lifeMax);
            const float jitter = 1.0f + random_.range(-l.sizeJitter, l.sizeJitter);
            // A full pool refuses newcomers rather than replacing living particles. The loop goes
            // on so that dropped_ counts each one that found no room.
            if (particles_.size() >= capacity_) {
                ++dropped_;
                continue;
            }
            Particle p = withLook(l);
            p.position = at;
            p.velocity = dir * speed;
            // The emit direction is kept as the normal, which Surface particles are laid flat
            // against.
            p.normal = axis;
            // A life of zero would make phase meaningless, so there is a tiny minimum; such a
            // particle goes at the next ordinary step.
            p.life = std::max(life, 1e-4f);
            p.sizeStart = l.sizeStart * scale * jitter;
            p.sizeEnd = l.sizeEnd * scale * jitter;
            p.rotation = random_.range(0.0f, 360.0f);
            p.spin = random_.range(-l.spin, l.spin);
            p.seed = random_.value();
            particles_.push_back(p);
            ++made;
        }
    }
    // Placed a little off the surface along the emit direction, so the light also reaches the
    // surface it came from. A full particle pool does not hold it back.
    if (effect.lightIntensity > 0 && effect.lightRange > 0 && effect.lightTime > 0)
        addFlash(position + axis * 0.05f, effect.lightColor, effect.lightIntensity * scale, effect.lightRange * scale,
                 effect.lightTime);
    return made;
}

// Adds a single particle with the caller's own velocity and life. From the layer it takes the look
// and the sizes; count, speed, cone, life range, jitter and spin are not read.
bool ParticleSystem::spawn(const ParticleLayer& l, Vec3 position, Vec3 velocity, float life) {
    if (particles_.size() >= capacity_) {
        ++dropped_;
        return false;
    }
    if (!(life > 0) || !std::isfinite(life)) return false;
    Particle p = withLook(l);
    p.position = position;
    p.velocity = velocity;
    const float speed = glm::length(velocity);
    p.normal = speed > 1e-6f ? velocity / speed : math::kUp;
    p.life = life;
    p.sizeStart = l.sizeStart;
    p.sizeEnd = l.sizeEnd;
    p.seed = random_.value();
    particles_.push_back(p);
    return true;
}

// At the limit the oldest flash gives way to the new one, the opposite of the particle pool,
// because the newest light is the one being looked at.
void ParticleSystem::addFlash(Vec3 position, Vec3 color, float intensity, float range, float seconds) {
    if (!(intensity > 0) || !(range > 0) || !(seconds > 0)) return;
    if (flashes_.size() >= kMaxFlashes) flashes_.erase(flashes_.begin()); // oldest first in the list
    flashes_.push_back(Flash{position, color, intensity, range, 0.0f, seconds});
}

void ParticleSystem::step(float dt) {
    // Also covers a stopped clock: with dt at 0 nothing ages or moves.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    for (size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.age += dt;
        if (p.age >= p.life) {
            // Swap with the last: the pool stays packed, and the same
            // emissions still give the same order.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        // Velocity changes first and the position then uses the new one, which keeps the motion
        // steady at uneven frame times. Positive gravity pulls down.
        p.velocity.y -= p.gravity * dt;
        // The exponential gives the same slowing however the time is cut into frames, and it can
        // never reverse the velocity as 1 - drag * dt would in a long frame. A drag of 2 leaves
        // about 14% of the speed after a second.
        if (p.drag > 0) p.velocity *= std::exp(-p.drag * dt);
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
        ++i;
    }
    // Compacts in place and keeps the order, unlike the swap above, because addFlash takes the
    // first entry for the oldest.
    size_t out = 0;
    for (size_t i = 0; i < flashes_.size(); ++i) {
        Flash f = flashes_[i];
        f.age += dt;
        if (f.age < f.life) flashes_[out++] = f;
    }
    flashes_.resize(out);
}

void ParticleSystem::clear() {
    particles_.clear();
    flashes_.clear();
}

void ParticleSystem::lateTick(core::World& world) {
    // Idle costs one test: no particles and no flashes, nothing to walk.
    if (particles_.empty() && flashes_.empty()) return;
    step(world.time().deltaTime);
}

// Effects end with their scene; the vectors keep their memory for the next one.
void ParticleSystem::onSceneUnload(core::World&) { clear(); }

// Turns the pool into camera-facing, stretched or surface quads, four vertices each, sorted back
// to front for blending. right and up must be perpendicular unit vectors. It writes the shared
// scratch list order_ although it is const, so two calls on one system must not overlap.
size_t ParticleSystem::buildVertices(Vec3 eye, Vec3 right, Vec3 up, std::vector<ParticleVertex>& out) const {
    out.clear();
    if (particles_.empty()) return 0;
    const Vec3 forward = glm::cross(right, up);
    order_.clear();
    for (size_t i = 0; i < particles_.size(); ++i) {
        const Particle& p = particles_[i];
        const float d = glm::dot(p.position - eye, forward);
        // Behind the eye by more than the particle's reach: not seen.
        const float reach = p.size() + glm::length(p.velocity) * p.stretch;
        if (d < -reach) continue;
        order_.push_back(Keyed{d, static_cast<uint32_t>(i)});
    }
    // Farthest first; ties by pool index, so a frame always draws the same way.
    // The depth rides with the index: the sort never reaches back into the pool.
    std::sort(order_.begin(), order_.end(), [](const Keyed& a, const Keyed& b) {
        // Index breaks the tie because std::sort leaves equal elements in no set order, and
        // overlapping particles would flicker.
        return a.depth != b.depth ? a.depth > b.depth : a.index < b.index;
    });
    out.reserve(order_.size() * 4);
    for (const Keyed& key : order_) {
        const Particle& p = particles_[key.index];
        const Vec4 c = p.color();
        // Fully faded particles add nothing, so the result may hold fewer quads than order_ has
        // entries.
        if (c.a <= 0.0f) continue;
        // Premultiplied: additive particles carry their light and no coverage.
        const bool additive = p.blend == ParticleBlend::Additive;
        const uint8_t r = toByte(c.r * c.a), g = toByte(c.g * c.a), b = toByte(c.b * c.a);
        const uint8_t a = additive ? 0 : toByte(c.a);
        const float half = p.size() * 0.5f;
        const float shape = static_cast<float>(p.shape);
        Vec3 corner[4];
        // Both branches below fill the corners in this same order around the quad; change one and
        // the texture coordinates no longer match.
        float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
        if (p.facing == ParticleFacing::Stretched) {
            const float speed = glm::length(p.velocity);
            const Vec3 axis = speed > 1e-5f ? p.velocity / speed : up;
            const float length = p.size() + speed * p.stretch;
            // Perpendicular to both the flight and the line to the eye, so the streak turns about
            // its own axis to show its full width. Flying straight at the eye makes the product
            // vanish, and right stands in.
            Vec3 across = glm::cross(axis, eye - p.position);
            const float al = glm::length(across);
            across = al > 1e-6f ? across / al : right;
            // The head sits at the particle; the streak trails behind it.
            const Vec3 tail = p.position - axis * length;
            corner[0] = tail - across * half;
            corner[1] = tail + across * half;
            corner[2] = p.position + across * half;
            corner[3] = p.position - across * half;
        } else {
            Vec3 ax = right, ay = up;
            if (p.facing == ParticleFacing::Surface) {
                ax = perpendicular(p.normal);
                ay = glm::cross(p.normal, ax);
            }
            const float rad = p.rotation * math::kDeg2Rad;
            const float cs = std::cos(rad), sn = std::sin(rad);
            // The two half axes are turned together by the particle's rotation, within the view
            // plane or, for Surface, within the plane of the surface.
            const Vec3 rx = (ax * cs + ay * sn) * half, ry = (ay * cs - ax * sn) * half;
            // Marks lift off their surface a little, so depth testing keeps them on top.
            const Vec3 centre = p.facing == ParticleFacing::Surface ? p.position + p.normal * 0.012f : p.position;
            corner[0] = centre - rx - ry;
            corner[1] = centre + rx - ry;
            corner[2] = centre + rx + ry;
            corner[3] = centre - rx + ry;
        }
        for (int k = 0; k < 4; ++k)
            out.push_back(
                ParticleVertex{corner[k].x, corner[k].y, corner[k].z, us[k], vs[k], r, g, b, a, shape, p.seed});
    }
    // Counts quads, not vertices.
    return out.size() / 4;
}

// ---- ParticleEmitter -------------------------------------------------------------------------

bool ParticleEmitter::play() {
    ParticleSystem* ps = ParticleSystem::of(world());
    if (!ps) return false;
    const Vec3 at = transform().position();
    // Checked here so that an unknown effect returns false and is not counted in bursts. A known
    // one returns true even if the full pool took none of its particles.
    if (!findEffect(effect)) {
        ps->emit(effect, at, transform().forward()); // logs the unknown name once
        return false;
    }
    ps->emit(effect, at, transform().forward(), scale, countScale);
    ++bursts;
    return true;
}

void ParticleEmitter::onActivate() {
    if (hideMesh)
        if (auto* mr = object().getComponent<MeshRenderer>()) mr->setEnabled(false);
    // Restarts the clock and the debt, so an emitter activated again does not inherit bursts or
    // elapsed time from its last run.
    startedAt_ = static_cast<float>(world().time().time);
    owed_ = 0;
    // Decided once at activation: onTick returns early while running_ is false and does not watch
    // for a rate that rises above 0 later. The single burst of playOnActivate is separate and
    // needs no rate.
    running_ = rate > 0;
    if (playOnActivate) play();
}

void ParticleEmitter::onTick() {
    if (!running_) return;
    const core::Time& t = world().time();
    // A duration of 0 or less sets no time limit. The test comes before the bursts, so none is
    // made in the tick that passes the end.
    if (duration > 0 && static_cast<float>(t.time) - startedAt_ >= duration) {
        running_ = false;
        return;
    }
    // Collects fractions of a burst between frames. At a rate of 5 and 0.02 s a frame, 0.1 is
    // added each time, so about every tenth frame plays one.
    owed_ += rate * t.deltaTime;
    // At most a few bursts a frame, so a hitch cannot flood the pool.
    for (int n = 0; owed_ >= 1.0f && n < 8; ++n) {
        owed_ -= 1.0f;
        play();
    }
    // Throws away what the limit of eight left over. After a hitch owing 20 bursts, 8 play and the
    // other 12 shrink to 1, so the backlog does not spill into the following frames.
    owed_ = std::min(owed_, 1.0f);
}

void ParticleEmitter::describe(core::ClassInfo<ParticleEmitter>& c) {
    using C = ParticleEmitter;
    // Each hint belongs to the field just before it, so a new field must not be put between the
    // two. The hint gives the range and unit, such as 0 to 120 per second for rate.
    c.field("effect", &C::effect)
        .field("scale", &C::scale)
        .hint(0, 20, "")
        .field("countScale", &C::countScale)
        .hint(0, 10, "")
        .field("playOnActivate", &C::playOnActivate)
        .field("rate", &C::rate)
        .hint(0, 120, "/s")
        .field("duration", &C::duration)
        .hint(0, 600, "s")
        .field("hideMesh", &C::hideMesh)
        .field("bursts", &C::bursts)
        .method("Play", &C::play)
        .method("Stop", &C::stop);
}

} // namespace rl::render
