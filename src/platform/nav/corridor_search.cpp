/*
 * Finds a polygon corridor across a Detour mesh with an A* search whose nodes are points on
 * crossed edges rather than polygons. Each crossing is sampled at both ends and the middle, so
 * costs follow a plausible walking line. find() expands the cheapest node, links new ones to it by
 * index, then walks the parents back to write the corridor. If the goal is out of reach, the
 * corridor leads to the node nearest it. The node, index and heap buffers are members reused by
 * each call, so concurrent searches need separate objects.
 */
#include "platform/nav/corridor_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

namespace rl::nav {

namespace {

float distance(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The ends of the edge a link crosses, narrowed to the shared part when the
// link joins two tiles whose edges only overlap.
void portal(const dtMeshTile& tile, const dtPoly& poly, const dtLink& link, float* left, float* right) {
    const float* v0 = &tile.verts[poly.verts[link.edge] * 3];
    // The modulo joins the last vertex back to the first.
    const float* v1 = &tile.verts[poly.verts[(link.edge + 1) % poly.vertCount] * 3];
    float t0 = 0.0f, t1 = 1.0f;
    // Side 0xff marks a link inside one tile, which spans the whole edge. Otherwise bmin and bmax
    // are fractions in 255ths: 51 and 204 keep the part from 0.2 to 0.8.
    if (link.side != 0xff && (link.bmin != 0 || link.bmax != 255)) {
        t0 = static_cast<float>(link.bmin) / 255.0f;
        t1 = static_cast<float>(link.bmax) / 255.0f;
    }
    for (int k = 0; k < 3; ++k) {
        left[k] = v0[k] + (v1[k] - v0[k]) * t0;
        right[k] = v0[k] + (v1[k] - v0[k]) * t1;
    }
}

} // namespace

int CorridorSearch::find(const dtNavMesh& mesh, const dtQueryFilter& filter, dtPolyRef start, dtPolyRef end,
                         const float* s, const float* e, dtPolyRef* out, int max) {
    if (!start || !end || max <= 0 || !mesh.isValidPolyRef(start) || !mesh.isValidPolyRef(end)) return 0;
    nodes_.clear();
    index_.clear();
    open_.clear();
    // The standard heap functions put the largest element on top; reversing the order brings up
    // the smallest total.
    const auto heapOrder = std::greater<>();

    Node first;
    first.ref = start;
    std::copy(s, s + 3, first.pos);
    first.total = distance(s, e);
    nodes_.push_back(first);
    open_.push_back({first.total, 0});

    int best = 0; // the node nearest the goal, for a partial corridor
    float bestLeft = first.total;
    while (!open_.empty()) {
        std::pop_heap(open_.begin(), open_.end(), heapOrder);
        const auto [total, at] = open_.back();
        open_.pop_back();
        // An improved node is pushed again instead of being moved in the heap. If it was queued at
        // 12 and then at 10, the entry for 12 is discarded here.
        if (nodes_[static_cast<size_t>(at)].closed || total > nodes_[static_cast<size_t>(at)].total) continue;
        nodes_[static_cast<size_t>(at)].closed = true;
        // A copy, because the resize below can move nodes_ and would leave a reference dangling.
        const Node current = nodes_[static_cast<size_t>(at)];
        // The goal counts when popped, not when first reached, since a cheaper crossing may still
        // be queued.
        if (current.ref == end) {
            best = at;
            break;
        }
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        mesh.getTileAndPolyByRefUnsafe(current.ref, &tile, &poly);
        for (unsigned int i = poly->firstLink; i != DT_NULL_LINK; i = tile->links[i].next) {
            const dtLink& link = tile->links[i];
            const dtPolyRef next = link.ref;
            if (!next || (current.parent >= 0 && next == nodes_[static_cast<size_t>(current.parent)].ref)) continue;
            const dtMeshTile* nextTile = nullptr;
            const dtPoly* nextPoly = nullptr;
            mesh.getTileAndPolyByRefUnsafe(next, &nextTile, &nextPoly);
            if (!(nextPoly->flags & filter.getIncludeFlags()) || (nextPoly->flags & filter.getExcludeFlags())) continue;

            float points[3][3];
            int samples = 3;
            if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION ||
                nextPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) {
                const float* v = &tile->verts[poly->verts[link.edge] * 3];
                std::copy(v, v + 3, points[0]);
                samples = 1;
            } else {
                portal(*tile, *poly, link, points[0], points[2]);
                for (int k = 0; k < 3; ++k) points[1][k] = 0.5f * (points[0][k] + points[2][k]);
            }
            // The key is the ordered pair of polygons, so entering one polygon from two neighbours
            // gives two separate sets of samples.
            const uint64_t key = (static_cast<uint64_t>(next) << 32) | static_cast<uint64_t>(current.ref);
            auto found = index_.find(key);
            int firstId;
            if (found == index_.end()) {
                // Once the limit is near, new crossings are skipped while known ones can still
                // improve. Three nodes are taken even for a single sample, so firstId + k always
                // stays in range.
                if (static_cast<int>(nodes_.size()) + 3 > kMaxNodes) continue;
                firstId = static_cast<int>(nodes_.size());
                nodes_.resize(nodes_.size() + 3);
                for (int k = 0; k < 3; ++k) nodes_[static_cast<size_t>(firstId + k)].cost = FLT_MAX;
                index_.emplace(key, firstId);
            } else {
                firstId = found->second;
            }
            for (int k = 0; k < samples; ++k) {
                // Each leg costs its length times the area cost of the polygon it crosses.
                float cost = current.cost + distance(current.pos, points[k]) * filter.getAreaCost(poly->getArea());
                // With cost 10, a leg of 4 at area cost 2 makes 18. If 5 remain inside the goal
                // polygon at area cost 1, the total is 23 and left becomes 0.
                float left = distance(points[k], e);
                if (next == end) { // the last leg is walked to the goal point itself
                    cost += left * filter.getAreaCost(nextPoly->getArea());
                    left = 0.0f;
                }
                const int id = firstId + k;
                Node& n = nodes_[static_cast<size_t>(id)];
                // Equal costs are rejected too, so a node is queued again only for a real gain.
                if (n.closed || n.cost <= cost) continue;
                n.ref = next;
                std::copy(points[k], points[k] + 3, n.pos);
                n.cost = cost;
                n.total = cost + left;
                n.parent = at;
                open_.push_back({n.total, id});
                std::push_heap(open_.begin(), open_.end(), heapOrder);
                if (left < bestLeft) {
                    bestLeft = left;
                    best = id;
                }
            }
        }
    }

    int count = 0;
    for (int i = best; i >= 0; i = nodes_[static_cast<size_t>(i)].parent) ++count;
    // A corridor longer than the buffer keeps its start, as Detour's does.
    const int keep = std::min(count, max);
    // The chain runs from the goal back to the start, so the surplus is skipped at the goal end.
    // With 10 polygons and room for 4, six are passed over and out is filled from index 3 down to
    // 0.
    int skip = count - keep;
    int i = best;
    for (; skip > 0; --skip) i = nodes_[static_cast<size_t>(i)].parent;
    for (int k = keep - 1; k >= 0; --k, i = nodes_[static_cast<size_t>(i)].parent) out[k] = nodes_[static_cast<size_t>(i)].ref;
    return keep;
}

} // namespace rl::nav
