// Particles: burst sizes, lifetimes, the pool's bound, replay under a seed,
// the quads a camera is given, flashes and the emitter component.
#include "support/test_game.h"

#include "platform/render/particles.h"
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rl::test {
namespace {

using math::Vec3;
using render::ParticleEffect;
using render::ParticleLayer;
using render::ParticleSystem;

constexpr float kDt = 1.0f / 60.0f;

// Setting each minimum equal to its maximum takes the chance out of count, life and speed, so a
// test can work out exact results. What isn't set here keeps the layer's defaults.
ParticleLayer fixedLayer(int count, float life) {
    ParticleLayer l;
    l.countMin = l.countMax = count;
    l.lifeMin = l.lifeMax = life;
    l.speedMin = l.speedMax = 2.0f;
    return l;
}

// The member order matters: the system is built on the world, so the world must come first and
// outlive it. The small pool of 64 lets one test fill it with two bursts.
struct Particles : ::testing::Test {
    LogRecorder log;
    core::World world;
    ParticleSystem ps{world, 7, 64};
    // Steps the world rather than the system, so particles age by scaled time as they do in play.
    // Tests that call ps.step directly choose their own time step.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(kDt);
    }
};

TEST_F(Particles, ABurstMakesEachLayersCountWithinItsRange) {
    ParticleEffect e;
    e.layers = {fixedLayer(5, 1), fixedLayer(3, 1)};
    e.layers[1].countMin = 2; // 2..3
    // The first layer gives 5 and the second 2 or 3, so a burst is 7 or 8.
    EXPECT_GE(ps.emit(e, Vec3(0), math::kUp), 7);
    EXPECT_LE(ps.liveCount(), 8u);
    ps.clear();
    // At least (5 + 2) x 2 = 14, and at most 16, well inside the pool.
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp, 1.0f, 2.0f) >= 14, true); // countScale doubles each layer
    ps.clear();
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp, 1.0f, 0.0f), 0);
    // Bad input makes nothing rather than particles at NaN.
    EXPECT_EQ(ps.emit(e, Vec3(NAN, 0, 0), math::kUp), 0);
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp, -1.0f), 0);
    EXPECT_EQ(ps.liveCount(), 0u);
}

TEST_F(Particles, EachParticleLivesItsLifeOnScaledTime) {
    ParticleEffect e;
    e.layers = {fixedLayer(4, 0.5f)};
    ps.emit(e, Vec3(0), math::kUp);
    frames(29); // 0.483 s
    EXPECT_EQ(ps.liveCount(), 4u);
    world.setTimeScale(0); // a pause holds them
    frames(60);
    EXPECT_EQ(ps.liveCount(), 4u);
    world.setTimeScale(1);
    // 31 frames make 0.517 s, past the 0.5 s life. Stopping at 30 would leave the result to float
    // rounding.
    frames(2);
    EXPECT_EQ(ps.liveCount(), 0u);

    // Motion: gravity pulls, drag slows, and the position follows the velocity.
    ParticleLayer l = fixedLayer(1, 10);
    // Without spread the particle leaves straight up, so its whole speed of 2 is in y.
    l.cone = 0;
    l.gravity = 9.81f;
    ps.emit(ParticleEffect{"", {l}}, Vec3(0), math::kUp);
    ps.step(0.1f);
    const render::Particle& p = ps.particles()[0];
    EXPECT_NEAR(p.velocity.y, 2.0f - 0.981f, 1e-4f);
    // The step changes the velocity first and moves by the new one: 0.1 x 1.019 = 0.1019, where
    // the old velocity would give 0.2.
    EXPECT_NEAR(p.position.y, 0.1f * p.velocity.y, 1e-4f);
}

TEST_F(Particles, AFullPoolRefusesNewParticlesAndCountsThem) {
    ParticleEffect e;
    e.layers = {fixedLayer(50, 1)};
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp), 50);
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp), 14); // capacity 64
    EXPECT_EQ(ps.liveCount(), ps.capacity());
    // The second burst wanted 50 and found 64 - 50 = 14 places, so 36 were refused.
    EXPECT_EQ(ps.dropped(), 36u);
    EXPECT_FALSE(ps.spawn(e.layers[0], Vec3(0), Vec3(1, 0, 0), 1));
    frames(61); // all die: the pool is free again
    EXPECT_EQ(ps.liveCount(), 0u);
    EXPECT_EQ(ps.emit(e, Vec3(0), math::kUp), 50);
}

