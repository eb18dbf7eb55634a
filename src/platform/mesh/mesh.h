// mesh: triangle meshes as plain CPU data, the builder that makes them, and
// the process-wide library of named meshes (primitives and the game's models).
//
// Both the renderer (which uploads them) and physics (which builds mesh
// colliders from their triangles) read this module; it needs neither.
//
// Winding: a front-facing triangle (a, b, c) has cross(b - a, c - a) along its
// outward normal, taking the engine's axes (+x right, +y up, +z forward) as
// plain numbers.
#pragma once

#include "platform/math/math.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rl::mesh {

// ---- Geometry -------------------------------------------------------------

// An axis-aligned box; empty until a point is added.
struct Bounds {
    math::Vec3 min{0.0f};
    math::Vec3 max{0.0f};
    bool valid = false; // false: holds no point yet

    // Grows the box to hold `p` (metres).
    void encapsulate(math::Vec3 p);
    // Grows the box to hold `other`; an empty `other` changes nothing.
    void encapsulate(const Bounds& other);
    // Middle and full extents (metres); zero for an empty box.
    math::Vec3 center() const { return (min + max) * 0.5f; }
    math::Vec3 size() const { return max - min; }
    // How far `p` is from the box's nearest point (0 inside it).
    float distanceTo(math::Vec3 p) const { return glm::length(glm::clamp(p, min, max) - p); }
    // The box around this one after `m` (a world matrix); empty stays empty.
    Bounds transformed(const math::Mat4& m) const;
};

// A run of the index list drawn with one material.
struct Submesh {
    uint32_t firstIndex = 0; // into Mesh::indices
    uint32_t indexCount = 0; // a multiple of 3
};

// A triangle mesh in its own space (metres). Positions, normals and uvs run
// in parallel; indices are three per triangle; submesh i is material slot i.
struct Mesh {
    std::string name;
    std::vector<math::Vec3> positions;
    std::vector<math::Vec3> normals; // unit
    std::vector<math::Vec2> uvs;     // texture coordinates, in metres for tiled surfaces
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    std::vector<std::string> slotNames; // one per submesh: "uniform", "skin", ...
    Bounds bounds;

    // Triangles over all slots, and the number of material slots.
    size_t triangleCount() const { return indices.size() / 3; }
    size_t slotCount() const { return submeshes.size(); }
    // The slot called `name`, or -1.
    int slotIndex(std::string_view name) const;
};

// Builds meshes from primitive parts. Parts go into the current slot; each
// part is placed by a centre (or base), a size and a rotation in mesh space.
class MeshBuilder {
public:
    explicit MeshBuilder(std::string name);

    // Starts material slot `name`; following parts go to it. Reusing a name
    // switches back to that slot.
    MeshBuilder& slot(std::string_view name);

    // A box of `size` (metres) centred at `center`.
    MeshBuilder& box(math::Vec3 center, math::Vec3 size, math::Quat rotation = math::Quat(1, 0, 0, 0));
    // An ellipsoid with half-extents `radii`; segments >= 3 round, rings >= 2 pole to pole.
    MeshBuilder& sphere(math::Vec3 center, math::Vec3 radii, int segments = 16, int rings = 10,
                        math::Quat rotation = math::Quat(1, 0, 0, 0));
    // A capped cylinder along local y: `height` end to end, centred at `center`.
    MeshBuilder& cylinder(math::Vec3 center, float radius, float height, int segments = 16,
                          math::Quat rotation = math::Quat(1, 0, 0, 0));
    // A cone along local y, base disc at `baseCenter`, tip `height` above it.
    MeshBuilder& cone(math::Vec3 baseCenter, float radius, float height, int segments = 16,
                      math::Quat rotation = math::Quat(1, 0, 0, 0));
    // A capsule along local y, `height` tip to tip (at least 2 * radius).
    MeshBuilder& capsule(math::Vec3 center, float radius, float height, int segments = 16,
                         math::Quat rotation = math::Quat(1, 0, 0, 0));
    // A wedge of `size`: full height at local -z, sloping down to the floor at +z.
    MeshBuilder& ramp(math::Vec3 center, math::Vec3 size, math::Quat rotation = math::Quat(1, 0, 0, 0));
    // A flat square grid on local y = 0 facing +y, `cells` squares a side (>= 1).
    MeshBuilder& plane(math::Vec3 center, math::Vec2 size, int cells = 1, math::Quat rotation = math::Quat(1, 0, 0, 0));

    // The finished mesh (bounds computed, empty slots kept empty). The builder is spent.
    Mesh build();

private:
    struct SlotData {
        std::string name;
        std::vector<uint32_t> indices;
    };
    uint32_t vertex(math::Vec3 p, math::Vec3 n, math::Vec2 uv);
    void triangle(uint32_t a, uint32_t b, uint32_t c);
    void quad(const math::Mat4& m, math::Vec3 a, math::Vec3 b, math::Vec3 c, math::Vec3 d, math::Vec3 n,
              math::Vec2 uvSize);

    Mesh mesh_;
    std::vector<SlotData> slots_;
    size_t current_ = 0;
};

// A rectangular hole in a wall: `x0`..`x1` along it from its start, `y0`..`y1` up from its foot.
struct Opening {
    float x0, x1, y0, y1;
};

// A straight wall of boxes round `openings`, from `start` (its foot, in the
// middle of its thickness) along +x or +z, into the builder's current slot.
void wallWithOpenings(MeshBuilder& b, math::Vec3 start, bool alongX, float length, float height, float thick,
                      const std::vector<Opening>& openings);

// The named meshes of the game: primitives "box", "plane", "sphere",
// "capsule", "cylinder", "cone", "ramp" and models "soldier", "tree", "rock",
// "building", "cover_wall", "crate", "rifle", "sniper_rifle", "pistol", "smg", "shotgun",
// "target", "truck", "wheel". Built on first use; safe to read from any thread.
class MeshLibrary {
public:
    MeshLibrary();
    // The mesh called `name`, or null. The pointer lives as long as the library.
    const Mesh* find(std::string_view name) const;
    // Every mesh name, sorted (a fresh copy).
    std::vector<std::string> names() const;
    // Adds a mesh made at run time (terrain, debris). A name already taken is
    // refused with an error line and null; else the stored mesh, kept for good.
    const Mesh* add(Mesh mesh);

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Mesh>> meshes_;
};

// The process-wide mesh library.
MeshLibrary& meshes();

} // namespace rl::mesh
