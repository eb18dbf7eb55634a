// mesh/lod: coarser copies of a mesh's triangles for far away, made with
// meshoptimizer on the mesh's own vertices, CPU only (headless).
//
// Level 0 is the mesh as it is. Level 1 collapses edges while the surface
// stays within kLodShape[1] of the mesh's size; level 2 merges nearby
// vertices whatever the topology (a far wall of sandbags becomes one hull),
// within kLodShape[2]. Each slot is simplified on its own, so materials keep
// their triangles. A level that saves too little keeps the level before it.
// Each level tells its greatest deviation in metres, in the mesh's space, so
// a renderer picks the coarsest one whose deviation the distance hides.
// A coarser level draws from a block of copies of the vertices it keeps,
// after the mesh's own: software GL shades every vertex in a draw's index
// range, so a level on the mesh's vertices would save only its triangles.
#pragma once

#include "platform/mesh/mesh.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rl::mesh {

inline constexpr int kLodLevels = 3;
// Each level's deviation allowed, as a share of the mesh's extent.
inline constexpr float kLodShape[kLodLevels] = {0.0f, 0.02f, 0.1f};
// A level is kept only when it draws at most this share of the one before.
inline constexpr float kLodKeep = 0.75f;

struct MeshLods {
    std::vector<uint32_t> indices; // the mesh's own, then each coarser level's
    // The vertices after the mesh's own, by the mesh vertex each copies.
    std::vector<uint32_t> copies;
    // Per level, one range per slot of the mesh, into `indices`.
    std::array<std::vector<Submesh>, kLodLevels> submeshes;
    std::array<float, kLodLevels> error{}; // metres in mesh space; 0 for level 0
};

MeshLods buildLods(const Mesh& m);

} // namespace rl::mesh