TEST_F(Particles, TheSameSeedReplaysTheSameParticlesAndLeavesTheGameRandomAlone) {
    const ParticleEffect* explosion = render::findEffect("explosion");
    ASSERT_NE(explosion, nullptr);
    // Each run gets a world and system of its own, so only the seed can make a difference. The
    // burst of dust midway checks that later draws replay too. The particles are copied out
    // because the system dies with the call.
    auto run = [&](uint64_t seed) {
        core::World w;
        ParticleSystem s(w, seed);
        s.emit(*explosion, Vec3(1, 2, 3), math::kUp);
        for (int i = 0; i < 30; ++i) {
            w.step(kDt);
            if (i == 10) s.emit("dust", Vec3(0), Vec3(0, 0, -1));
        }
        std::vector<render::Particle> out(s.particles().begin(), s.particles().end());
        return out;
    };
    // Draws from a copy of the game's generator, which shows its next number without using it up.
    // The same peek after the runs must match.
    const uint32_t before = core::Random(core::random()).nextU32();
    auto a = run(42), b = run(42), c = run(43);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(render::Particle)), 0);
    // The sizes are compared first, so memcmp can't read past the end of a shorter c.
    EXPECT_TRUE(a.size() != c.size() || std::memcmp(a.data(), c.data(), a.size() * sizeof(render::Particle)) != 0);
    EXPECT_EQ(core::Random(core::random()).nextU32(), before);
}

TEST_F(Particles, BuiltInEffectsExistAndAnUnknownNameIsOneError) {
    for (const std::string& name : render::effectNames()) {
        const ParticleEffect* e = render::findEffect(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(e->layers.empty()) << name;
    }
    EXPECT_EQ(ps.emit("no_such_effect", Vec3(0), math::kUp), 0);
    EXPECT_EQ(ps.emit("no_such_effect", Vec3(0), math::kUp), 0);
    // Both calls return 0, but the repeated name is logged only once, so an effect fired often
    // can't flood the log.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("no effect called 'no_such_effect'"), std::string::npos);
}

TEST_F(Particles, QuadsComeFarthestFirstFacingTheCameraAndSkipWhatIsBehind) {
    ParticleLayer l = fixedLayer(1, 5);
    l.speedMin = l.speedMax = 0;
    l.sizeStart = l.sizeEnd = 1.0f;
    ParticleEffect e{"", {l}};
    // Emitted near before far, so plain emission order would fail the check below.
    ps.emit(e, Vec3(0, 0, 5), math::kUp);
    ps.emit(e, Vec3(0, 0, 20), math::kUp);
    ps.emit(e, Vec3(0, 0, -5), math::kUp); // behind a camera at the origin looking along +z
    std::vector<render::ParticleVertex> v;
    ASSERT_EQ(ps.buildVertices(Vec3(0), math::kRight, math::kUp, v), 2u);
    // Four corners a particle: 0 to 3 are the far quad, 4 to 7 the near one.
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].z, 20.0f); // the far one first
    EXPECT_FLOAT_EQ(v[4].z, 5.0f);
    // Square to the view: every corner in the particle's plane, one unit across.
    float minX = 1e9f, maxX = -1e9f;
    for (int k = 4; k < 8; ++k) {
        EXPECT_FLOAT_EQ(v[static_cast<size_t>(k)].z, 5.0f);
        minX = std::min(minX, v[static_cast<size_t>(k)].x);
        maxX = std::max(maxX, v[static_cast<size_t>(k)].x);
    }
    // A quad may be turned about the view axis: a unit square spans 1 when upright and sqrt(2) at
    // 45 degrees.
    EXPECT_LE(maxX - minX, std::sqrt(2.0f) + 1e-4f);
    EXPECT_GE(maxX - minX, 1.0f - 1e-4f);

    // Additive particles carry light and no coverage; alpha ones both.
    ps.clear();
    l.blend = render::ParticleBlend::Additive;
    l.colorStart = l.colorEnd = {1.0f, 0.5f, 0.0f, 1.0f};
    ps.emit(ParticleEffect{"", {l}}, Vec3(0, 0, 5), math::kUp);
    // The vector still holds the earlier quads; the call must replace them, since v[0] is read as
    // the new particle.
    ps.buildVertices(Vec3(0), math::kRight, math::kUp, v);
    EXPECT_EQ(v[0].a, 0);
    EXPECT_EQ(v[0].r, 255);
    // 0.5 x 255 = 127.5, rounded up.
    EXPECT_EQ(v[0].g, 128);
}

