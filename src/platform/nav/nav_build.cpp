// The static world as a triangle soup, and the Recast build over it.
#include "platform/core/log.h"
#include "platform/mesh/heightmap.h"
#include "platform/mesh/mesh.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rl::nav {

namespace {

bool finite(math::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void appendMesh(const mesh::Mesh& m, const math::Mat4& toWorld, NavMeshDef& out) {
    const auto base = static_cast<int32_t>(out.vertices.size());
    for (const math::Vec3& p : m.positions)
        out.vertices.push_back(math::Vec3(toWorld * glm::vec4(p, 1.0f)));
    for (uint32_t i : m.indices)
        out.indices.push_back(base + static_cast<int32_t>(i));
}

// Every cell as the two triangles physics and the drawn ground use (heightmap.h).
void appendHeightmap(const mesh::Heightmap& m, const math::Mat4& toWorld, NavMeshDef& out) {
    const auto base = static_cast<int32_t>(out.vertices.size());
    out.vertices.reserve(out.vertices.size() + static_cast<size_t>(m.width) * static_cast<size_t>(m.depth));
    for (int j = 0; j < m.depth; ++j)
        for (int i = 0; i < m.width; ++i) {
            const math::Vec3 p(m.origin.x + m.cell * static_cast<float>(i), m.at(i, j),
                               m.origin.y + m.cell * static_cast<float>(j));
            out.vertices.push_back(math::Vec3(toWorld * glm::vec4(p, 1.0f)));
        }
    out.indices.reserve(out.indices.size() + 6 * static_cast<size_t>(m.width - 1) * static_cast<size_t>(m.depth - 1));
    for (int j = 0; j + 1 < m.depth; ++j)
        for (int i = 0; i + 1 < m.width; ++i) {
            const int32_t a = base + j * m.width + i, b = a + 1, c = a + m.width, d = c + 1;
            out.indices.insert(out.indices.end(), {a, c, b, b, c, d});
        }
}

float maxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

void gatherCollider(const physics::Collider& c, NavMeshDef& out) {
    const core::Transform& t = c.transform();
    const math::Vec3 scale = t.lossyScale();
    // Sphere and capsule sizes follow physics' rules (largest axis), so rotation
    // and position come from the world transform and the size is built in.
    const math::Mat4 placed = math::trs(t.transformPoint(c.center), t.rotation(), math::Vec3(1.0f));
    if (auto* box = dynamic_cast<const physics::BoxCollider*>(&c)) {
        mesh::MeshBuilder b("nav");
        appendMesh(b.box(c.center, box->size).build(), t.localToWorld(), out);
    } else if (auto* sphere = dynamic_cast<const physics::SphereCollider*>(&c)) {
        const float r = std::fabs(sphere->radius) * std::max(maxAbs(scale.x, scale.y), std::fabs(scale.z));
        mesh::MeshBuilder b("nav");
        appendMesh(b.sphere(math::Vec3(0.0f), math::Vec3(r), 12, 8).build(), placed, out);
    } else if (auto* cap = dynamic_cast<const physics::CapsuleCollider*>(&c)) {
        const float r = std::fabs(cap->radius) * maxAbs(scale.x, scale.z);
        const float h = std::max(std::fabs(cap->height) * std::fabs(scale.y), 2.0f * r);
        mesh::MeshBuilder b("nav");
        appendMesh(b.capsule(math::Vec3(0.0f), r, h, 12).build(), placed, out);
    } else if (auto* tc = dynamic_cast<const physics::TerrainCollider*>(&c)) {
        // A missing terrain is the collider's own error to report; it adds nothing here.
        if (const auto map = tc->heightmap(); map && !map->empty())
            appendHeightmap(*map, t.localToWorld() * math::trs(c.center, math::Quat(1, 0, 0, 0), math::Vec3(1.0f)), out);
    } else if (auto* mc = dynamic_cast<const physics::MeshCollider*>(&c)) {
        const math::Mat4 m = t.localToWorld() * math::trs(c.center, math::Quat(1, 0, 0, 0), math::Vec3(1.0f));
        if (!mc->mesh.empty()) {
            if (const mesh::Mesh* found = mesh::meshes().find(mc->mesh)) appendMesh(*found, m, out);
            return;
        }
        const auto base = static_cast<int32_t>(out.vertices.size());
        const auto count = static_cast<int32_t>(mc->vertices.size());
        for (const math::Vec3& p : mc->vertices)
            out.vertices.push_back(math::Vec3(m * glm::vec4(p, 1.0f)));
        // Bad triangles are the collider's own error to report; they are skipped here.
        for (size_t i = 0; i + 2 < mc->indices.size(); i += 3) {
            const int32_t a = mc->indices[i], b = mc->indices[i + 1], d = mc->indices[i + 2];
            if (a < 0 || b < 0 || d < 0 || a >= count || b >= count || d >= count) continue;
            out.indices.insert(out.indices.end(), {base + a, base + b, base + d});
        }
    }
}

} // namespace

void NavMeshDef::addTriangle(math::Vec3 a, math::Vec3 b, math::Vec3 c) {
    const auto base = static_cast<int32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {base, base + 1, base + 2});
}

