// render/particles: short-lived sprites for shots, hits and blasts.
//
// One `ParticleSystem` per world simulates every particle on the CPU in a
// fixed-size pool and steps in the world's late pass on scaled time (so a
// pause freezes smoke in the air). The window's renderer draws the live
// particles of the world in one batched, blended pass after the scene's
// surfaces; headless runs simulate the same particles and draw nothing.
// Nothing here allocates once the pool is made: a full pool refuses new
// particles (counted in dropped()) instead of growing.
//
// Randomness comes from the system's own generator, never the engine-wide
// one: effects must not change what the game draws next, and the same seed
// with the same emissions gives the same particles, bit for bit.
//
// Index
//   Definitions   ParticleLayer, ParticleEffect, findEffect(): the built-in effects by name
//   System        ParticleSystem: pool, flashes (short point lights), emit, step
//   Emitter       ParticleEmitter: an effect on a scene object (burst on activation, or a rate)
//   Drawing data  ParticleVertex, ParticleSystem::buildVertices: the quads a camera sees
//
// Units: metres, seconds, degrees; colours RGBA 0..1.
#pragma once

#include "platform/core/current.h"
#include "platform/core/random.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rl::render {

// ---- Definitions --------------------------------------------------------------------

// How a particle mixes with what lies behind it. Both go through one
// premultiplied-alpha pass: additive particles simply write no coverage.
enum class ParticleBlend : int32_t { Alpha = 0, Additive = 1 };
// Which way its quad faces.
enum class ParticleFacing : int32_t {
    Billboard = 0, // square to the view
    Stretched = 1, // drawn out along its velocity (sparks, tracers)
    Surface = 2,   // flat on the surface it was spawned on (marks)
};
// What the fragment shader draws inside the quad.
enum class ParticleShape : int32_t {
    Soft = 0,  // a round spot with a soft edge
    Puff = 1,  // a lumpy cloud (smoke, dust)
    Spark = 2, // a thin bright streak
    Flash = 3, // a hot core with rays (muzzle flash)
    Mark = 4,  // a dark hole with a scorched rim (bullet marks)
};

// One kind of particle in an effect and how a burst of it is thrown.
struct ParticleLayer {
    int32_t countMin = 1, countMax = 1;     // particles per burst (both included)
    float lifeMin = 0.5f, lifeMax = 1.0f;   // seconds
    float speedMin = 0.0f, speedMax = 1.0f; // m/s, along the cone
    float cone = 30.0f;                     // half-angle around the emit direction; 180 all round
    float spawnRadius = 0.0f;               // start anywhere within this ball
    float gravity = 0.0f;                   // m/s² downward (negative rises, as hot smoke)
    float drag = 0.0f;                      // share of velocity lost per second (exponential)
    float sizeStart = 0.1f, sizeEnd = 0.1f; // metres across, over the life
    float sizeJitter = 0.0f;                // each particle's size scaled by 1 ± this
    float stretch = 0.0f;                   // Stretched: extra length per m/s of speed, seconds
    float spin = 0.0f;                      // Billboard, Surface: up to this many degrees/s either way
    float fadeIn = 0.0f;                    // share of life spent fading in
    float fadeOut = 0.0f;                   // share of life spent fading out (on top of the colours)
    math::Vec4 colorStart{1.0f}, colorEnd{1.0f, 1.0f, 1.0f, 0.0f};
    ParticleBlend blend = ParticleBlend::Alpha;
    ParticleFacing facing = ParticleFacing::Billboard;
    ParticleShape shape = ParticleShape::Soft;
};

// A named effect: layers thrown together, and an optional flash of light.
struct ParticleEffect {
    std::string name;
    std::vector<ParticleLayer> layers;
    math::Vec3 lightColor{1.0f, 0.75f, 0.4f};
    float lightIntensity = 0.0f; // 0: no light
    float lightRange = 0.0f;     // metres
    float lightTime = 0.0f;      // seconds the light fades over
};

// The built-in effect called `name`, or null. Lives for the process.
//   "muzzle_flash" "muzzle_smoke" "tracer" "dust" "sparks" "blood" "bullet_mark"
//   "explosion" "smoke"
const ParticleEffect* findEffect(std::string_view name);
// Every built-in effect's name, in the order above.
std::vector<std::string> effectNames();

// ---- System ---------------------------------------------------------------------------

struct Particle {
    math::Vec3 position{0.0f};
    math::Vec3 velocity{0.0f};
    math::Vec3 normal{0.0f, 1.0f, 0.0f}; // Surface facing: the surface's normal
    math::Vec4 colorStart{1.0f}, colorEnd{1.0f};
    float age = 0, life = 1; // seconds; it dies when age reaches life
    float sizeStart = 0.1f, sizeEnd = 0.1f;
    float rotation = 0, spin = 0; // degrees, degrees/s
    float gravity = 0, drag = 0, stretch = 0, fadeIn = 0, fadeOut = 0;
    float seed = 0; // 0..1, fixed at birth: the shape's lumps
    ParticleBlend blend = ParticleBlend::Alpha;
    ParticleFacing facing = ParticleFacing::Billboard;
    ParticleShape shape = ParticleShape::Soft;

    // Life used up, 0..1.
    float phase() const { return life > 0 ? age / life : 1.0f; }
    // Size and colour now (colour with the fade-in applied).
    float size() const;
    math::Vec4 color() const;
};

