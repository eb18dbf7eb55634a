// nav (internal): the polygon corridor between two points of a Detour mesh.
//
// Detour's own A* puts each polygon's node at the middle of the edge it was
// entered by. Over the big polygons of open terrain those midpoints can lie
// metres off the line a walker takes, so it may pick the long way round a
// building. A shortest walk only bends at the mesh's corners, which are the
// ends of the edges between polygons; so this search tries each edge at both
// ends and its middle, and the cheapest chain of those points picks the
// corridor. Detour's string pulling then straightens it as before.
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rl::nav {

class CorridorSearch {
public:
    static constexpr int kMaxNodes = 1 << 16;

    // Fills `out` with the polygons from `start` to `end` (or, when `end` is
    // out of reach, to the polygon nearest it) and returns their count, at most
    // `max`; 0 when the refs are invalid. `s` and `e` are the snapped points.
    int find(const dtNavMesh& mesh, const dtQueryFilter& filter, dtPolyRef start, dtPolyRef end, const float* s,
             const float* e, dtPolyRef* out, int max);

private:
    struct Node {
        dtPolyRef ref = 0;
        float pos[3] = {0, 0, 0};
        float cost = 0, total = 0;
        int parent = -1;
        bool closed = false;
    };
    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, int> index_; // (polygon, the one entered from): its first of three nodes
    std::vector<std::pair<float, int>> open_; // a binary heap on total cost, stale entries skipped
};

} // namespace rl::nav