void NavMeshDef::addBox(math::Vec3 center, math::Vec3 size) {
    mesh::MeshBuilder b("nav");
    appendMesh(b.box(center, size).build(), math::Mat4(1.0f), *this);
}

namespace {

// Whether `o` or an ancestor moves: a body, an agent or a character the caller names.
bool moves(const core::SceneObject& o, const MoverTest& isMover) {
    for (const core::SceneObject* a = &o; a; a = a->parent()) {
        // Staged objects are not created yet, so the flag is read rather than isActiveAndEnabled.
        if (const auto* rb = a->getComponent<physics::Rigidbody>(); rb && rb->enabled()) return true;
        if (a->getComponent<NavAgent>()) return true;
        if (isMover && isMover(*a)) return true;
    }
    return false;
}

} // namespace

size_t gatherStatic(std::span<core::SceneObject* const> roots, NavMeshDef& out, const MoverTest& isMover) {
    std::vector<physics::Collider*> colliders;
    for (core::SceneObject* root : roots)
        if (root) root->getComponentsInChildren(colliders, false);
    size_t taken = 0;
    for (physics::Collider* c : colliders) {
        if (!c->enabled() || c->isTrigger || moves(c->object(), isMover)) continue;
        gatherCollider(*c, out);
        ++taken;
    }
    return taken;
}

size_t gatherStatic(const core::World& world, NavMeshDef& out, const MoverTest& isMover) {
    std::vector<core::SceneObject*> roots;
    for (auto& root : world.roots())
        roots.push_back(root.get());
    return gatherStatic(roots, out, isMover);
}

// ---- NavMesh ----

NavMesh::~NavMesh() { dtFreeNavMesh(mesh_); }

namespace {

// A tiled grid stays cheap to walk at this size: 2 km a side at 0.25 m cells.
constexpr int kMaxGridSide = 8192;
// Detour packs salt, tile and polygon into a 32-bit reference and wants 10 bits of salt.
constexpr int kRefBits = 22;

// Owns one tile's Recast intermediates, so every early return frees them.
struct RecastParts {
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* compact = nullptr;
    rcContourSet* contours = nullptr;
    rcPolyMesh* poly = nullptr;
    rcPolyMeshDetail* detail = nullptr;
    ~RecastParts() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(poly);
        rcFreePolyMeshDetail(detail);
    }
};

// What every tile shares: the Recast numbers, the grid of tiles and which
// triangles touch each tile (with its border).
struct TilePlan {
    rcConfig cfg{};                         // per tile: width and height include the border; bmin/bmax are the map's
    float tileWorld = 0;                    // metres, side of a tile without its border
    int tilesX = 0;                         // tiles along x
    int tilesZ = 0;                         // tiles along z
    std::vector<unsigned char> areas;       // per triangle: walkable or not
    std::vector<std::vector<int32_t>> tris; // per tile, row-major (z then x): triangle numbers, ascending
};

// One built tile: Detour tile data (owned until handed to the mesh) or why it failed.
struct TileResult {
    unsigned char* data = nullptr;
    int size = 0;
    int polys = 0;
    std::string error;
    TileResult() = default;
    TileResult(const TileResult&) = delete;
    TileResult& operator=(const TileResult&) = delete;
    ~TileResult() { dtFree(data); }
};

