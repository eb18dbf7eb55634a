// Detour queries over one mesh; every buffer is held by the query object.
#include "platform/core/log.h"
#include "platform/nav/nav.h"
#include "platform/nav/corridor_search.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace rl::nav {

namespace {

bool finite(math::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool refuse(const char* what) {
    core::log::error(std::string("nav: ") + what + ": non-finite input refused");
    return false;
}

constexpr float kSnap[3] = {1.0f, 1.0f, 1.0f}; // how far from the mesh a start or end may be

} // namespace

static_assert(sizeof(dtPolyRef) <= sizeof(uint64_t));

NavQuery::NavQuery(std::shared_ptr<const NavMesh> mesh)
    : mesh_(std::move(mesh)), search_(std::make_unique<CorridorSearch>()) {
    polys_.resize(kMaxPath);
    straight_.resize(kMaxPath * 3);
    if (!mesh_) return;
    query_ = dtAllocNavMeshQuery();
    // Enough A* nodes for a path across a 1 km map of small tiles.
    if (!query_ || dtStatusFailed(query_->init(mesh_->detour(), 8192))) {
        core::log::error("nav: out of memory for a query");
        dtFreeNavMeshQuery(query_);
        query_ = nullptr;
    }
}

NavQuery::~NavQuery() { dtFreeNavMeshQuery(query_); }

bool NavQuery::nearestPoint(math::Vec3 p, math::Vec3 extent, math::Vec3& out) const {
    if (!finite(p) || !finite(extent)) return refuse("nearestPoint");
    if (!query_) return false;
    const math::Vec3 half = glm::abs(extent);
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(query_->findNearestPoly(&p.x, &half.x, &filter, &ref, nearest)) || !ref) return false;
    out = math::Vec3(nearest[0], nearest[1], nearest[2]);
    return true;
}

bool NavQuery::isOnMesh(math::Vec3 p, float tolerance) const {
    if (!finite(p) || !std::isfinite(tolerance)) return refuse("isOnMesh");
    const float t = std::fabs(tolerance);
    math::Vec3 q;
    if (!nearestPoint(p, math::Vec3(t), q)) return false;
    // The box search can hand back a polygon whose nearest point is at its corner.
    return std::fabs(q.x - p.x) <= t && std::fabs(q.y - p.y) <= t && std::fabs(q.z - p.z) <= t;
}

bool NavQuery::raycast(math::Vec3 from, math::Vec3 to, RayHit& hit) const {
    if (!finite(from) || !finite(to)) return refuse("raycast");
    if (!query_) return false;
    dtQueryFilter filter;
    dtPolyRef start = 0;
    float s[3];
    if (dtStatusFailed(query_->findNearestPoly(&from.x, kSnap, &filter, &start, s)) || !start) return false;
    float t = 0.0f;
    float normal[3] = {0, 0, 0};
    int count = 0;
    auto* polys = reinterpret_cast<dtPolyRef*>(polys_.data());
    if (dtStatusFailed(query_->raycast(start, s, &to.x, &filter, &t, normal, polys, &count, kMaxPath))) return false;
    const math::Vec3 begin(s[0], s[1], s[2]);
    hit.blocked = t <= 1.0f;
    hit.fraction = hit.blocked ? t : 1.0f;
    hit.point = begin + (to - begin) * hit.fraction;
    hit.normal = hit.blocked ? math::Vec3(normal[0], normal[1], normal[2]) : math::Vec3(0.0f);
    return true;
}

size_t NavQuery::path(math::Vec3 from, math::Vec3 to, std::span<math::Vec3> out, bool* complete) const {
    if (!finite(from) || !finite(to)) {
        refuse("path");
        return 0;
    }
    if (!query_ || out.empty()) return 0;
    dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    float s[3], e[3];
    if (dtStatusFailed(query_->findNearestPoly(&from.x, kSnap, &filter, &startRef, s)) || !startRef) return 0;
    if (dtStatusFailed(query_->findNearestPoly(&to.x, kSnap, &filter, &endRef, e)) || !endRef) return 0;
    auto* polys = reinterpret_cast<dtPolyRef*>(polys_.data());
    int count = 0;
    // A* over polygons weighs edge midpoints, so on open ground it can pass a
    // tree on the wrong side; when the straight line is walkable, walk it.
    float t = 0.0f, normal[3];
    if (dtStatusSucceed(query_->raycast(startRef, s, e, &filter, &t, normal, polys, &count, kMaxPath)) &&
        t == FLT_MAX && count > 0 && polys[count - 1] == endRef) {
        out[0] = math::Vec3(s[0], s[1], s[2]);
        if (out.size() > 1) out[1] = math::Vec3(e[0], e[1], e[2]);
        if (complete) *complete = out.size() > 1;
        return std::min<size_t>(out.size(), 2);
    }
    count = 0;
    count = search_->find(*query_->getAttachedNavMesh(), filter, startRef, endRef, s, e, polys, kMaxPath);
    if (count == 0) return 0;
    const bool reached = polys[count - 1] == endRef;
    if (!reached) {
        // A partial path ends at the reachable point nearest the goal.
        float clamped[3];
        if (dtStatusSucceed(query_->closestPointOnPoly(polys[count - 1], e, clamped, nullptr)))
            e[0] = clamped[0], e[1] = clamped[1], e[2] = clamped[2];
    }
    const int maxCorners = static_cast<int>(std::min<size_t>(out.size(), kMaxPath));
    int corners = 0;
    if (dtStatusFailed(
            query_->findStraightPath(s, e, polys, count, straight_.data(), nullptr, nullptr, &corners, maxCorners)))
        return 0;
    for (int i = 0; i < corners; ++i)
        out[static_cast<size_t>(i)] = math::Vec3(straight_[i * 3], straight_[i * 3 + 1], straight_[i * 3 + 2]);
    // In plan: on a polygon's edge the string puller takes the edge's height,
    // not the detail surface's the snap took, so the ends can differ in y.
    if (complete) {
        const math::Vec3 last = out[static_cast<size_t>(corners > 0 ? corners - 1 : 0)];
        *complete = reached && corners > 0 && std::hypot(last.x - e[0], last.z - e[2]) < 1e-3f;
    }
    return static_cast<size_t>(corners);
}

} // namespace rl::nav
