// The yardstick for navigation builds: Recast and Detour by hand, tiled as
// NavMesh::build tiles, shared by the benchmarks that compare with it.
#pragma once

#include "game/classes.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/nav/nav.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace rl::bench {

// Recast and Detour by hand with `s`'s numbers, tiled as NavMesh::build tiles
// (same grid, border, triangles per tile, watershed, threads): what it is measured against.
inline void bareBuild(const rl::nav::NavMeshDef& def, const rl::nav::NavSettings& s, int threads) {
    // The vertices are read as one flat float array, which needs Vec3 to be three packed floats.
    // Element 0 is touched at once, so the definition must not be empty.
    const float* verts = &def.vertices[0].x;
    const int nv = static_cast<int>(def.vertices.size());
    const int* tris = def.indices.data();
    const int nt = static_cast<int>(def.indices.size() / 3);
    rcConfig cfg{};
    cfg.cs = s.cellSize; // as the mesh was built, after any growth for a big map
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentSlope;
    // Height and radius round up and climb rounds down, so the agent in cells is no smaller and
    // climbs no higher than the real one. With ch 0.25, a height of 1.8 gives 7.2 and so 8 cells,
    // and a climb of 0.4 gives 1.6 and so 1.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // An area is divided by the area of a cell: 2 square metres at cs 0.25 become 32 cells.
    cfg.minRegionArea = static_cast<int>(s.minRegionArea / (cfg.cs * cfg.cs));
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    // The surface detail is sampled every 3 m: the terrain under it is a 2 m
    // grid of smooth hills, and finer samples doubled a one-core build for nothing.
    cfg.detailSampleDist = cfg.cs * 12.0f;
    cfg.detailSampleMaxError = cfg.ch;
    cfg.tileSize = std::max(16, static_cast<int>(std::lround(s.tileSize / cfg.cs)));
    // The border lets erosion and region building near a tile's edge see the geometry beyond it;
    // without it neighbouring tiles would not meet cleanly. A radius of 2 cells gives a border of
    // 5, and a 64-cell tile is then rasterised as 74 by 74.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.height = cfg.tileSize + 2 * cfg.borderSize;
    float bmin[3], bmax[3];
    rcCalcBounds(verts, nv, bmin, bmax);
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
    // Taken from the rounded cell count, not from s.tileSize, so that tile edges fall on cell
    // edges.
    const float tileWorld = static_cast<float>(cfg.tileSize) * cfg.cs;
    // Division rounding up: 130 cells in tiles of 64 give 193 / 64 = 3 tiles, the last one partly
    // filled.
    const int tilesX = (gw + cfg.tileSize - 1) / cfg.tileSize, tilesZ = (gh + cfg.tileSize - 1) / cfg.tileSize;
    const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;

    // Zero is Recast's unwalkable area. Triangles steeper than the slope limit keep it but are
    // still rasterised below, so they go on blocking what lies under them.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    {
        rcContext ctx(false);
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, tris, nt, areas.data());
    }
    std::vector<std::vector<int>> perTile(static_cast<size_t>(tilesX * tilesZ));
    for (int t = 0; t < nt; ++t) {
        // Bounds in the ground plane only: index 0 is x and index 1 is z. Height plays no part in
        // choosing tiles.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const float* v = &verts[3 * tris[3 * t + k]];
            lo[0] = std::min(lo[0], v[0]), hi[0] = std::max(hi[0], v[0]);
            lo[1] = std::min(lo[1], v[2]), hi[1] = std::max(hi[1], v[2]);
        }
        // The clamp is needed because the padding can reach outside the grid, and a point exactly
        // on the far edge would floor to n, one past the last tile.
        auto tile = [&](float v, float o, int n) {
            return std::clamp(static_cast<int>(std::floor((v - o) / tileWorld)), 0, n - 1);
        };
        // Widening by the border puts a triangle into the neighbours whose padded box it may touch
        // as well, so one triangle can be listed in several tiles.
        for (int z = tile(lo[1] - pad, bmin[2], tilesZ); z <= tile(hi[1] + pad, bmin[2], tilesZ); ++z)
            for (int x = tile(lo[0] - pad, bmin[0], tilesX); x <= tile(hi[0] + pad, bmin[0], tilesX); ++x)
                perTile[static_cast<size_t>(z * tilesX + x)].push_back(t);
    }

    // The buffer comes from dtCreateNavMeshData and stays null for a tile that yields no polygons.
    struct Tile {
        unsigned char* data = nullptr;
        int size = 0, polys = 0;
    };
    std::vector<Tile> built(perTile.size());
    // Shared work counter. fetch_add hands an index to one worker only, and a worker writes just
    // built[i] for the index it took, so the results need no lock.
    std::atomic<int> next{0};
    auto work = [&] {
        // A context for each worker, since they run at the same time; false turns off its logging
        // and timers.
        rcContext ctx(false);
        for (int i = next.fetch_add(1); i < static_cast<int>(perTile.size()); i = next.fetch_add(1)) {
            const std::vector<int>& mine = perTile[static_cast<size_t>(i)];
            if (mine.empty()) continue;
            const int tx = i % tilesX, tz = i / tilesX;
            rcConfig c = cfg;
            // The box is the tile grown by the border on its four sides, at the full height of the
            // map. With tiles of 16 and a pad of 1.25, tile 1 runs from 14.75 to 33.25 past the
            // origin.
            c.bmin[0] = bmin[0] + tx * tileWorld - pad, c.bmin[1] = bmin[1], c.bmin[2] = bmin[2] + tz * tileWorld - pad;
            c.bmax[0] = bmin[0] + (tx + 1) * tileWorld + pad, c.bmax[1] = bmax[1];
            c.bmax[2] = bmin[2] + (tz + 1) * tileWorld + pad;
            std::vector<int> tt;
            std::vector<unsigned char> ta;
            // Indices and areas are copied in the same order, because Recast pairs them by
            // position. The vertices stay shared, so the indices need no remapping.
            for (int t : mine) {
                tt.insert(tt.end(), {tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]});
                ta.push_back(areas[static_cast<size_t>(t)]);
            }
            rcHeightfield* hf = rcAllocHeightfield();
            rcCreateHeightfield(&ctx, *hf, c.width, c.height, c.bmin, c.bmax, c.cs, c.ch);
            rcRasterizeTriangles(&ctx, verts, nv, tt.data(), ta.data(), static_cast<int>(mine.size()), *hf,
                                 c.walkableClimb);
            // The order matters: low obstacles are made walkable first, then ledges and spots
            // without headroom are ruled out again. All three must precede the compact field,
            // which keeps only walkable spans.
            rcFilterLowHangingWalkableObstacles(&ctx, c.walkableClimb, *hf);
            rcFilterLedgeSpans(&ctx, c.walkableHeight, c.walkableClimb, *hf);
            rcFilterWalkableLowHeightSpans(&ctx, c.walkableHeight, *hf);
            rcCompactHeightfield* chf = rcAllocCompactHeightfield();
            rcBuildCompactHeightfield(&ctx, c.walkableHeight, c.walkableClimb, *hf, *chf);
            // The compact field now holds what the later steps need. That one has to live until
            // the detail mesh has sampled its heights.
            rcFreeHeightField(hf);
            rcErodeWalkableArea(&ctx, c.walkableRadius, *chf);
            // The watershed split in rcBuildRegions reads this distance field, so it comes after
            // the erosion and before the regions.
            rcBuildDistanceField(&ctx, *chf);
            rcBuildRegions(&ctx, *chf, c.borderSize, c.minRegionArea, c.mergeRegionArea);
            rcContourSet* cset = rcAllocContourSet();
            rcBuildContours(&ctx, *chf, c.maxSimplificationError, c.maxEdgeLen, *cset);
            rcPolyMesh* pm = rcAllocPolyMesh();
            rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
            // The chain stops at the first step that fails or has nothing to work on, and the tile
            // then keeps its null data. The polygon mesh must come first, as the detail mesh is
            // built from it.
            if (cset->nconts > 0 && rcBuildPolyMesh(&ctx, *cset, c.maxVertsPerPoly, *pm) &&
                rcBuildPolyMeshDetail(&ctx, *pm, *chf, c.detailSampleDist, c.detailSampleMaxError, *dm) &&
                pm->npolys > 0) {
                // Detour's default query filter turns away polygons whose flags are 0, so walkable
                // ones need at least one bit set.
                for (int k = 0; k < pm->npolys; ++k)
                    pm->flags[k] = pm->areas[k] == RC_WALKABLE_AREA ? 1 : 0;
                dtNavMeshCreateParams params;
                // Zeroing leaves the fields not set below empty, among them the off-mesh
                // connections.
                std::memset(&params, 0, sizeof(params));
                params.verts = pm->verts;
                params.vertCount = pm->nverts;
                params.polys = pm->polys;
                params.polyAreas = pm->areas;
                params.polyFlags = pm->flags;
                params.polyCount = pm->npolys;
                params.nvp = pm->nvp;
                params.detailMeshes = dm->meshes;
                params.detailVerts = dm->verts;
                params.detailVertsCount = dm->nverts;
                params.detailTris = dm->tris;
                params.detailTriCount = dm->ntris;
                // Detour takes these three in world units, unlike the cell counts that Recast was
                // given.
                params.walkableHeight = s.agentHeight;
                params.walkableRadius = s.agentRadius;
                params.walkableClimb = s.agentClimb;
                // Detour's tileY runs along world z. Both coordinates must agree with the origin
                // and tile width given to the mesh further down.
                params.tileX = tx;
                params.tileY = tz;
                // These bounds come from the polygon mesh, not from c, whose box still includes
                // the border.
                rcVcopy(params.bmin, pm->bmin);
                rcVcopy(params.bmax, pm->bmax);
                params.cs = c.cs;
                params.ch = c.ch;
                params.buildBvTree = true;
                Tile& out = built[static_cast<size_t>(i)];
                if (dtCreateNavMeshData(&params, &out.data, &out.size)) out.polys = pm->npolys;
            }
            // Reached whether or not the tile produced polygons, so the intermediate results are
            // released on both paths.
            rcFreeCompactHeightfield(chf);
            rcFreeContourSet(cset);
            rcFreePolyMesh(pm);
            rcFreePolyMeshDetail(dm);
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread works too: 4 threads mean 3 helpers. There
    // are never more workers than tiles.
    for (int i = 1; i < std::min(threads, tilesX * tilesZ); ++i)
        helpers.emplace_back(work);
    work();
    // The results are read only after this join, when no worker can still be writing them.
    for (std::thread& t : helpers)
        t.join();

    int most = 1;
    for (const Tile& t : built)
        most = std::max(most, t.polys);
    // Detour packs tile and polygon numbers into bit fields of one reference, so both limits are
    // rounded up to powers of two: 30 tiles need 5 bits (32), and 100 polygons need 7 (128).
    int tileBits = 0, polyBits = 0;
    while ((1 << tileBits) < tilesX * tilesZ)
        ++tileBits;
    while ((1 << polyBits) < most)
        ++polyBits;
    dtNavMeshParams mp;
    std::memset(&mp, 0, sizeof(mp));
    // The same corner the tile boxes were measured from, so that tile (0, 0) lands where it was
    // built.
    rcVcopy(mp.orig, bmin);
    mp.tileWidth = mp.tileHeight = tileWorld;
    mp.maxTiles = 1 << tileBits;
    mp.maxPolys = 1 << polyBits;
    dtNavMesh* nm = dtAllocNavMesh();
    nm->init(&mp);
    // With DT_TILE_FREE_DATA the mesh owns the buffers it accepts, and dtFreeNavMesh below
    // releases them. Freeing them here as well would be a double free.
    for (Tile& t : built)
        if (t.data) nm->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr);
    benchmark::DoNotOptimize(nm);
    dtFreeNavMesh(nm);
}