void planTiles(const NavMeshDef& def, const NavSettings& s, const float* bmin, const float* bmax, TilePlan& plan) {
    rcConfig& cfg = plan.cfg;
    // A huge map gets coarser cells rather than a grid of many millions of cells.
    const float side = std::max(bmax[0] - bmin[0], bmax[2] - bmin[2]);
    cfg.cs = std::max(s.cellSize, side / static_cast<float>(kMaxGridSide));
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = std::clamp(s.agentSlope, 0.0f, 89.9f);
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = static_cast<int>(s.minRegionArea / (cfg.cs * cfg.cs));
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    // The surface detail is sampled every 3 m: the terrain under it is a 2 m
    // grid of smooth hills, and finer samples doubled a one-core build for nothing.
    cfg.detailSampleDist = cfg.cs * 12.0f;
    cfg.detailSampleMaxError = cfg.ch;
    cfg.tileSize = std::max(16, static_cast<int>(std::lround(s.tileSize / cfg.cs)));
    // Voxels this far past the tile's edge are rasterised too, so erosion and
    // regions see the neighbours' walls and the tiles' edges meet exactly.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.height = cfg.tileSize + 2 * cfg.borderSize;
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);

    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
    plan.tileWorld = static_cast<float>(cfg.tileSize) * cfg.cs;
    plan.tilesX = std::max(1, (gw + cfg.tileSize - 1) / cfg.tileSize);
    plan.tilesZ = std::max(1, (gh + cfg.tileSize - 1) / cfg.tileSize);

    const int nt = static_cast<int>(def.triangleCount());
    plan.areas.assign(static_cast<size_t>(nt), 0);
    rcContext ctx(false);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, &def.vertices[0].x, static_cast<int>(def.vertices.size()),
                            def.indices.data(), nt, plan.areas.data());

    plan.tris.assign(static_cast<size_t>(plan.tilesX * plan.tilesZ), {});
    const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
    auto tileOf = [&](float v, float origin, int count) {
        return std::clamp(static_cast<int>(std::floor((v - origin) / plan.tileWorld)), 0, count - 1);
    };
    for (int t = 0; t < nt; ++t) {
        const math::Vec3& a = def.vertices[static_cast<size_t>(def.indices[3 * t])];
        const math::Vec3& b = def.vertices[static_cast<size_t>(def.indices[3 * t + 1])];
        const math::Vec3& c = def.vertices[static_cast<size_t>(def.indices[3 * t + 2])];
        const float x0 = std::min({a.x, b.x, c.x}) - pad, x1 = std::max({a.x, b.x, c.x}) + pad;
        const float z0 = std::min({a.z, b.z, c.z}) - pad, z1 = std::max({a.z, b.z, c.z}) + pad;
        const int tx0 = tileOf(x0, bmin[0], plan.tilesX), tx1 = tileOf(x1, bmin[0], plan.tilesX);
        const int tz0 = tileOf(z0, bmin[2], plan.tilesZ), tz1 = tileOf(z1, bmin[2], plan.tilesZ);
        for (int z = tz0; z <= tz1; ++z)
            for (int x = tx0; x <= tx1; ++x)
                plan.tris[static_cast<size_t>(z * plan.tilesX + x)].push_back(t);
    }
}