// A short point light (muzzle flash, blast), fading linearly to nothing.
struct Flash {
    math::Vec3 position{0.0f};
    math::Vec3 color{1.0f};
    float intensity = 1, range = 5;
    float age = 0, life = 0.05f;
    // Intensity now: full at birth, 0 at the end of its life.
    float intensityNow() const { return life > 0 ? intensity * (1.0f - age / life) : 0.0f; }
};

// The corner a vertex of a particle quad carries, for the renderer.
struct ParticleVertex {
    float x, y, z;      // world position
    float u, v;         // -1..1 across the quad (v along the streak for Stretched)
    uint8_t r, g, b, a; // colour; a is coverage (0 for additive)
    float shape;        // ParticleShape as a number
    float seed;         // 0..1 per particle, for the shapes' lumps
};

class ParticleSystem : public core::System, public core::Current<ParticleSystem> {
public:
    static constexpr size_t kDefaultCapacity = 8192;
    static constexpr size_t kMaxFlashes = 16;

    // A pool of `capacity` particles for `world`, stepped by it from now on;
    // its generator starts from `seed`.
    explicit ParticleSystem(core::World& world, uint64_t seed = 1, size_t capacity = kDefaultCapacity);
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // The system stepping `world`, or null (no engine, a bare test world).
    static ParticleSystem* of(const core::World& world);

    // Restarts the generator; the same seed and emissions replay the same particles.
    void seed(uint64_t seed) { random_.seed(seed); }

    // Throws one burst of `effect` at `position` along `direction` (any
    // length; zero: up), each layer's count times `countScale` (rounded),
    // sizes and speeds times `scale`; its light, if any, too. Returns the
    // particles made (fewer when the pool fills).
    int emit(const ParticleEffect& effect, math::Vec3 position, math::Vec3 direction, float scale = 1.0f,
             float countScale = 1.0f);
    // The same by built-in name; an unknown name logs one error per name and makes nothing.
    int emit(std::string_view effect, math::Vec3 position, math::Vec3 direction, float scale = 1.0f,
             float countScale = 1.0f);
    // One particle of `layer` with this exact velocity and life (tracers); false when the pool is full.
    bool spawn(const ParticleLayer& layer, math::Vec3 position, math::Vec3 velocity, float life);
    // A point light at `position` for `seconds`; the oldest goes when kMaxFlashes are alive.
    void addFlash(math::Vec3 position, math::Vec3 color, float intensity, float range, float seconds);

    // Advances everything by `dt` scaled seconds: motion, ageing, deaths (0 or less: nothing).
    void step(float dt);
    // Removes every particle and flash.
    void clear();

    // The live particles and flashes, valid until the next emit, step or clear.
    std::span<const Particle> particles() const { return {particles_.data(), particles_.size()}; }
    std::span<const Flash> flashes() const { return {flashes_.data(), flashes_.size()}; }
    size_t liveCount() const { return particles_.size(); }
    size_t capacity() const { return capacity_; }
    // Particles refused since construction because the pool was full.
    uint64_t dropped() const { return dropped_; }

    // The quads of every live particle as seen from a camera at `eye` whose
    // right and up axes are given, four vertices each, farthest first (the
    // order blending needs). Replaces `out`'s contents; returns the quad count.
    size_t buildVertices(math::Vec3 eye, math::Vec3 right, math::Vec3 up, std::vector<ParticleVertex>& out) const;

    // core::System: steps on the frame's scaled delta after the late pass; a scene change clears.
    void lateTick(core::World& world) override;
    void onSceneUnload(core::World& world) override;

private:
    core::World& world_;
    size_t capacity_;
    std::vector<Particle> particles_; // the pool: live ones packed at the front
    std::vector<Flash> flashes_;
    core::Random random_;
    uint64_t dropped_ = 0;
    struct Keyed {
        float depth;
        uint32_t index;
    };
    mutable std::vector<Keyed> order_; // buildVertices' sort, kept between calls
};

// ---- Emitter --------------------------------------------------------------------------

// An effect on a scene object, thrown along the object's forward (+z).
//   {"type": "ParticleEmitter", "effect": "explosion", "playOnActivate": true,
//    "hideMesh": true}
// A burst on each activation (a blast that is switched on), or with `rate`
// above 0 bursts that many times a second for `duration` seconds (0: while
// active). In a world without a ParticleSystem it does nothing.
class ParticleEmitter : public core::Behaviour {
public:
    std::string effect = "smoke"; // a built-in effect name
    float scale = 1.0f;           // sizes and speeds
    float countScale = 1.0f;      // particles per burst
    bool playOnActivate = true;   // one burst each time it becomes active
    float rate = 0.0f;            // bursts per second after that (0: none)
    float duration = 0.0f;        // seconds the rate runs (0: as long as it is active)
    bool hideMesh = false;        // switch off a MeshRenderer on this object (a stand-in ball)
    int32_t bursts = 0;           // bursts thrown so far

    // One burst now; false when there is no system or the effect is unknown.
    bool play();
    // Stops the rate until the next activation.
    void stop() { running_ = false; }

    void onActivate() override;
    void onTick() override;
    // Registers the fields and the methods "Play" and "Stop".
    static void describe(core::ClassInfo<ParticleEmitter>& c);

private:
    bool running_ = false;
    float startedAt_ = 0, owed_ = 0;
};

} // namespace rl::render
