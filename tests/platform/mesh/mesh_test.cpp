// The mesh library's geometry, the builder and boxes.
#include "platform/core/log.h"
#include "platform/mesh/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace rl::mesh {
namespace {

using math::Vec3;

// Positions welded to a 0.1 mm grid, so copies of a vertex on face seams meet.
std::tuple<long, long, long> key(Vec3 p) {
    // Scaling by 1e4 and rounding gives whole grid steps: x 0.49999 and 0.50001 both become 5000,
    // so float noise between copies of a vertex vanishes. The tuple orders itself, which lets it
    // serve as a map key.
    return {std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f)};
}

// Volume enclosed by a closed mesh; positive when triangles face outwards.
float signedVolume(const Mesh& m) {
    // Summed in double, so that adding many small signed terms loses little.
    double v = 0;
    // Writing k + 2 < size keeps an empty list from wrapping below zero and leaves out an
    // incomplete last triangle.
    for (size_t k = 0; k + 2 < m.indices.size(); k += 3) {
        const Vec3 a = m.positions[m.indices[k]], b = m.positions[m.indices[k + 1]], c = m.positions[m.indices[k + 2]];
        // Each triangle spans a signed tetrahedron with the origin, and on a closed mesh the parts
        // outside the surface cancel, wherever the origin lies. For the unit box a triangle has
        // area 0.5 at distance 0.5, so it adds 0.5 * 0.5 / 3 = 1/12, and twelve of them make 1.
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return static_cast<float>(v);
}

TEST(MeshLibrary, EveryMeshIsWellFormedAndFacesOutwards) {
    // Must name the whole library, since the count at the end of the test is compared with this
    // list: a new built-in mesh needs its name here too.
    const std::vector<std::string> expected{"box",   "plane",   "sphere",       "capsule", "cylinder", "cone",
                                            "ramp",  "soldier", "tree",         "rock",    "building", "cover_wall",
                                            "crate", "rifle",   "sniper_rifle", "pistol",  "target",   "truck",
                                            "smg",   "shotgun", "wheel",
                                            "rifle_hands", "sniper_rifle_hands", "pistol_hands", "smg_hands",
                                            "shotgun_hands",
                                            // props (platform/mesh/props.cpp)
                                            "sandbag_wall", "sandbag_nest", "barrier", "barrel", "barrel_group",
                                            "fence", "wire_fence", "compound_wall", "compound_corner",
                                            "compound_gate", "watchtower", "tent", "checkpoint_booth",
                                            "boom_barrier", "house", "ruin", "radar_mast", "wreck_car", "jeep",
                                            "fuel_tank", "fuel_pump", "bridge", "boardwalk", "stepping_stones",
                                            "bush", "bush_low", "pine_tree", "broadleaf_tree", "rock_cluster"};
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        const Mesh* m = meshes().find(name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->name, name);
        // Fatal checks, because the loops below use one index for positions and normals alike.
        ASSERT_EQ(m->normals.size(), m->positions.size());
        ASSERT_EQ(m->uvs.size(), m->positions.size());
        ASSERT_FALSE(m->indices.empty());
        ASSERT_EQ(m->indices.size() % 3, 0u);
        ASSERT_EQ(m->slotNames.size(), m->submeshes.size());
        // Submeshes tile the index list in order, none empty.
        uint32_t next = 0;
        for (const Submesh& s : m->submeshes) {
            EXPECT_EQ(s.firstIndex, next);
            EXPECT_GT(s.indexCount, 0u);
            EXPECT_EQ(s.indexCount % 3, 0u);
            next += s.indexCount;
        }
        // Each range had to start where the one before ended; this closes the far end. Ranges {0,
        // 36} and {36, 60} leave next at 96, which must be the whole index list.
        EXPECT_EQ(next, m->indices.size());
        for (uint32_t i : m->indices)
            ASSERT_LT(i, m->positions.size());
        for (const Vec3& n : m->normals)
            ASSERT_NEAR(glm::length(n), 1.0f, 1e-4f);
        ASSERT_TRUE(m->bounds.valid);
        for (const Vec3& p : m->positions) {
            // Inclusive, as the outermost vertices lie exactly on the bounds. This shows only that
            // the bounds hold the mesh, not that they fit it tightly.
            ASSERT_TRUE(glm::all(glm::greaterThanEqual(p, m->bounds.min)));
            ASSERT_TRUE(glm::all(glm::lessThanEqual(p, m->bounds.max)));
        }
        // The winding agrees with the normals on every triangle.
        for (size_t k = 0; k < m->indices.size(); k += 3) {
            const uint32_t a = m->indices[k], b = m->indices[k + 1], c = m->indices[k + 2];
            // Left unnormalized: its length is twice the triangle's area, so a triangle without
            // area gives zero and fails the strict comparison below.
            const Vec3 face = glm::cross(m->positions[b] - m->positions[a], m->positions[c] - m->positions[a]);
            const Vec3 n = m->normals[a] + m->normals[b] + m->normals[c];
            ASSERT_GT(glm::dot(face, n), 0.0f) << "triangle " << k / 3;
        }
    }
    // Holds while the library has only its built-in meshes. AddTakesNewMeshesAndRefusesBadOnes
    // puts one more into it, so that test has to stay after this one.
    EXPECT_EQ(meshes().names().size(), expected.size());
    EXPECT_EQ(meshes().find("no-such-mesh"), nullptr);
}

