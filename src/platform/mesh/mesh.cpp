// The mesh builder and the library.
#include "platform/mesh/mesh.h"
#include "platform/core/log.h"
#include "platform/mesh/models.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rl::mesh {

using math::Mat4;
using math::Quat;
using math::Vec2;
using math::Vec3;

// ---- Bounds -------------------------------------------------------------------

void Bounds::encapsulate(Vec3 p) {
    // The first point becomes both corners, so whatever min and max held before never stretches
    // the box.
    if (!valid) {
        min = max = p;
        valid = true;
        return;
    }
    min = glm::min(min, p);
    max = glm::max(max, p);
}

void Bounds::encapsulate(const Bounds& other) {
    // An invalid box holds no points, and its corners must not be taken for some. For a valid one
    // the two opposite corners are enough.
    if (!other.valid) return;
    encapsulate(other.min);
    encapsulate(other.max);
}

// All eight corners are moved, because after a rotation any of them may be the outermost. The
// result encloses the turned box, so it can be looser than bounds taken from the moved vertices
// themselves.
Bounds Bounds::transformed(const Mat4& m) const {
    Bounds out;
    if (!valid) return out;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i choose the corner: i = 5 (binary 101) gives max.x, min.y, max.z.
        Vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        out.encapsulate(Vec3(m * math::Vec4(corner, 1.0f)));
    }
    return out;
}

// The result also indexes the submeshes, as build() appends one name per submesh. With duplicate
// names the first wins; -1 means no such slot.
int Mesh::slotIndex(std::string_view slotName) const {
    for (size_t i = 0; i < slotNames.size(); ++i)
        if (slotNames[i] == slotName) return static_cast<int>(i);
    return -1;
}

// ---- MeshBuilder --------------------------------------------------------------

namespace {

constexpr float kTau = 2.0f * math::kPi;

// The rotation acts first, about the part's own origin, and the move to its centre second; the
// other order would swing the part around the mesh's origin.
Mat4 place(Vec3 center, Quat rotation) { return glm::translate(Mat4(1.0f), center) * glm::mat4_cast(rotation); }

Vec3 apply(const Mat4& m, Vec3 p) { return Vec3(m * math::Vec4(p, 1.0f)); }
// Using the matrix itself, not its inverse transpose, is right for the matrices place() makes from
// a unit quaternion, which only turn and move. One with uneven scale would tilt the normals.
Vec3 applyNormal(const Mat4& m, Vec3 n) { return glm::normalize(glm::mat3(m) * n); }

} // namespace

MeshBuilder::MeshBuilder(std::string name) {
    mesh_.name = std::move(name);
    // A slot exists from the start, so parts can be added without calling slot() first.
    slots_.push_back(SlotData{"main", {}});
}

// Makes a slot current, so that later triangles go into it. Naming an earlier slot returns to it,
// and its triangles still end up in one range however the calls alternate.
MeshBuilder& MeshBuilder::slot(std::string_view name) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].name == name) {
            current_ = i;
            return *this;
        }
    }
    // The first slot is a placeholder until something names it.
    if (slots_.size() == 1 && slots_[0].name == "main" && slots_[0].indices.empty()) {
        slots_[0].name = std::string(name);
        current_ = 0;
        return *this;
    }
    slots_.push_back(SlotData{std::string(name), {}});
    current_ = slots_.size() - 1;
    return *this;
}

// Vertices go into one list shared by all slots; only indices are kept per slot. The three arrays
// grow together, so the returned index fits each of them.
uint32_t MeshBuilder::vertex(Vec3 p, Vec3 n, Vec2 uv) {
    mesh_.positions.push_back(p);
    mesh_.normals.push_back(n);
    mesh_.uvs.push_back(uv);
    return static_cast<uint32_t>(mesh_.positions.size() - 1);
}

