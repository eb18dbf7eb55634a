// Levels of detail: every mesh of the library gets levels that draw fewer
// triangles from valid ranges and their own vertices, and a broken mesh
// gets only its own level.
#include "platform/mesh/lod.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rl::mesh {
namespace {

TEST(MeshLods, EveryLevelDrawsNoMoreFromItsOwnVerticesAndTellsItsDeviation) {
    size_t gained = 0;
    for (const std::string& name : meshes().names()) {
        SCOPED_TRACE(name);
        const Mesh& m = *meshes().find(name);
        const MeshLods l = buildLods(m);
        ASSERT_EQ(l.submeshes[0].size(), m.submeshes.size());
        EXPECT_EQ(l.error[0], 0.0f);
        const size_t vertices = m.positions.size() + l.copies.size();
        for (const uint32_t c : l.copies)
            ASSERT_LT(c, m.positions.size());
        for (int k = 1; k < kLodLevels; ++k) {
            const std::vector<Submesh>& level = l.submeshes[static_cast<size_t>(k)];
            const std::vector<Submesh>& before = l.submeshes[static_cast<size_t>(k - 1)];
            ASSERT_EQ(level.size(), m.submeshes.size()) << "a range for every slot, so materials keep theirs";
            EXPECT_GE(l.error[static_cast<size_t>(k)], l.error[static_cast<size_t>(k - 1)]);
            // Deviations stay within the share of the mesh's size the level allows.
            const math::Vec3 size = m.bounds.size();
            EXPECT_LE(l.error[static_cast<size_t>(k)], kLodShape[k] * std::max({size.x, size.y, size.z}) * 1.01f);
            for (size_t s = 0; s < level.size(); ++s) {
                EXPECT_LE(level[s].indexCount, before[s].indexCount);
                EXPECT_EQ(level[s].indexCount % 3, 0u);
                ASSERT_LE(level[s].firstIndex + level[s].indexCount, l.indices.size());
                for (uint32_t i = 0; i < level[s].indexCount; ++i)
                    ASSERT_LT(l.indices[level[s].firstIndex + i], vertices);
            }
        }
        size_t whole = 0, far = 0;
        for (size_t s = 0; s < m.submeshes.size(); ++s)
            whole += m.submeshes[s].indexCount, far += l.submeshes[kLodLevels - 1][s].indexCount;
        if (far < whole) ++gained;
    }
    // Not every box gains, but the heavy props do.
    EXPECT_GT(gained, 10u);
    const MeshLods wall = buildLods(*meshes().find("sandbag_wall"));
    EXPECT_LT(wall.submeshes[kLodLevels - 1][0].indexCount * 4, meshes().find("sandbag_wall")->indices.size())
        << "a far wall of bags is drawn in a quarter of its triangles or fewer";
}

TEST(MeshLods, ABrokenMeshHasOnlyItsOwnLevel) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.indices = {0, 1, 7}; // past the vertices
    m.submeshes = {{0, 3}};
    const MeshLods l = buildLods(m);
    EXPECT_TRUE(l.copies.empty());
    for (const std::vector<Submesh>& level : l.submeshes) {
        ASSERT_EQ(level.size(), 1u);
        EXPECT_EQ(level[0].firstIndex, 0u);
        EXPECT_EQ(level[0].indexCount, 3u);
    }
}

} // namespace
} // namespace rl::mesh