// NavMesh::build and the bare build of the same soup, alternating each
// iteration so both meet the same machine state, on `threads` threads (0: one
// per hardware thread). Sets the build_ms, bare_ms, ratio and polygons
// counters; false (the benchmark skipped with the reason) when ours fails.
struct SideBySide {
    double oursMs = 0, bareMs = 0; // per build
    // Both are overwritten in each iteration, so they describe the last build.
    int polygons = 0, tiles = 0;
    unsigned threadsUsed = 1;
};
inline bool timeBothBuilds(benchmark::State& state, const rl::nav::NavMeshDef& def, const rl::nav::NavSettings& s,
                           int threads, SideBySide& out) {
    double ours = 0, bare = 0;
    for (auto _ : state) {
        std::string why;
        const auto t0 = std::chrono::steady_clock::now();
        auto m = rl::nav::NavMesh::build(def, s, &why, nullptr, threads);
        const auto t1 = std::chrono::steady_clock::now();
        // The bare build gets the settings our mesh ended up with, since the cell size may have
        // grown for a big map; with other cells the two would not do the same work. If ours
        // failed, s stands in and the timing is dropped below.
        bareBuild(def, m ? m->settings() : s, threads);
        const auto t2 = std::chrono::steady_clock::now();
        if (!m) {
            state.SkipWithError(why.c_str());
            return false;
        }
        out.polygons = m->polygonCount();
        out.tiles = m->tileCount();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bare += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // The sums become means per iteration. Three builds totalling 330 ms against 300 ms give 110,
    // 100 and a ratio of 1.1.
    const auto n = static_cast<double>(state.iterations());
    out.oursMs = ours / n;
    out.bareMs = bare / n;
    out.threadsUsed = threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
    state.counters["build_ms"] = out.oursMs;
    state.counters["bare_ms"] = out.bareMs;
    state.counters["ratio"] = ours / bare;
    state.counters["polygons"] = out.polygons;
    return true;
}

// GamePlay loaded at once, no frame run (the level set-up has not switched a
// level on, so the world holds what the load's preparation gathered), with
// errors kept quiet; calls `gather(engine, nav)` with it in place. False when
// the scene did not load with a navigation mesh.
template <class Gather> bool withGamePlayLoaded(Gather gather) {
    rl::game::registerAllClasses();
    rl::core::log::setStderr(false);
    rl::app::EngineOptions o;
    o.dataRoot = std::filesystem::path(RL_SOURCE_DIR) / "data";
    // The engine lives only as long as this call, so `gather` must copy what it wants to keep and
    // not hold on to the references it is given.
    rl::app::Engine engine(o);
    rl::nav::NavSystem* nav = rl::nav::navSystem();
    // The mesh is asked for only when the load succeeded, as && stops at the first false.
    const bool loaded = engine.scenes().loadNow("GamePlay") && nav->mesh();
    if (loaded)
        gather(engine, *nav);
    else
        std::fprintf(stderr, "GamePlay did not load with a mesh\n");
    rl::core::log::setStderr(true);
    return loaded;
}

} // namespace rl::bench