// Triangles are wound from their vertex normals, so every part and every
// transform (mirrors included) comes out facing the right way; slivers with
// no area are dropped.
void MeshBuilder::triangle(uint32_t a, uint32_t b, uint32_t c) {
    const Vec3& pa = mesh_.positions[a];
    const Vec3 face = glm::cross(mesh_.positions[b] - pa, mesh_.positions[c] - pa);
    // The cross product's length is twice the area, and this compares its square: triangles under
    // about 5e-8 square units go.
    if (glm::dot(face, face) < 1e-14f) return;
    // Only the sign of the dot product matters, so the sum needs no normalising.
    const Vec3 n = mesh_.normals[a] + mesh_.normals[b] + mesh_.normals[c];
    auto& out = slots_[current_].indices;
    if (glm::dot(face, n) >= 0) {
        out.insert(out.end(), {a, b, c});
    } else {
        out.insert(out.end(), {a, c, b});
    }
}

// Corners must run around the quad in order, as it is split along a-c. It gets four vertices of
// its own, so neighbouring faces share no normals and edges stay hard. Callers pass uvSize as
// lengths, which keeps texture density equal across faces of different size.
void MeshBuilder::quad(const Mat4& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, Vec2 uvSize) {
    const Vec3 wn = applyNormal(m, n);
    uint32_t ia = vertex(apply(m, a), wn, Vec2(0, 0));
    uint32_t ib = vertex(apply(m, b), wn, Vec2(uvSize.x, 0));
    uint32_t ic = vertex(apply(m, c), wn, Vec2(uvSize.x, uvSize.y));
    uint32_t id = vertex(apply(m, d), wn, Vec2(0, uvSize.y));
    triangle(ia, ib, ic);
    triangle(ia, ic, id);
}

MeshBuilder& MeshBuilder::box(Vec3 center, Vec3 size, Quat rotation) {
    const Mat4 m = place(center, rotation);
    // Taking the absolute size makes a negative one build the same box rather than push faces
    // inward against their normals.
    const Vec3 h = glm::abs(size) * 0.5f;
    // Each face: its normal and two in-face axes with their half-lengths.
    struct Face {
        Vec3 n, u, v;
        float hu, hv, hn;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
    };
    for (const Face& f : faces) {
        // For size (4, 2, 6), h is (2, 1, 3): the +x face is centred at (2, 0, 0), reaches 3
        // either way along z and 1 along y, and has a uvSize of (6, 2).
        const Vec3 c = f.n * f.hn;
        quad(m, c - f.u * f.hu - f.v * f.hv, c + f.u * f.hu - f.v * f.hv, c + f.u * f.hu + f.v * f.hv,
             c - f.u * f.hu + f.v * f.hv, f.n, Vec2(2 * f.hu, 2 * f.hv));
    }
    return *this;
}

MeshBuilder& MeshBuilder::sphere(Vec3 center, Vec3 radii, int segments, int rings, Quat rotation) {
    // Fewer segments or rings than this would enclose no volume.
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    const Mat4 m = place(center, rotation);
    const Vec3 r = glm::abs(radii);
    const uint32_t first = static_cast<uint32_t>(mesh_.positions.size());
    for (int j = 0; j <= rings; ++j) {
        const float phi = math::kPi * (static_cast<float>(j) / static_cast<float>(rings) - 0.5f); // -90..90
        // The last column repeats the first one's positions with u = 1. Without it the closing
        // strip would run its texture backwards from near 1 to 0.
        for (int i = 0; i <= segments; ++i) {
            const float theta = kTau * static_cast<float>(i) / static_cast<float>(segments);
            const Vec3 unit(std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta));
            const Vec3 p = unit * r;
            // The normal of an ellipsoid scales by the inverse radii.
            const Vec3 n = glm::normalize(unit / glm::max(r, Vec3(1e-6f)));
            vertex(apply(m, p), applyNormal(m, n),
                   Vec2(static_cast<float>(i) / static_cast<float>(segments),
                        static_cast<float>(j) / static_cast<float>(rings)));
        }
    }
    // Adding row to an index gives the vertex one ring up. With 8 segments row is 9, so for j = 1,
    // i = 2 the quad starts at first + 11 and the vertex above is first + 20.
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            const uint32_t a = first + static_cast<uint32_t>(j) * row + static_cast<uint32_t>(i);
            triangle(a, a + 1, a + row + 1);
            triangle(a, a + row + 1, a + row);
        }
    }
    return *this;
}

