// Navigation: the crowd update and the mesh build, each beside the bare Recast/Detour doing the same work.
#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "nav_bare.h"
#include "platform/nav/nav.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using rl::math::Vec3;

// A 400 m level: the floor and 100 buildings 4 m across, 40 m apart.
const rl::nav::NavMeshDef& level() {
    static const rl::nav::NavMeshDef def = [] {
        rl::nav::NavMeshDef d;
        d.addBox(Vec3(0, -0.5f, 0), Vec3(400, 1, 400));
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                d.addBox(Vec3(-180.0f + 40.0f * i, 3, -180.0f + 40.0f * j), Vec3(4, 6, 4));
        return d;
    }();
    return def;
}

const std::shared_ptr<rl::nav::NavMesh>& mesh() {
    static const std::shared_ptr<rl::nav::NavMesh> m = [] {
        std::string why;
        auto built = rl::nav::NavMesh::build(level(), {}, &why);
        if (!built) std::fprintf(stderr, "%s\n", why.c_str());
        return built;
    }();
    return m;
}

// Agents on a 10 m grid around the middle (same density at any count), each
// sent 150 m across, so they stay on the move through the run.
struct Spot {
    Vec3 start, goal;
};
std::vector<Spot> spots(int n) {
    std::vector<Spot> out;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    for (int i = 0; i < n; ++i) {
        const float x = -5.0f - 10.0f * (side / 2) + 10.0f * (i % side);
        const float z = -5.0f - 10.0f * (side / 2) + 10.0f * (i / side);
        out.push_back({Vec3(x, 0, z), Vec3(std::fmod(x + 150.0f + 200.0f, 400.0f) - 200.0f, 0, -z)});
    }
    return out;
}

constexpr float kDt = 1.0f / 60.0f;

