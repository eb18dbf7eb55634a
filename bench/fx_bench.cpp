// Particles on the CPU: one frame's simulation of a few thousand live
// particles (a firefight's smoke, dust and sparks, or a few blasts), the
// quads a camera is given for them (sorted farthest first), a burst of the
// largest built-in effect, and the cost of a frame with nothing alive.
//   rl_bench --benchmark_filter=Particles
#include "platform/core/world.h"
#include "platform/render/particles.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace rl;

namespace {

// Fills `ps` with about `n` live particles of the fight's effects, spread over a field.
void fill(render::ParticleSystem& ps, int n) {
    const char* effects[] = {"explosion", "dust", "sparks", "blood", "muzzle_smoke", "smoke"};
    int i = 0;
    while (ps.liveCount() < static_cast<size_t>(n)) {
        const float x = static_cast<float>((i * 37) % 80) - 40.0f, z = static_cast<float>((i * 53) % 80);
        ps.emit(effects[i % 6], math::Vec3(x, 0.5f, z), math::kUp);
        ++i;
    }
}

// Long-lived copies, so the pool stays full while the step runs over and over.
render::ParticleEffect lasting(const char* name) {
    render::ParticleEffect e = *render::findEffect(name);
    for (render::ParticleLayer& l : e.layers)
        l.lifeMin = l.lifeMax = 1e6f;
    return e;
}

void BM_ParticlesStep(benchmark::State& state) {
    core::World world;
    render::ParticleSystem ps(world, 1, 16384);
    const render::ParticleEffect smoke = lasting("explosion");
    while (ps.liveCount() < static_cast<size_t>(state.range(0)))
        ps.emit(smoke, math::Vec3(0), math::kUp);
    for (auto _ : state) {
        ps.step(1.0f / 60.0f);
        benchmark::DoNotOptimize(ps.particles().data());
    }
    state.counters["live"] = static_cast<double>(ps.liveCount());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ps.liveCount()));
}
BENCHMARK(BM_ParticlesStep)->Arg(1000)->Arg(4000)->Arg(8000);

void BM_ParticlesBuildVertices(benchmark::State& state) {
    core::World world;
    render::ParticleSystem ps(world, 1, 16384);
    fill(ps, static_cast<int>(state.range(0)));
    std::vector<render::ParticleVertex> out;
    for (auto _ : state) {
        const size_t quads = ps.buildVertices(math::Vec3(0, 1.7f, -10), math::kRight, math::kUp, out);
        benchmark::DoNotOptimize(quads);
    }
    state.counters["live"] = static_cast<double>(ps.liveCount());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ps.liveCount()));
}
BENCHMARK(BM_ParticlesBuildVertices)->Arg(1000)->Arg(4000)->Arg(8000);

void BM_ParticlesExplosionBurst(benchmark::State& state) {
    core::World world;
    render::ParticleSystem ps(world, 1, 16384);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ps.emit("explosion", math::Vec3(0), math::kUp));
        ps.clear();
    }
}
BENCHMARK(BM_ParticlesExplosionBurst);

// A world frame with an empty pool: what the system costs when nothing is alive.
void BM_ParticlesIdleFrame(benchmark::State& state) {
    core::World world;
    render::ParticleSystem ps(world, 1);
    for (auto _ : state)
        world.step(1.0 / 60.0);
}
BENCHMARK(BM_ParticlesIdleFrame);

} // namespace