// The side and the two caps have separate vertices, since the normal turns sharply at the rim. On
// the side u is arc length and v is height, on the caps uv is the local x and z, so all use the
// same scale.
MeshBuilder& MeshBuilder::cylinder(Vec3 center, float radius, float height, int segments, Quat rotation) {
    segments = std::max(segments, 3);
    const Mat4 m = place(center, rotation);
    radius = std::abs(radius);
    const float hh = std::abs(height) * 0.5f;
    const uint32_t first = static_cast<uint32_t>(mesh_.positions.size());
    for (int i = 0; i <= segments; ++i) {
        const float theta = kTau * static_cast<float>(i) / static_cast<float>(segments);
        const Vec3 n(std::cos(theta), 0, std::sin(theta));
        const float u = theta * radius;
        vertex(apply(m, n * radius + Vec3(0, -hh, 0)), applyNormal(m, n), Vec2(u, 0));
        vertex(apply(m, n * radius + Vec3(0, hh, 0)), applyNormal(m, n), Vec2(u, 2 * hh));
    }
    for (int i = 0; i < segments; ++i) {
        // The loop above wrote pairs, bottom then top: a is the bottom vertex of column i, a + 1
        // its top, a + 2 and a + 3 the next column's.
        const uint32_t a = first + static_cast<uint32_t>(i) * 2;
        triangle(a, a + 2, a + 3);
        triangle(a, a + 3, a + 1);
    }
    // Both caps list their triangles in the same order, though they face opposite ways; triangle()
    // turns the winding round where the normal calls for it.
    for (float side : {-1.0f, 1.0f}) {
        const Vec3 n(0, side, 0);
        const uint32_t c = vertex(apply(m, n * hh), applyNormal(m, n), Vec2(0, 0));
        const uint32_t ring = static_cast<uint32_t>(mesh_.positions.size());
        for (int i = 0; i <= segments; ++i) {
            const float theta = kTau * static_cast<float>(i) / static_cast<float>(segments);
            const Vec3 p(std::cos(theta) * radius, side * hh, std::sin(theta) * radius);
            vertex(apply(m, p), applyNormal(m, n), Vec2(p.x, p.z));
        }
        for (int i = 0; i < segments; ++i)
            triangle(c, ring + static_cast<uint32_t>(i), ring + static_cast<uint32_t>(i) + 1);
    }
    return *this;
}

// Unlike the parts placed by their middle, a cone stands on baseCenter and rises by height along
// its local y, so a rotation turns it about the base.
MeshBuilder& MeshBuilder::cone(Vec3 baseCenter, float radius, float height, int segments, Quat rotation) {
    segments = std::max(segments, 3);
    const Mat4 m = place(baseCenter, rotation);
    radius = std::abs(radius);
    height = std::abs(height);
    const float slant = std::sqrt(radius * radius + height * height);
    for (int i = 0; i < segments; ++i) {
        const float t0 = kTau * static_cast<float>(i) / static_cast<float>(segments);
        const float t1 = kTau * static_cast<float>(i + 1) / static_cast<float>(segments);
        const float tm = 0.5f * (t0 + t1);
        auto sideNormal = [&](float t) {
            // Perpendicular to the slope: with radius 3 and height 4 the normal at t = 0 is (0.8,
            // 0.6, 0), and the edge from rim to tip runs along (-3, 4, 0), giving -2.4 + 2.4 = 0.
            return glm::normalize(Vec3(std::cos(t) * height, radius, std::sin(t) * height));
        };
        const uint32_t a = vertex(apply(m, Vec3(std::cos(t0) * radius, 0, std::sin(t0) * radius)),
                                  applyNormal(m, sideNormal(t0)), Vec2(t0 * radius, 0));
        const uint32_t b = vertex(apply(m, Vec3(std::cos(t1) * radius, 0, std::sin(t1) * radius)),
                                  applyNormal(m, sideNormal(t1)), Vec2(t1 * radius, 0));
        // The tip has no single normal, so each segment gets its own tip vertex with the normal of
        // the segment's middle angle.
        const uint32_t tip =
            vertex(apply(m, Vec3(0, height, 0)), applyNormal(m, sideNormal(tm)), Vec2(tm * radius, slant));
        triangle(a, b, tip);
    }
    const Vec3 down(0, -1, 0);
    const uint32_t c = vertex(apply(m, Vec3(0)), applyNormal(m, down), Vec2(0, 0));
    const uint32_t ring = static_cast<uint32_t>(mesh_.positions.size());
    for (int i = 0; i <= segments; ++i) {
        const float theta = kTau * static_cast<float>(i) / static_cast<float>(segments);
        const Vec3 p(std::cos(theta) * radius, 0, std::sin(theta) * radius);
        vertex(apply(m, p), applyNormal(m, down), Vec2(p.x, p.z));
    }
    for (int i = 0; i < segments; ++i)
        triangle(c, ring + static_cast<uint32_t>(i), ring + static_cast<uint32_t>(i) + 1);
    return *this;
}