TEST(MeshLibrary, ClosedPrimitivesAreWatertightWithTheirVolume) {
    const float pi = math::kPi;
    // The figures follow from radius 0.5. A capsule 2 high has caps of 0.5 at both ends, leaving a
    // straight part of 1: 0.785 for that and 0.524 for the two half spheres, about 1.309 in all.
    // The ramp is half of the unit cube.
    const std::map<std::string, std::pair<float, float>> volumes{
        // name: expected volume, tolerance (faceting loses a little)
        {"box", {1.0f, 1e-4f}},
        {"sphere", {4.0f / 3.0f * pi * 0.125f, 0.02f}},
        {"cylinder", {pi * 0.25f * 2.0f, 0.03f}},
        {"capsule", {pi * 0.25f * 1.0f + 4.0f / 3.0f * pi * 0.125f, 0.04f}},
        {"cone", {pi * 0.25f / 3.0f, 0.01f}},
        {"ramp", {0.5f, 1e-4f}},
    };
    for (const auto& [name, expected] : volumes) {
        SCOPED_TRACE(name);
        const Mesh& m = *meshes().find(name);
        EXPECT_NEAR(signedVolume(m), expected.first, expected.second);
        // Every edge runs once each way: closed, and consistently wound.
        std::map<std::pair<std::tuple<long, long, long>, std::tuple<long, long, long>>, int> edges;
        // Edges are counted with their direction, and (e + 1) % 3 leads the last corner back to
        // the first. Two triangles wound alike run their shared edge in opposite directions; if
        // one were flipped, the same direction would count 2 and the other would be missing.
        for (size_t k = 0; k < m.indices.size(); k += 3)
            for (int e = 0; e < 3; ++e)
                ++edges[{key(m.positions[m.indices[k + e]]), key(m.positions[m.indices[k + (e + 1) % 3]])}];
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1);
            auto back = edges.find({edge.second, edge.first});
            ASSERT_NE(back, edges.end()) << "open edge";
            EXPECT_EQ(back->second, 1);
        }
    }
}