void BM_NavCrowdUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    rl::core::World world;
    rl::nav::NavSystem nav(world);
    nav.setMesh(mesh());
    std::vector<rl::nav::NavAgent*> agents;
    for (const Spot& s : spots(n)) {
        auto* o = world.createObject("Agent");
        o->transform().setPosition(s.start);
        agents.push_back(o->addComponent<rl::nav::NavAgent>());
    }
    world.step(kDt); // joins the crowd
    const auto goals = spots(n);
    for (int i = 0; i < n; ++i)
        if (!agents[static_cast<size_t>(i)]->setDestination(goals[static_cast<size_t>(i)].goal))
            state.SkipWithError("an agent could not set out");
    for (auto _ : state)
        nav.preTick(world); // the crowd update and the transforms, as in a frame
    state.counters["agent_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same crowd, params and goals straight on dtCrowd, positions read back into a vector.
void BM_DetourCrowdUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(1024, 2.0f, mesh()->detour());
    dtObstacleAvoidanceParams oa;
    std::memcpy(&oa, crowd->getObstacleAvoidanceParams(0), sizeof(oa));
    oa.velBias = 0.5f;
    oa.adaptiveDivs = 7;
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 3;
    crowd->setObstacleAvoidanceParams(2, &oa);
    dtCrowdAgentParams p;
    std::memset(&p, 0, sizeof(p));
    p.radius = 0.4f;
    p.height = 1.8f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = 3.5f;
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.obstacleAvoidanceType = 2;
    p.separationWeight = 2.0f;
    const float ext[3] = {2, 4, 2};
    std::vector<int> ids;
    for (const Spot& s : spots(n)) {
        dtPolyRef ref = 0;
        float at[3], goal[3];
        crowd->getNavMeshQuery()->findNearestPoly(&s.start.x, ext, crowd->getFilter(0), &ref, at);
        const int id = crowd->addAgent(at, &p);
        crowd->getNavMeshQuery()->findNearestPoly(&s.goal.x, ext, crowd->getFilter(0), &ref, goal);
        crowd->requestMoveTarget(id, ref, goal);
        ids.push_back(id);
    }
    crowd->update(kDt, nullptr); // the wrapper's first frame was its join
    std::vector<Vec3> positions(ids.size());
    for (auto _ : state) {
        crowd->update(kDt, nullptr);
        for (size_t i = 0; i < ids.size(); ++i) {
            const float* q = crowd->getAgent(ids[i])->npos;
            positions[i] = Vec3(q[0], q[1], q[2]);
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["agent_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    dtFreeCrowd(crowd);
}

void BM_NavMeshBuild(benchmark::State& state) {
    const auto& def = level();
    for (auto _ : state) {
        std::string why;
        const auto t0 = std::chrono::steady_clock::now();
        auto m = rl::nav::NavMesh::build(def, {}, &why);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!m) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(m);
        state.counters["build_ms"] = ms;
    }
}

using rl::bench::bareBuild;

void BM_RecastBuildBare(benchmark::State& state) {
    const rl::nav::NavSettings s = mesh() ? mesh()->settings() : rl::nav::NavSettings{};
    for (auto _ : state)
        bareBuild(level(), s, 0);
}

// The GamePlay map as its scene load gathers it: the static colliders under
// the engine's rule, with the settings the load sized from its player rig.
struct GamePlayMap {
    rl::nav::NavMeshDef def;
    rl::nav::NavSettings settings;
    size_t colliders = 0;
};
const GamePlayMap& gamePlay() {
    static const GamePlayMap map = [] {
        GamePlayMap m;
        rl::bench::withGamePlayLoaded([&](rl::app::Engine& engine, rl::nav::NavSystem& nav) {
            m.settings = nav.mesh()->settings();
            m.colliders = rl::nav::gatherStatic(engine.world(), m.def, nav.isMover);
        });
        return m;
    }();
    return map;
}

// Both builds of the GamePlay map, alternating, so they meet the same machine
// state, on `range(0)` threads (0: one per hardware thread; 4, as a phone has); prints the build
// time and the wrapper's ratio to bare Recast.
void BM_GamePlayMeshBuild(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const GamePlayMap& map = gamePlay();
    if (map.def.triangleCount() == 0) {
        state.SkipWithError("no GamePlay soup");
        return;
    }
    rl::bench::SideBySide r;
    if (!rl::bench::timeBothBuilds(state, map.def, map.settings, threads, r)) return;
    state.counters["triangles"] = static_cast<double>(map.def.triangleCount());
    std::printf(
        "GamePlay navigation mesh: %zu colliders, %zu triangles, %d tiles of %.0f m, %d polygons, cells %.2f m; "
        "%u threads: build %.1f ms, bare Recast %.1f ms, ratio %.3fx (target <= 1.10x)\n",
        map.colliders, map.def.triangleCount(), r.tiles, map.settings.tileSize, r.polygons, map.settings.cellSize,
        r.threadsUsed, r.oursMs, r.bareMs, r.oursMs / r.bareMs);
}

// Paths between random pairs of on-mesh points 10 to 120 m apart on the
// GamePlay map: range(0) 0 is Detour's own findPath and string pulling, 1 the
// game's query (the straight-line shortcut, then its corridor search). Prints
// the mean plan length of both, so a faster search that walks further shows.
void BM_GamePlayPaths(benchmark::State& state) {
    static const std::shared_ptr<rl::nav::NavMesh> mesh = [] {
        const GamePlayMap& map = gamePlay();
        std::string error;
        return map.def.triangleCount() ? rl::nav::NavMesh::build(map.def, map.settings, &error) : nullptr;
    }();
    if (!mesh) {
        state.SkipWithError("no GamePlay mesh");
        return;
    }
    rl::nav::NavQuery query(mesh);
    dtNavMeshQuery* detour = dtAllocNavMeshQuery();
    detour->init(mesh->detour(), 8192);
    dtQueryFilter filter;
    const float snap[3] = {1, 1, 1};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-450.0f, 450.0f), turn(0.0f, 6.2831853f), reach(10.0f, 120.0f);
    std::vector<std::pair<rl::math::Vec3, rl::math::Vec3>> pairs;
    while (pairs.size() < 256) {
        rl::math::Vec3 a, b;
        if (!query.nearestPoint(rl::math::Vec3(across(rng), 0, across(rng) * 0.8f), rl::math::Vec3(2, 40, 2), a)) continue;
        const float h = turn(rng), d = reach(rng);
        if (!query.nearestPoint(a + rl::math::Vec3(std::cos(h) * d, 0, std::sin(h) * d), rl::math::Vec3(2, 40, 2), b)) continue;
        pairs.push_back({a, b});
    }
    auto planLength = [](const rl::math::Vec3* c, size_t n) {
        float l = 0;
        for (size_t i = 0; i + 1 < n; ++i) l += std::hypot(c[i + 1].x - c[i].x, c[i + 1].z - c[i].z);
        return l;
    };
    std::vector<dtPolyRef> polys(512);
    std::vector<rl::math::Vec3> corners(512);
    double total = 0;
    size_t found = 0, i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        size_t n = 0;
        if (state.range(0) == 0) {
            dtPolyRef s = 0, e = 0;
            float sp[3], ep[3];
            detour->findNearestPoly(&a.x, snap, &filter, &s, sp);
            detour->findNearestPoly(&b.x, snap, &filter, &e, ep);
            int count = 0, straight = 0;
            detour->findPath(s, e, sp, ep, &filter, polys.data(), &count, 512);
            detour->findStraightPath(sp, ep, polys.data(), count, &corners[0].x, nullptr, nullptr, &straight, 512);
            n = static_cast<size_t>(straight);
        } else {
            n = query.path(a, b, corners);
        }
        benchmark::DoNotOptimize(corners.data());
        if (n > 1) total += planLength(corners.data(), n), ++found;
    }
    dtFreeNavMeshQuery(detour);
    state.counters["mean_m"] = found ? total / static_cast<double>(found) : 0.0;
}

// A fixed count of frames, so both crowds walk the same five seconds and meet the same crowding.
BENCHMARK(BM_NavCrowdUpdate)->Arg(100)->Arg(1000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetourCrowdUpdate)->Arg(100)->Arg(1000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecastBuildBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GamePlayMeshBuild)->Arg(0)->Arg(4)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GamePlayPaths)->Arg(0)->Arg(1)->Iterations(2048)->Unit(benchmark::kMicrosecond);

} // namespace