MeshBuilder& MeshBuilder::capsule(Vec3 center, float radius, float height, int segments, Quat rotation) {
    segments = std::max(segments, 3);
    radius = std::abs(radius);
    // Height is the full length, round ends included. Radius 0.5 and height 2 give half = 0.5; a
    // height of 0.6 would give -0.2 and is clamped to 0, leaving a sphere 1 tall.
    const float half = std::max(std::abs(height) * 0.5f - radius, 0.0f); // centre to each hemisphere's centre
    const Mat4 m = place(center, rotation);
    const int hemiRings = std::max(segments / 4, 2);
    const uint32_t first = static_cast<uint32_t>(mesh_.positions.size());
    int rows = 0;
    // Bottom hemisphere pole to equator, then top hemisphere equator to pole;
    // the two equator rows make the straight middle.
    for (int part = 0; part < 2; ++part) {
        const float offset = part == 0 ? -half : half;
        for (int j = 0; j <= hemiRings; ++j) {
            const float phi = part == 0
                                  ? -0.5f * math::kPi * (1.0f - static_cast<float>(j) / static_cast<float>(hemiRings))
                                  : 0.5f * math::kPi * static_cast<float>(j) / static_cast<float>(hemiRings);
            for (int i = 0; i <= segments; ++i) {
                const float theta = kTau * static_cast<float>(i) / static_cast<float>(segments);
                const Vec3 n(std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta));
                const Vec3 p = n * radius + Vec3(0, offset, 0);
                // v is the height above the lowest point, from 0 at the bottom pole to 2 * (half +
                // radius) at the top.
                vertex(apply(m, p), applyNormal(m, n), Vec2(theta * radius, p.y + half + radius));
            }
            ++rows;
        }
    }
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    // Joining consecutive rows also joins the two equators, which makes the straight wall. When
    // half is 0 those rows coincide and triangle() drops the empty band.
    for (int j = 0; j + 1 < rows; ++j) {
        for (int i = 0; i < segments; ++i) {
            const uint32_t a = first + static_cast<uint32_t>(j) * row + static_cast<uint32_t>(i);
            triangle(a, a + 1, a + row + 1);
            triangle(a, a + row + 1, a + row);
        }
    }
    return *this;
}

// The low edge lies at local +z and the ramp climbs towards -z, where the upright back is; turn it
// with the rotation to climb another way.
MeshBuilder& MeshBuilder::ramp(Vec3 center, Vec3 size, Quat rotation) {
    const Mat4 m = place(center, rotation);
    const Vec3 h = glm::abs(size) * 0.5f;
    // Corners: floor front/back, top back edge.
    const Vec3 fbl(-h.x, -h.y, -h.z), fbr(h.x, -h.y, -h.z), ffl(-h.x, -h.y, h.z), ffr(h.x, -h.y, h.z);
    const Vec3 tbl(-h.x, h.y, -h.z), tbr(h.x, h.y, -h.z);
    quad(m, ffl, ffr, fbr, fbl, Vec3(0, -1, 0), Vec2(2 * h.x, 2 * h.z)); // floor
    quad(m, fbl, fbr, tbr, tbl, Vec3(0, 0, -1), Vec2(2 * h.x, 2 * h.y)); // back
    // For size (2, 3, 4) this is (0, 4, 3) / 5 = (0, 0.8, 0.6), and the slope's length below is 5.
    const Vec3 slopeN = glm::normalize(Vec3(0, 2 * h.z, 2 * h.y));
    const float slopeLen = std::sqrt(4 * h.z * h.z + 4 * h.y * h.y);
    quad(m, ffl, ffr, tbr, tbl, slopeN, Vec2(2 * h.x, slopeLen)); // slope
    for (float side : {-1.0f, 1.0f}) {
        const Vec3 n(side, 0, 0);
        const Vec3 wn = applyNormal(m, n);
        const float x = side * h.x;
        uint32_t a = vertex(apply(m, Vec3(x, -h.y, -h.z)), wn, Vec2(0, 0));
        uint32_t b = vertex(apply(m, Vec3(x, -h.y, h.z)), wn, Vec2(2 * h.z, 0));
        uint32_t c = vertex(apply(m, Vec3(x, h.y, -h.z)), wn, Vec2(0, 2 * h.y));
        triangle(a, b, c);
    }
    return *this;
}