TEST(MeshLibrary, PrimitivesAndModelsHaveTheirSizesAndSlots) {
    struct Case {
        const char* name;
        Vec3 min, max;
        float tolerance;
        std::vector<std::string> slots;
    };
    // Flat shapes get the tighter tolerance. The slot lists are compared in order as well, since a
    // slot's place is its index.
    const std::vector<Case> cases{
        {"box", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1e-5f, {"main"}},
        {"plane", {-5, 0, -5}, {5, 0, 5}, 1e-5f, {"main"}},
        {"sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1e-4f, {"main"}},
        {"capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, 1e-4f, {"main"}},
        {"cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, 1e-4f, {"main"}},
        {"cone", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1e-4f, {"main"}},
        {"ramp", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1e-5f, {"main"}},
        {"cover_wall", {-1.55f, 0, -0.25f}, {1.55f, 1.2f, 0.25f}, 1e-4f, {"wall", "cap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh& m = *meshes().find(c.name);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(m.bounds.min[a], c.min[a], c.tolerance);
            EXPECT_NEAR(m.bounds.max[a], c.max[a], c.tolerance);
        }
        EXPECT_EQ(m.slotNames, c.slots);
    }

    const Mesh& soldier = *meshes().find("soldier");
    EXPECT_NEAR(soldier.bounds.min.y, 0.0f, 1e-4f);
    EXPECT_NEAR(soldier.bounds.max.y, 1.8f, 0.05f);
    EXPECT_LT(soldier.bounds.size().x, 0.8f);
    EXPECT_GT(soldier.bounds.max.z, 0.5f); // the rifle points forward
    EXPECT_EQ(soldier.slotNames, (std::vector<std::string>{"uniform", "skin", "gear", "weapon"}));
    EXPECT_EQ(soldier.slotIndex("gear"), 2);
    // An unknown slot name gives -1 rather than some valid slot.
    EXPECT_EQ(soldier.slotIndex("hat"), -1);

    // Weapons lie along +z with the muzzle ahead of the grip at the origin.
    for (const char* name : {"rifle", "sniper_rifle", "pistol", "smg", "shotgun"}) {
        SCOPED_TRACE(name);
        const Bounds& b = meshes().find(name)->bounds;
        EXPECT_GT(b.size().z, std::max(b.size().x, b.size().y));
        EXPECT_GT(b.size().z, 3.0f * b.size().x);
        // More of the weapon lies ahead of the origin than behind it: a span from -0.3 to 0.6
        // passes, one turned back to front fails.
        EXPECT_GT(b.max.z, -b.min.z);
    }
    EXPECT_GT(meshes().find("sniper_rifle")->bounds.size().z, meshes().find("rifle")->bounds.size().z);
    EXPECT_GT(meshes().find("rifle")->bounds.size().z, meshes().find("pistol")->bounds.size().z);

    for (const char* name : {"tree", "rock", "building", "crate", "target", "soldier", "cover_wall"}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(meshes().find(name)->bounds.min.y, 0.0f, 0.06f) << "stands on the ground";
    }
    EXPECT_GT(meshes().find("tree")->bounds.max.y, 4.0f);
    EXPECT_EQ(meshes().find("tree")->slotNames, (std::vector<std::string>{"bark", "leaves"}));
}

// Möller-Trumbore, both faces.
bool segmentHits(const Mesh& m, Vec3 from, Vec3 to) {
    // Not normalized, so t runs from 0 at the start to 1 at the end and hits past the end don't
    // count. From z 5 to z 0, a wall at z 3 is met at t = 0.4.
    const Vec3 d = to - from;
    for (size_t k = 0; k < m.indices.size(); k += 3) {
        const Vec3 a = m.positions[m.indices[k]], b = m.positions[m.indices[k + 1]], c = m.positions[m.indices[k + 2]];
        const Vec3 e1 = b - a, e2 = c - a, p = glm::cross(d, e2);
        const float det = glm::dot(e1, p);
        // The segment runs along the triangle's plane, or the triangle has no area. Skipping it
        // avoids dividing by almost zero, and means that a segment lying within a face is no hit.
        if (std::abs(det) < 1e-12f) continue;
        const Vec3 s = from - a;
        // u and v are the weights of corners b and c at the crossing, and a has the rest. The
        // limits below include the borders, so a segment through an edge shared by two triangles
        // still counts.
        const float u = glm::dot(s, p) / det;
        const Vec3 q = glm::cross(s, e1);
        const float v = glm::dot(d, q) / det, t = glm::dot(e2, q) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1) return true;
    }
    return false;
}

TEST(MeshLibrary, TheBuildingCanBeEnteredThroughItsDoorOnly) {
    // The front looks towards +z: the segments start outside at z 5 and end in the room at z 0.
    // They are thin lines, so a free one says nothing about how wide the opening is.
    const Mesh& b = *meshes().find("building");
    // Through the front door at walking height: nothing in the way.
    EXPECT_FALSE(segmentHits(b, {0, 1.0f, 5}, {0, 1.0f, 0}));
    // Beside the door the wall stops us, and the roof covers the inside.
    EXPECT_TRUE(segmentHits(b, {-2.8f, 0.5f, 5}, {-2.8f, 0.5f, 0}));
    EXPECT_TRUE(segmentHits(b, {0, 1.5f, 0}, {0, 10, 0}));
    // A window on the side looks into the room.
    EXPECT_FALSE(segmentHits(b, {6, 1.5f, -0.2f}, {0, 1.5f, -0.2f}));
}

// The truck's body leaves room for its wheels at the places its models sit
// (axles at z 1.9 and -1.6, centres 0.5 up, twin tyres at the rear): no part
// of the body lies on any spoke of a tyre, spun or steered to full lock.
TEST(MeshLibrary, TheTruckBodyClearsItsWheelsSpunAndSteered) {
    const Mesh& wheel = *meshes().find("wheel");
    EXPECT_NEAR(wheel.bounds.size().y, 1.02f, 0.03f) << "0.5 m radius and its tread";
    // The wheel spins about x, so its height and its length must agree.
    EXPECT_NEAR(wheel.bounds.size().y, wheel.bounds.size().z, 1e-3f);
    EXPECT_LT(wheel.bounds.size().x, 0.45f) << "the axle lies along x";
    EXPECT_NEAR(glm::length(wheel.bounds.center()), 0.0f, 1e-3f) << "centred on the axle";
    EXPECT_EQ(wheel.slotNames, (std::vector<std::string>{"tire", "rim"}));

    const Mesh& body = *meshes().find("truck");
    EXPECT_GT(body.bounds.min.y, 0.3f) << "the tyres carry it; the body reaches no lower than the axles";
    struct Wheel {
        Vec3 centre;
        float steer; // degrees at full lock either way
    };
    // The twin tyres stand at x 1.03 and 0.67, 0.36 apart. With sides at 0.17 either way each is
    // 0.34 wide, which leaves 0.02 between them.
    const Wheel wheels[] = {{{-1.0f, 0.5f, 1.9f}, 35}, {{1.0f, 0.5f, 1.9f}, 35},   {{-1.03f, 0.5f, -1.6f}, 0},
                            {{1.03f, 0.5f, -1.6f}, 0}, {{-0.67f, 0.5f, -1.6f}, 0}, {{0.67f, 0.5f, -1.6f}, 0}};
    for (const Wheel& w : wheels) {
        for (float steer : {-w.steer, 0.0f, w.steer}) {
            // The steering angle goes in as degrees, while std::sin and std::cos below need
            // radians.
            const math::Quat turn = math::angleAxis(steer, Vec3(0, 1, 0));
            // 24 spokes a turn, whose ends lie about 0.13 apart on the rim. A finer step would
            // notice slimmer parts of the body.
            for (int a = 0; a < 360; a += 15) {
                const float r = math::kPi * static_cast<float>(a) / 180.0f;
                for (float side : {-0.17f, 0.17f}) {
                    // Built in the wheel's own space, with x along the axle, then steered, then
                    // moved to its place. Angle 0 points ahead and 90 straight up.
                    const Vec3 rim = w.centre + turn * Vec3(side, 0.5f * std::sin(r), 0.5f * std::cos(r));
                    EXPECT_FALSE(segmentHits(body, w.centre + turn * Vec3(side, 0, 0), rim))
                        << "wheel at " << w.centre.x << ", " << w.centre.z << " steered " << steer << ", angle " << a;
                }
            }
        }
    }
}

TEST(MeshLibrary, AddTakesNewMeshesAndRefusesBadOnes) {
    MeshBuilder builder("test-terrain-add");
    // Two cells along each side make 2 * 2 cells of two triangles, the 8 expected below.
    builder.slot("ground").plane(Vec3(0), math::Vec2(4, 4), 2);
    const Mesh* added = meshes().add(builder.build());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(meshes().find("test-terrain-add"), added);
    EXPECT_EQ(added->triangleCount(), 8u);

    // Taken names, broken indices and unnamed meshes leave the library as it was.
    core::log::setStderr(false);
    // This box would reach x = 1, so the 0.5 on the next line shows that the first box was kept.
    EXPECT_EQ(meshes().add(MeshBuilder("box").box(Vec3(0), Vec3(2)).build()), nullptr);
    EXPECT_FLOAT_EQ(meshes().find("box")->bounds.max.x, 0.5f);
    // The range grows along with the list, so the two still agree in length. What is wrong is the
    // index past the vertices and a count of 37, which is no whole number of triangles.
    Mesh broken = MeshBuilder("test-broken").box(Vec3(0), Vec3(1)).build();
    broken.indices.push_back(9999);
    broken.submeshes.back().indexCount += 1;
    EXPECT_EQ(meshes().add(broken), nullptr);
    EXPECT_EQ(meshes().find("test-broken"), nullptr);
    EXPECT_EQ(meshes().add(Mesh{}), nullptr);
    // The switch outlasts this test, so it has to be turned back on. The checks since it went off
    // are EXPECTs for that reason too: a failed ASSERT would return before this line.
    core::log::setStderr(true);
}

TEST(MeshBuilder, SlotsCollectPartsByNameAndMirroredPartsStillFaceOut) {
    MeshBuilder b("test");
    b.slot("a").box(Vec3(0), Vec3(1));
    b.slot("b").sphere(Vec3(2, 0, 0), Vec3(0.5f));
    b.slot("a").box(Vec3(-2, 0, 0), Vec3(1));
    const Mesh m = b.build();
    ASSERT_EQ(m.slotNames, (std::vector<std::string>{"a", "b"}));
    // Choosing "a" again goes on with its first range instead of opening a third slot: two boxes
    // of 12 triangles, 36 indices each.
    EXPECT_EQ(m.submeshes[0].indexCount, 2u * 36u);
    EXPECT_FLOAT_EQ(m.bounds.min.x, -2.5f);
    EXPECT_FLOAT_EQ(m.bounds.max.x, 2.5f);
    // A box rotated half a turn about two axes keeps its volume positive.
    const Mesh turned = MeshBuilder("t").box(Vec3(0), Vec3(1, 2, 3), math::euler(180, 0, 180)).build();
    // 1 * 2 * 3 = 6; triangles turned inside out would give -6.
    EXPECT_NEAR(signedVolume(turned), 6.0f, 1e-4f);
}

TEST(Bounds, TransformedBoxHoldsTheMovedCorners) {
    Bounds b;
    // Bounds that hold no point stay invalid when moved, instead of becoming a box around the new
    // origin.
    EXPECT_FALSE(b.transformed(math::Mat4(1.0f)).valid);
    b.encapsulate(Vec3(-1, 0, -1));
    b.encapsulate(Vec3(1, 2, 1));
    // Scale comes first, then the turn, then the move. The half width 1 grows to 2, a 45 degree
    // turn brings a corner out to 2 * sqrt(2), about 2.83, and x then spans 7.17 to 12.83. The
    // turn is about y, so the top is just 2 * 2 = 4.
    const Bounds t = b.transformed(math::trs(Vec3(10, 0, 0), math::euler(0, 45, 0), Vec3(2)));
    EXPECT_NEAR(t.min.x, 10 - 2 * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(t.max.x, 10 + 2 * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(t.max.y, 4, 1e-4f);
}

} // namespace
} // namespace rl::mesh
