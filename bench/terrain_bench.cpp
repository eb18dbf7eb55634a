// Terrain: the navigation mesh of the gameplay map's ground (data/terrain/gameplay)
// with the GamePlay scenery on it, beside bare Recast building the same soup,
// and the heightmap's own costs (reading the file, a ray on the collider).
#include "game/classes.h"
#include "nav_bare.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/mesh/heightmap.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

const std::filesystem::path kData = std::filesystem::path(RL_SOURCE_DIR) / "data";

// What a GamePlay load would gather once the terrain replaces its flat ground:
// the scenery's static colliders (every root but "Ground") and the terrain.
struct TerrainMap {
    rl::nav::NavMeshDef def;
    rl::nav::NavSettings settings;
    size_t colliders = 0, terrainTriangles = 0;
};

const TerrainMap& terrainMap() {
    static const TerrainMap map = [] {
        TerrainMap m;
        rl::bench::withGamePlayLoaded([&](rl::app::Engine& engine, rl::nav::NavSystem& nav) {
            m.settings = nav.mesh()->settings();
            std::vector<rl::core::SceneObject*> roots;
            for (auto& r : engine.world().roots())
                if (r->name != "Ground") roots.push_back(r.get());
            m.colliders = rl::nav::gatherStatic(roots, m.def, nav.isMover);
            auto* ground = engine.world().createObject("Terrain");
            auto* t = ground->addComponent<rl::physics::TerrainCollider>();
            t->terrain = "gameplay";
            const size_t before = m.def.triangleCount();
            rl::core::SceneObject* only[] = {ground};
            m.colliders += rl::nav::gatherStatic(only, m.def, nav.isMover);
            m.terrainTriangles = m.def.triangleCount() - before;
        });
        return m;
    }();
    return map;
}

// Both builds, alternating, on `range(0)` threads (0: one per hardware thread).
void BM_TerrainMeshBuild(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const TerrainMap& map = terrainMap();
    if (map.terrainTriangles == 0) {
        state.SkipWithError("no terrain in the soup");
        return;
    }
    rl::bench::SideBySide r;
    if (!rl::bench::timeBothBuilds(state, map.def, map.settings, threads, r)) return;
    std::printf("Terrain navigation mesh: %zu colliders, %zu triangles (%zu of them terrain), %d tiles, %d polygons; "
                "%u threads: build %.0f ms, bare Recast %.0f ms, ratio %.3fx (loading screen budget 10000 ms)\n",
                map.colliders, map.def.triangleCount(), map.terrainTriangles, r.tiles, r.polygons, r.threadsUsed, r.oursMs,
                r.bareMs, r.oursMs / r.bareMs);
}

void BM_TerrainFileRead(benchmark::State& state) {
    for (auto _ : state) {
        rl::mesh::Heightmap m;
        std::string error;
        if (!rl::mesh::loadHeightmap(kData / "terrain" / "gameplay.json", m, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(m.heights.data());
    }
}

// A wheel's ray: short, straight down, anywhere on the map.
void BM_TerrainRayDown(benchmark::State& state) {
    rl::core::World world;
    rl::physics::PhysicsWorld physics(world);
    auto* t = world.createObject("Ground")->addComponent<rl::physics::TerrainCollider>();
    auto map = rl::mesh::heightmaps().get(kData / "terrain" / "gameplay.json");
    t->setHeightmap(map);
    world.step(1.0 / 60.0);
    uint32_t seed = 7;
    rl::physics::RaycastHit hit;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const float x = -500.0f + static_cast<float>(seed >> 22), z = -400.0f + static_cast<float>((seed >> 12) & 799);
        benchmark::DoNotOptimize(
            physics.raycast(rl::math::Vec3(x, map->height(x, z) + 1, z), rl::math::Vec3(0, -1, 0), 2, hit));
    }
}

} // namespace

BENCHMARK(BM_TerrainMeshBuild)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainRayDown)->Unit(benchmark::kMicrosecond);