// A single sheet facing local +y, with size.y measured along z. Cells counts per side: 2 cells
// make 3 x 3 vertices and 8 triangles.
MeshBuilder& MeshBuilder::plane(Vec3 center, Vec2 size, int cells, Quat rotation) {
    cells = std::max(cells, 1);
    const Mat4 m = place(center, rotation);
    const Vec3 n = applyNormal(m, Vec3(0, 1, 0));
    const uint32_t first = static_cast<uint32_t>(mesh_.positions.size());
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const float x = (static_cast<float>(i) / static_cast<float>(cells) - 0.5f) * size.x;
            const float z = (static_cast<float>(j) / static_cast<float>(cells) - 0.5f) * size.y;
            vertex(apply(m, Vec3(x, 0, z)), n, Vec2(x + size.x * 0.5f, z + size.y * 0.5f));
        }
    }
    const uint32_t row = static_cast<uint32_t>(cells + 1);
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const uint32_t a = first + static_cast<uint32_t>(j) * row + static_cast<uint32_t>(i);
            triangle(a, a + 1, a + row + 1);
            triangle(a, a + row + 1, a + row);
        }
    }
    return *this;
}

// Call this last: it moves the vertices out and clears the slots, so no current slot is left for
// further triangles. Slots are laid end to end in the index list in the order they were created.
Mesh MeshBuilder::build() {
    Mesh out = std::move(mesh_);
    for (SlotData& s : slots_) {
        // A slot without triangles still gets its empty submesh, so submeshes and slot names keep
        // matching positions.
        Submesh sub;
        sub.firstIndex = static_cast<uint32_t>(out.indices.size());
        sub.indexCount = static_cast<uint32_t>(s.indices.size());
        out.indices.insert(out.indices.end(), s.indices.begin(), s.indices.end());
        out.submeshes.push_back(sub);
        out.slotNames.push_back(std::move(s.name));
    }
    slots_.clear();
    for (const Vec3& p : out.positions)
        out.bounds.encapsulate(p);
    return out;
}

// Each mesh has its own allocation, so pointers handed out by find() and add() stay good when
// meshes_ grows and moves its elements.
MeshLibrary::MeshLibrary() {
    for (Mesh& m : builtInMeshes())
        meshes_.push_back(std::make_unique<Mesh>(std::move(m)));
}

const Mesh* MeshLibrary::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : meshes_)
        if (m->name == name) return m.get();
    return nullptr;
}

// Returns copies, sorted, so the caller can use the list after the lock is released.
std::vector<std::string> MeshLibrary::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : meshes_)
        out.push_back(m->name);
    std::sort(out.begin(), out.end());
    return out;
}