// Builds tile (tx, tz) into `out`; a tile with nothing walkable is left empty.
// Reads only the plan and the soup, so tiles may build on any thread in any order.
void buildTile(const NavMeshDef& def, const NavSettings& s, const TilePlan& plan, int tx, int tz, TileResult& out) {
    const std::vector<int32_t>& mine = plan.tris[static_cast<size_t>(tz * plan.tilesX + tx)];
    if (mine.empty()) return;
    auto fail = [&](const char* why) {
        out.error = "tile (" + std::to_string(tx) + ", " + std::to_string(tz) + "): " + why;
    };
    rcConfig cfg = plan.cfg;
    const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] = plan.cfg.bmin[0] + static_cast<float>(tx) * plan.tileWorld - pad;
    cfg.bmin[2] = plan.cfg.bmin[2] + static_cast<float>(tz) * plan.tileWorld - pad;
    cfg.bmax[0] = plan.cfg.bmin[0] + static_cast<float>(tx + 1) * plan.tileWorld + pad;
    cfg.bmax[2] = plan.cfg.bmin[2] + static_cast<float>(tz + 1) * plan.tileWorld + pad;

    std::vector<int> tris;
    std::vector<unsigned char> areas;
    tris.reserve(mine.size() * 3);
    areas.reserve(mine.size());
    for (int32_t t : mine) {
        tris.insert(tris.end(), {def.indices[3 * t], def.indices[3 * t + 1], def.indices[3 * t + 2]});
        areas.push_back(plan.areas[static_cast<size_t>(t)]);
    }

    rcContext ctx(false);
    RecastParts p;
    p.solid = rcAllocHeightfield();
    if (!p.solid || !rcCreateHeightfield(&ctx, *p.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("out of memory for the height field");
    if (!rcRasterizeTriangles(&ctx, &def.vertices[0].x, static_cast<int>(def.vertices.size()), tris.data(),
                              areas.data(), static_cast<int>(mine.size()), *p.solid, cfg.walkableClimb))
        return fail("rasterising failed");
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *p.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *p.solid);

    p.compact = rcAllocCompactHeightfield();
    if (!p.compact || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid, *p.compact))
        return fail("compacting the height field failed");
    rcFreeHeightField(p.solid);
    p.solid = nullptr;
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *p.compact)) return fail("eroding by the agent radius failed");
    // Watershed regions are compact and hole-free within a tile, so polygons
    // stay fat and paths over them near straight; on a small tile it is cheap.
    if (!rcBuildDistanceField(&ctx, *p.compact)) return fail("building the distance field failed");
    if (!rcBuildRegions(&ctx, *p.compact, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return fail("building regions failed");
    p.contours = rcAllocContourSet();
    if (!p.contours || !rcBuildContours(&ctx, *p.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *p.contours))
        return fail("tracing contours failed");
    if (p.contours->nconts == 0) return;
    p.poly = rcAllocPolyMesh();
    if (!p.poly || !rcBuildPolyMesh(&ctx, *p.contours, cfg.maxVertsPerPoly, *p.poly))
        return fail("building polygons failed");
    p.detail = rcAllocPolyMeshDetail();
    if (!p.detail ||
        !rcBuildPolyMeshDetail(&ctx, *p.poly, *p.compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *p.detail))
        return fail("building the detail mesh failed");
    if (p.poly->npolys == 0) return;
    for (int i = 0; i < p.poly->npolys; ++i)
        p.poly->flags[i] = p.poly->areas[i] == RC_WALKABLE_AREA ? 1 : 0;

    dtNavMeshCreateParams params;
    std::memset(&params, 0, sizeof(params));
    params.verts = p.poly->verts;
    params.vertCount = p.poly->nverts;
    params.polys = p.poly->polys;
    params.polyAreas = p.poly->areas;
    params.polyFlags = p.poly->flags;
    params.polyCount = p.poly->npolys;
    params.nvp = p.poly->nvp;
    params.detailMeshes = p.detail->meshes;
    params.detailVerts = p.detail->verts;
    params.detailVertsCount = p.detail->nverts;
    params.detailTris = p.detail->tris;
    params.detailTriCount = p.detail->ntris;
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentClimb;
    params.tileX = tx;
    params.tileY = tz;
    params.tileLayer = 0;
    rcVcopy(params.bmin, p.poly->bmin);
    rcVcopy(params.bmax, p.poly->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    if (!dtCreateNavMeshData(&params, &out.data, &out.size)) return fail("Detour refused the polygon mesh");
    out.polys = p.poly->npolys;
}

int bitsFor(int n) {
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

} // namespace

std::shared_ptr<NavMesh> NavMesh::build(const NavMeshDef& def, const NavSettings& s, std::string* error,
                                        std::atomic<float>* progress, int threads, const std::atomic<bool>* cancel) {
    auto fail = [&](std::string why) -> std::shared_ptr<NavMesh> {
        if (error) *error = "nav mesh build: " + why;
        return nullptr;
    };
    auto stage = [&](float f) {
        if (progress) progress->store(f);
    };
    stage(0.0f);
    const int nv = static_cast<int>(def.vertices.size());
    const int nt = static_cast<int>(def.indices.size() / 3);
    if (nt == 0 || def.indices.size() % 3 != 0) return fail("the triangle list is empty or not a multiple of 3");
    for (int32_t i : def.indices)
        if (i < 0 || i >= nv)
            return fail("index " + std::to_string(i) + " is outside the " + std::to_string(nv) + " vertices");
    for (const math::Vec3& v : def.vertices)
        if (!finite(v)) return fail("a vertex is not finite");
    if (!(s.cellSize > 0.0f) || !(s.cellHeight > 0.0f) || !(s.agentHeight > 0.0f) || !(s.agentRadius >= 0.0f) ||
        !(s.agentClimb >= 0.0f) || !(s.tileSize > 0.0f) || !std::isfinite(s.tileSize))
        return fail("cell sizes, tile size and agent height must be > 0, radius and climb >= 0");

    static_assert(sizeof(math::Vec3) == 3 * sizeof(float));
    float bmin[3], bmax[3];
    rcCalcBounds(&def.vertices[0].x, nv, bmin, bmax);
    if (!(bmax[0] > bmin[0]) || !(bmax[2] > bmin[2])) return fail("the triangles have no horizontal extent");
    TilePlan plan;
    planTiles(def, s, bmin, bmax, plan);

    // Tiles are handed out from one counter, and each lands in its own slot, so
    // the mesh is the same whatever the thread count or the order they finish.
    const int total = plan.tilesX * plan.tilesZ;
    std::vector<TileResult> results(static_cast<size_t>(total));
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto work = [&] {
        for (int i = next.fetch_add(1); i < total && !cancelled(); i = next.fetch_add(1)) {
            buildTile(def, s, plan, i % plan.tilesX, i / plan.tilesX, results[static_cast<size_t>(i)]);
            // The last few percent are the assembly. Raised, never stored, so a
            // thread that finished earlier but reports later cannot move it back.
            if (progress) {
                const float f = 0.95f * static_cast<float>(done.fetch_add(1) + 1) / static_cast<float>(total);
                float seen = progress->load();
                while (f > seen && !progress->compare_exchange_weak(seen, f)) {}
            }
        }
    };
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, total);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    if (cancelled()) return fail("cancelled");

    int polys = 0, tiles = 0, mostPolys = 1;
    for (const TileResult& r : results) {
        if (!r.error.empty()) return fail(r.error);
        if (!r.data) continue;
        ++tiles;
        polys += r.polys;
        mostPolys = std::max(mostPolys, r.polys);
    }
    if (polys == 0) return fail("nothing is walkable");
    const int tileBits = bitsFor(total), polyBits = bitsFor(mostPolys);
    if (tileBits + polyBits > kRefBits)
        return fail(std::to_string(total) + " tiles of up to " + std::to_string(mostPolys) +
                    " polygons are too many for Detour; raise tileSize or cellSize");

    dtNavMeshParams mp;
    std::memset(&mp, 0, sizeof(mp));
    rcVcopy(mp.orig, bmin);
    mp.tileWidth = plan.tileWorld;
    mp.tileHeight = plan.tileWorld;
    mp.maxTiles = 1 << tileBits;
    mp.maxPolys = 1 << polyBits;
    std::shared_ptr<NavMesh> out(new NavMesh());
    out->mesh_ = dtAllocNavMesh();
    if (!out->mesh_ || dtStatusFailed(out->mesh_->init(&mp))) return fail("out of memory for the Detour mesh");
    for (TileResult& r : results) {
        if (!r.data) continue;
        if (dtStatusFailed(out->mesh_->addTile(r.data, r.size, DT_TILE_FREE_DATA, 0, nullptr)))
            return fail("Detour could not take a tile");
        r.data = nullptr; // the mesh owns it now
    }
    out->settings_ = s;
    out->settings_.cellSize = plan.cfg.cs;
    out->polygons_ = polys;
    out->tiles_ = tiles;
    stage(1.0f);
    return out;
}

// ---- NavBuild ----

NavBuild::~NavBuild() {
    cancel(); // nobody can take the result any more
    wait();
}

bool NavBuild::start(NavMeshDef def, const NavSettings& settings) {
    if (status_.load() == BuildStatus::Running) {
        core::log::error("nav: a build is still running; start() refused");
        return false;
    }
    if (worker_.joinable()) worker_.join();
    result_.reset();
    error_.clear();
    progress_.store(0.0f);
    cancel_.store(false);
    status_.store(BuildStatus::Running);
    worker_ = std::thread([this, def = std::move(def), settings] {
        std::string why;
        auto mesh = NavMesh::build(def, settings, &why, &progress_, 0, &cancel_);
        result_ = std::move(mesh);
        error_ = std::move(why);
        // Published last: the main thread reads result_ and error_ only after it.
        status_.store(result_ ? BuildStatus::Done : BuildStatus::Failed);
    });
    return true;
}

void NavBuild::cancel() {
    if (status_.load() == BuildStatus::Running) cancel_.store(true);
}

const std::string& NavBuild::error() const { return error_; }

std::shared_ptr<NavMesh> NavBuild::take() {
    const BuildStatus s = status_.load();
    if (s != BuildStatus::Done && s != BuildStatus::Failed) return nullptr;
    if (worker_.joinable()) worker_.join();
    status_.store(BuildStatus::Idle);
    return std::move(result_);
}

void NavBuild::wait() {
    if (worker_.joinable()) worker_.join();
}

} // namespace rl::nav