TEST_F(Particles, FlashesFadeOutAndTheOldestMakesRoom) {
    ps.addFlash(Vec3(0), Vec3(1), 2.0f, 5.0f, 0.1f);
    ASSERT_EQ(ps.flashes().size(), 1u);
    ps.step(0.05f);
    // Halfway through its 0.1 s the flash has half its strength: 2 x (1 - 0.05 / 0.1) = 1.
    EXPECT_NEAR(ps.flashes()[0].intensityNow(), 1.0f, 1e-5f);
    ps.step(0.06f);
    EXPECT_TRUE(ps.flashes().empty());
    for (size_t i = 0; i < ParticleSystem::kMaxFlashes + 3; ++i)
        ps.addFlash(Vec3(static_cast<float>(i), 0, 0), Vec3(1), 1, 1, 1);
    ASSERT_EQ(ps.flashes().size(), ParticleSystem::kMaxFlashes);
    // Each flash's x is its number, so with three too many, 0, 1 and 2 have gone and 3 is the
    // oldest left.
    EXPECT_FLOAT_EQ(ps.flashes()[0].position.x, 3.0f);
    // An effect with a light brings its flash.
    ps.clear();
    ps.emit("muzzle_flash", Vec3(0), math::kForward);
    EXPECT_EQ(ps.flashes().size(), 1u);
}

TEST_F(Particles, AnEmitterBurstsOnActivationAndKeepsItsRateForItsDuration) {
    render::registerClasses(core::registry());
    // Created without being awakened, so the components can be added and set up before awaken
    // runs.
    core::SceneObject* o = world.createObject("Boom", nullptr, false);
    o->setActive(false);
    auto* mr = o->addComponent<render::MeshRenderer>();
    mr->mesh = "sphere";
    auto* em = o->addComponent<render::ParticleEmitter>();
    em->effect = "smoke"; // one particle a burst
    em->hideMesh = true;
    em->rate = 10;
    em->duration = 1.0f;
    world.awaken(*o);
    frames(1);
    EXPECT_EQ(em->bursts, 0); // inactive: nothing
    o->setActive(true);
    // The burst comes within setActive itself; no frame has passed since.
    EXPECT_EQ(em->bursts, 1);
    EXPECT_FALSE(mr->enabled()); // the stand-in ball goes
    frames(120);
    // Two seconds run, twice the duration: an emitter that didn't stop would reach about 21. The
    // margin of 1 allows for rounding at the ends.
    EXPECT_NEAR(em->bursts, 11, 1); // the burst, then ten a second for one second
    // Holds only while smoke outlives the run, so a shorter life for that effect would break this
    // check.
    EXPECT_EQ(ps.liveCount(), static_cast<size_t>(em->bursts));
}

TEST(ParticleSystemWorlds, EachWorldFindsItsOwnAndAnEngineMakesOne) {
    core::World w1, w2;
    EXPECT_EQ(ParticleSystem::of(w1), nullptr);
    {
        ParticleSystem a(w1);
        EXPECT_EQ(ParticleSystem::of(w1), &a);
        EXPECT_EQ(ParticleSystem::of(w2), nullptr);
    }
    // The system's destructor must take it off its world, or the lookup would return a dangling
    // pointer.
    EXPECT_EQ(ParticleSystem::of(w1), nullptr);
    TestGame g;
    EXPECT_NE(ParticleSystem::of(g.world()), nullptr);
}

} // namespace
} // namespace rl::test