// Takes its own copy and checks it before locking, so a long index list holds up no other thread.
// On any fault it logs, returns null and leaves the library as it was.
const Mesh* MeshLibrary::add(Mesh mesh) {
    if (mesh.name.empty()) {
        core::log::error("meshes: a mesh without a name cannot be added");
        return nullptr;
    }
    if (mesh.normals.size() != mesh.positions.size() || mesh.uvs.size() != mesh.positions.size()) {
        core::log::error("meshes: '" + mesh.name + "': positions, normals and uvs differ in count; not added");
        return nullptr;
    }
    for (uint32_t i : mesh.indices) {
        if (i >= mesh.positions.size()) {
            core::log::error("meshes: '" + mesh.name + "': an index points past the vertices; not added");
            return nullptr;
        }
    }
    // A mesh without submeshes becomes one slot over all its indices, and the loop below then
    // checks that range as well.
    if (mesh.submeshes.empty()) {
        mesh.submeshes.push_back(Submesh{0, static_cast<uint32_t>(mesh.indices.size())});
    }
    for (const Submesh& s : mesh.submeshes) {
        // Widened to size_t before adding, so that on 64-bit builds a large firstIndex plus count
        // cannot wrap round and pass.
        if (s.indexCount % 3 != 0 || static_cast<size_t>(s.firstIndex) + s.indexCount > mesh.indices.size()) {
            core::log::error("meshes: '" + mesh.name + "': a submesh runs past the indices; not added");
            return nullptr;
        }
    }
    // Missing names become empty and surplus ones are cut, giving one name per submesh.
    mesh.slotNames.resize(mesh.submeshes.size());
    // Bounds are recomputed from the positions; those the caller filled in are ignored.
    mesh.bounds = Bounds{};
    for (const Vec3& p : mesh.positions)
        mesh.bounds.encapsulate(p);
    // The name check and the insertion share one lock, so two threads cannot both add the same
    // name.
    std::lock_guard lock(mutex_);
    for (const auto& m : meshes_) {
        if (m->name == mesh.name) {
            core::log::error("meshes: the name '" + mesh.name + "' is taken; not added");
            return nullptr;
        }
    }
    meshes_.push_back(std::make_unique<Mesh>(std::move(mesh)));
    return meshes_.back().get();
}

MeshLibrary& meshes() {
    // Built on the first call, which C++ makes safe even when several threads arrive at once.
    static MeshLibrary library;
    return library;
}

// Cuts the wall into columns at the openings' edges and stacks boxes in what stays solid. A wall 6
// long and 3 high with a doorway at x 2..3, y 0..2 has cuts 0, 2, 3, 6: two full-height columns,
// and between them one box from y 2 to 3.
void wallWithOpenings(MeshBuilder& b, math::Vec3 start, bool alongX, float length, float height, float thick,
                      const std::vector<Opening>& openings) {
    std::vector<float> cuts{0.0f, length};
    for (const Opening& o : openings) {
        cuts.push_back(o.x0);
        cuts.push_back(o.x1);
    }
    std::sort(cuts.begin(), cuts.end());
    // Openings that share an edge, or touch an end of the wall, would otherwise leave columns of
    // no width.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const float a = cuts[i], c = cuts[i + 1], mid = 0.5f * (a + c);
        std::vector<std::pair<float, float>> solid{{0.0f, height}};
        for (const Opening& o : openings) {
            // Every opening edge is a cut, so a column lies wholly inside or outside an opening
            // and testing its middle is enough.
            if (mid <= o.x0 || mid >= o.x1) continue;
            std::vector<std::pair<float, float>> next;
            // Takes the opening's height range out of each solid span: 0..3 less 1..2 leaves 0..1
            // and 2..3. Openings are subtracted in turn, so overlapping ones work too.
            for (auto [s0, s1] : solid) {
                if (o.y0 > s0) next.push_back({s0, std::min(o.y0, s1)});
                if (o.y1 < s1) next.push_back({std::max(o.y1, s0), s1});
            }
            solid = next;
        }
        for (auto [y0, y1] : solid) {
            if (y1 - y0 < 1e-4f) continue;
            // The wall's base is at start.y, and its thickness spreads equally to both sides of
            // the line through start.
            const math::Vec3 at = alongX ? math::Vec3(mid, 0.5f * (y0 + y1), 0) : math::Vec3(0, 0.5f * (y0 + y1), mid);
            b.box(start + at, alongX ? math::Vec3(c - a, y1 - y0, thick) : math::Vec3(thick, y1 - y0, c - a));
        }
    }
}

} // namespace rl::mesh
