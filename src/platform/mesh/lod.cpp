// Coarser levels of a mesh through meshoptimizer's simplifiers.
#include "platform/mesh/lod.h"

#include <meshoptimizer.h>

#include <algorithm>

namespace rl::mesh {

// Each coarser level is simplified from the mesh's own triangles, not from the level before, so
// errors don't pile up. The level before serves as the yardstick for savings and as the fallback,
// slot by slot or whole.
MeshLods buildLods(const Mesh& m) {
    MeshLods out;
    out.indices = m.indices;
    out.submeshes[0] = m.submeshes;
    // A mesh that fails these checks is never handed to meshoptimizer; each level then repeats
    // level 0 with error 0.
    const bool sound = !m.positions.empty() && m.indices.size() % 3 == 0 &&
                       std::all_of(m.indices.begin(), m.indices.end(),
                                   [&](uint32_t i) { return i < m.positions.size(); }) &&
                       std::all_of(m.submeshes.begin(), m.submeshes.end(), [&](const Submesh& s) {
                           // Subtracting, after the first test has ruled out a negative result,
                           // avoids a 32-bit sum that could wrap.
                           return s.firstIndex <= m.indices.size() && s.indexCount <= m.indices.size() - s.firstIndex;
                       });
    const float* positions = sound ? &m.positions[0].x : nullptr;
    const float scale = sound ? meshopt_simplifyScale(positions, m.positions.size(), sizeof(math::Vec3)) : 0.0f;
    std::vector<uint32_t> result;
    for (int k = 1; k < kLodLevels; ++k) {
        const std::vector<Submesh>& before = out.submeshes[static_cast<size_t>(k - 1)];
        std::vector<Submesh> level = before;
        float worst = 0.0f;
        bool saved = false;
        size_t drawnBefore = 0, drawn = 0;
        const size_t mark = out.indices.size(), copiesMark = out.copies.size();
        // This level's own block of vertices: each kept vertex copied once.
        std::vector<int64_t> copyOf(m.positions.size(), -1);
        for (size_t s = 0; sound && s < m.submeshes.size(); ++s) {
            const Submesh& own = m.submeshes[s];
            drawnBefore += before[s].indexCount;
            if (own.indexCount < 3 * 8) {
                drawn += before[s].indexCount; // too few to gain from
                continue;
            }
            const uint32_t* source = m.indices.data() + own.firstIndex;
            result.resize(own.indexCount);
            float error = 0.0f;
            // Counted in indices and rounded down to whole triangles: 300 indices aim for 150 at
            // level 1 and for 48 (50 rounded down) at level 2.
            const size_t target = own.indexCount / (k == 1 ? 2 : 6) / 3 * 3;
            const size_t count =
                k == 1 ? meshopt_simplify(result.data(), source, own.indexCount, positions, m.positions.size(),
                                          sizeof(math::Vec3), target, kLodShape[k], 0, &error)
                       : meshopt_simplifySloppy(result.data(), source, own.indexCount, positions, m.positions.size(),
                                                sizeof(math::Vec3), target, kLodShape[k], &error);
            if (count < 3 || static_cast<float>(count) > kLodKeep * static_cast<float>(before[s].indexCount)) {
                drawn += before[s].indexCount;
                continue;
            }
            level[s] = Submesh{static_cast<uint32_t>(out.indices.size()), static_cast<uint32_t>(count)};
            for (size_t j = 0; j < count; ++j) {
                // The table is shared by the level's slots, so a vertex two slots use is copied
                // once. With 1000 mesh vertices and 40 copies so far, the next copy gets index
                // 1040.
                int64_t& to = copyOf[result[j]];
                if (to < 0) {
                    to = static_cast<int64_t>(m.positions.size() + out.copies.size());
                    out.copies.push_back(result[j]);
                }
                out.indices.push_back(static_cast<uint32_t>(to));
            }
            worst = std::max(worst, error * scale);
            drawn += count;
            saved = true;
        }
        // A level that saves little over the whole mesh is the one before it again.
        if (!saved || static_cast<float>(drawn) > kLodKeep * static_cast<float>(drawnBefore)) {
            // Rolls back what the slots appended, so no unused indices or copies stay behind.
            out.indices.resize(mark);
            out.copies.resize(copiesMark);
            out.submeshes[static_cast<size_t>(k)] = before;
            out.error[static_cast<size_t>(k)] = out.error[static_cast<size_t>(k - 1)];
            continue;
        }
        out.submeshes[static_cast<size_t>(k)] = std::move(level);
        // Slots that fell back still draw the earlier level's triangles, so its error counts too,
        // and the error never shrinks from one level to the next.
        out.error[static_cast<size_t>(k)] = std::max(worst, out.error[static_cast<size_t>(k - 1)]);
    }
    return out;
}

} // namespace rl::mesh
