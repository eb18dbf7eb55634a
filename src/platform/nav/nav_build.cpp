// The static world as a triangle soup, and the Recast build over it.
#include "platform/core/log.h"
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

constexpr int kMaxGridSide = 2048;

// Owns the Recast intermediates, so every early return frees them.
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

} // namespace

std::shared_ptr<NavMesh> NavMesh::build(const NavMeshDef& def, const NavSettings& s, std::string* error,
                                        std::atomic<float>* progress) {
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
        !(s.agentClimb >= 0.0f))
        return fail("cell sizes and agent height must be > 0, radius and climb >= 0");

    static_assert(sizeof(math::Vec3) == 3 * sizeof(float));
    const float* verts = &def.vertices[0].x;
    const int* tris = def.indices.data();

    rcConfig cfg{};
    float bmin[3], bmax[3];
    rcCalcBounds(verts, nv, bmin, bmax);
    // A big map gets coarser cells rather than a grid that takes seconds and
    // hundreds of megabytes: at most kMaxGridSide cells a side.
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
    cfg.detailSampleDist = cfg.cs * 6.0f;
    cfg.detailSampleMaxError = cfg.ch;
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0) return fail("the triangles have no horizontal extent");

    rcContext ctx(false);
    RecastParts p;
    p.solid = rcAllocHeightfield();
    if (!p.solid || !rcCreateHeightfield(&ctx, *p.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("out of memory for the height field");
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, tris, nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts, nv, tris, areas.data(), nt, *p.solid, cfg.walkableClimb))
        return fail("rasterising failed");
    stage(0.3f);
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *p.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *p.solid);

    p.compact = rcAllocCompactHeightfield();
    if (!p.compact || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid, *p.compact))
        return fail("compacting the height field failed");
    rcFreeHeightField(p.solid);
    p.solid = nullptr;
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *p.compact)) return fail("eroding by the agent radius failed");
    stage(0.45f);
    // Monotone regions: on an open outdoor map, watershed (or layer) regions merge
    // every tree and wall into one huge contour with holes, and triangulating
    // it took seconds; monotone regions have no holes. Their polygons are
    // longer and thinner, which the crowd's path corridor straightens anyway.
    if (!rcBuildRegionsMonotone(&ctx, *p.compact, 0, cfg.minRegionArea, cfg.mergeRegionArea))
        return fail("building regions failed");
    stage(0.6f);
    p.contours = rcAllocContourSet();
    if (!p.contours || !rcBuildContours(&ctx, *p.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *p.contours))
        return fail("tracing contours failed");
    p.poly = rcAllocPolyMesh();
    if (!p.poly || !rcBuildPolyMesh(&ctx, *p.contours, cfg.maxVertsPerPoly, *p.poly))
        return fail("building polygons failed (a solo mesh holds at most 65535 vertices)");
    stage(0.75f);
    p.detail = rcAllocPolyMeshDetail();
    if (!p.detail ||
        !rcBuildPolyMeshDetail(&ctx, *p.poly, *p.compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *p.detail))
        return fail("building the detail mesh failed");
    if (p.poly->npolys == 0) return fail("nothing is walkable");
    for (int i = 0; i < p.poly->npolys; ++i)
        p.poly->flags[i] = p.poly->areas[i] == RC_WALKABLE_AREA ? 1 : 0;
    stage(0.9f);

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
    rcVcopy(params.bmin, p.poly->bmin);
    rcVcopy(params.bmax, p.poly->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&params, &data, &dataSize)) return fail("Detour refused the polygon mesh");
    std::shared_ptr<NavMesh> out(new NavMesh());
    out->mesh_ = dtAllocNavMesh();
    if (!out->mesh_ || dtStatusFailed(out->mesh_->init(data, dataSize, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return fail("Detour could not take the mesh data");
    }
    out->settings_ = s;
    out->settings_.cellSize = cfg.cs;
    out->polygons_ = p.poly->npolys;
    stage(1.0f);
    return out;
}

// ---- NavBuild ----

NavBuild::~NavBuild() { wait(); }

bool NavBuild::start(NavMeshDef def, const NavSettings& settings) {
    if (status_.load() == BuildStatus::Running) {
        core::log::error("nav: a build is still running; start() refused");
        return false;
    }
    if (worker_.joinable()) worker_.join();
    result_.reset();
    error_.clear();
    progress_.store(0.0f);
    status_.store(BuildStatus::Running);
    worker_ = std::thread([this, def = std::move(def), settings] {
        std::string why;
        auto mesh = NavMesh::build(def, settings, &why, &progress_);
        result_ = std::move(mesh);
        error_ = std::move(why);
        // Published last: the main thread reads result_ and error_ only after it.
        status_.store(result_ ? BuildStatus::Done : BuildStatus::Failed);
    });
    return true;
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
