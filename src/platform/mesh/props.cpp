// The props the game's places are dressed with: cover, buildings, wrecks,
// crossings and plants. Metres, y up, the origin on the ground under the
// middle, the front towards +z. Sizes and what each is for: docs/props.md.
#include "platform/mesh/props.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace rl::mesh {

using math::Quat;
using math::Vec2;
using math::Vec3;

namespace {

Quat rot(float x, float y, float z) { return math::euler(x, y, z); }
const Quat kAlongZ = math::euler(90, 0, 0); // turns a y-axis part to lie along z
const Quat kAlongX = math::euler(0, 0, 90);

float hash01(int a, int b) {
    uint32_t h = static_cast<uint32_t>(a) * 2246822519u + static_cast<uint32_t>(b) * 3266489917u + 0x9e3779b9u;
    h = (h ^ (h >> 15)) * 2654435761u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

// A box of square section `thick` from `a` to `c`.
void beam(MeshBuilder& b, Vec3 a, Vec3 c, float thick) {
    const Vec3 d = c - a;
    b.box((a + c) * 0.5f, {thick, glm::length(d), thick}, math::fromToRotation(Vec3(0, 1, 0), glm::normalize(d)));
}

// Lintels over the openings of a wall and sills under its windows, proud of
// the wall on the `outward` side.
void frames(MeshBuilder& b, const std::vector<Opening>& os, Vec3 start, bool alongX, float thick, float outward) {
    for (const Opening& o : os) {
        const float mid = 0.5f * (o.x0 + o.x1), wid = o.x1 - o.x0 + 0.2f;
        auto at = [&](float up, float out) {
            return alongX ? start + Vec3(mid, up, out * outward) : start + Vec3(out * outward, up, mid);
        };
        const Vec3 lintel = alongX ? Vec3(wid, 0.12f, thick + 0.06f) : Vec3(thick + 0.06f, 0.12f, wid);
        b.box(at(o.y1 + 0.06f, 0.0f), lintel);
        if (o.y0 > 0.0f) b.box(at(o.y0 - 0.05f, 0.05f), lintel + (alongX ? Vec3(0, -0.02f, 0.1f) : Vec3(0.1f, -0.02f, 0)));
    }
}

// Triangles gathered by slot, each with its own face normal, for rough
// things (rocks, foliage, rubble) that should read as facets. A part may be
// knocked about: each vertex moves to or from `centre` by up to `knock` of
// its distance, by a fixed pattern of its position, so seam copies move together.
class Facets {
public:
    void add(const std::string& slot, const Mesh& part, Vec3 centre = Vec3(0), float knock = 0.0f, int seed = 0,
             float floor = -1e9f) {
        size_t s = 0;
        while (s < names_.size() && names_[s] != slot)
            ++s;
        if (s == names_.size()) {
            names_.push_back(slot);
            tris_.emplace_back();
        }
        auto moved = [&](Vec3 p) {
            if (knock > 0.0f) {
                const int kx = static_cast<int>(std::lround(p.x * 20)), ky = static_cast<int>(std::lround(p.y * 20)),
                          kz = static_cast<int>(std::lround(p.z * 20));
                p = centre + (p - centre) * (1.0f - knock + 2.0f * knock * hash01(kx * 73 + kz * 19 + seed, ky));
            }
            p.y = std::max(p.y, floor);
            return p;
        };
        for (size_t k = 0; k + 2 < part.indices.size(); k += 3) {
            Corner t[3];
            for (int e = 0; e < 3; ++e) {
                const uint32_t v = part.indices[k + e];
                t[e] = {moved(part.positions[v]), part.uvs[v]};
            }
            tris_[s].push_back({t[0], t[1], t[2]});
        }
    }

    Mesh build(std::string name) const {
        Mesh out;
        out.name = std::move(name);
        for (size_t s = 0; s < names_.size(); ++s) {
            Submesh sub;
            sub.firstIndex = static_cast<uint32_t>(out.indices.size());
            for (const auto& t : tris_[s]) {
                const Vec3 cr = glm::cross(t[1].p - t[0].p, t[2].p - t[0].p);
                if (glm::dot(cr, cr) < 1e-12f) continue;
                const Vec3 n = glm::normalize(cr);
                for (const Corner& c : t) {
                    out.indices.push_back(static_cast<uint32_t>(out.positions.size()));
                    out.positions.push_back(c.p);
                    out.normals.push_back(n);
                    out.uvs.push_back(c.uv);
                    out.bounds.encapsulate(c.p);
                }
            }
            sub.indexCount = static_cast<uint32_t>(out.indices.size()) - sub.firstIndex;
            if (sub.indexCount == 0) continue;
            out.submeshes.push_back(sub);
            out.slotNames.push_back(names_[s]);
        }
        return out;
    }

private:
    struct Corner {
        Vec3 p;
        Vec2 uv;
    };
    std::vector<std::string> names_;
    std::vector<std::vector<std::array<Corner, 3>>> tris_;
};

Mesh blob(Vec3 centre, Vec3 radii, int segments, int rings) {
    return MeshBuilder("part").slot("part").sphere(centre, radii, segments, rings).build();
}

// ---- Cover -------------------------------------------------------------------

// One course of sandbags on the ground plane from `a` to `b` at height `y`;
// an odd course sits half a bag in at each end, as bags are laid.
void bagCourse(MeshBuilder& b, Vec3 a, Vec3 c, float y, int course, int segments, int seed) {
    const Vec3 d = c - a;
    const float len = glm::length(d);
    const Vec3 dir = d / len;
    int n = std::max(1, static_cast<int>(std::lround(len / 0.5f)));
    const float step = len / static_cast<float>(n);
    float start = 0.5f * step;
    if (course % 2 == 1 && n > 1) {
        --n;
        start = step;
    }
    const float yaw = glm::degrees(std::atan2(-dir.z, dir.x));
    for (int i = 0; i < n; ++i) {
        const float j = hash01(seed * 131 + course * 17 + i, 5) - 0.5f;
        const Vec3 at = a + dir * (start + step * static_cast<float>(i));
        b.sphere({at.x, y, at.z}, {step * 0.56f, 0.13f, 0.19f + 0.02f * j}, segments, 4, rot(0, yaw + 8.0f * j, 2.0f * j));
    }
}

Mesh sandbagWall() {
    MeshBuilder b("sandbag_wall");
    b.slot("bags");
    for (int course = 0; course < 5; ++course) {
        const float y = 0.1f + 0.2f * static_cast<float>(course);
        if (course < 2) {
            for (float z : {-0.19f, 0.19f})
                bagCourse(b, {-1.5f, 0, z}, {1.5f, 0, z}, y, course + (z > 0 ? 1 : 0), 7, 1);
        } else {
            bagCourse(b, {-1.5f, 0, 0}, {1.5f, 0, 0}, y, course, 7, 2);
        }
    }
    return b.build();
}

// A U of bags for a gun nest: open at the back (-z).
Mesh sandbagNest() {
    MeshBuilder b("sandbag_nest");
    b.slot("bags");
    for (int course = 0; course < 5; ++course) {
        const float y = 0.1f + 0.2f * static_cast<float>(course);
        bagCourse(b, {-1.7f, 0, 1.3f}, {1.7f, 0, 1.3f}, y, course, 6, 3);
        bagCourse(b, {-1.5f, 0, 1.1f}, {-1.5f, 0, -1.2f}, y, course + 1, 6, 4);
        bagCourse(b, {1.5f, 0, 1.1f}, {1.5f, 0, -1.2f}, y, course + 1, 6, 5);
    }
    return b.build();
}

// A concrete jersey barrier, 3 m along x.
Mesh barrier() {
    MeshBuilder b("barrier");
    b.slot("concrete");
    b.box({0, 0.04f, 0}, {3.0f, 0.08f, 0.6f});    // foot
    b.box({0, 0.205f, 0}, {3.0f, 0.25f, 0.35f});  // lower core
    b.box({0, 0.57f, 0}, {3.0f, 0.48f, 0.16f});   // upper core
    for (float side : {-1.0f, 1.0f}) {
        const Quat q = side > 0 ? Quat(1, 0, 0, 0) : rot(0, 180, 0);
        b.ramp({0, 0.205f, side * 0.2375f}, {3.0f, 0.25f, 0.125f}, q); // the lower slope
        b.ramp({0, 0.57f, side * 0.1275f}, {3.0f, 0.48f, 0.095f}, q);  // the upper, steep one
    }
    b.slot("paint");
    for (float x : {-1.0f, 0.0f, 1.0f})
        b.box({x, 0.67f, 0}, {0.5f, 0.1f, 0.24f}); // painted bands round the upper core
    return b.build();
}

// A 200 l drum standing on `base`, turned by `q` about it.
void drum(MeshBuilder& b, Vec3 base, Quat q = Quat(1, 0, 0, 0)) {
    auto at = [&](Vec3 local) { return base + q * local; };
    b.slot("drum");
    b.cylinder(at({0, 0.44f, 0}), 0.29f, 0.88f, 12, q);
    b.slot("rim");
    for (float y : {0.29f, 0.59f})
        b.cylinder(at({0, y, 0}), 0.3f, 0.03f, 12, q); // rolling hoops
    b.cylinder(at({0, 0.875f, 0}), 0.297f, 0.025f, 12, q); // chime
    b.cylinder(at({0.15f, 0.89f, 0.05f}), 0.03f, 0.02f, 6, q); // bung
}

Mesh barrel() {
    MeshBuilder b("barrel");
    drum(b, Vec3(0));
    return b.build();
}

// Four drums in a block, one beside it and one fallen on its side.
Mesh barrelGroup() {
    MeshBuilder b("barrel_group");
    for (float x : {-0.31f, 0.31f})
        for (float z : {-0.31f, 0.31f})
            drum(b, {x, 0, z}, rot(0, 40.0f * hash01(static_cast<int>(x * 10), static_cast<int>(z * 10)), 0));
    drum(b, {1.0f, 0, -0.1f}, rot(0, 25, 0));
    drum(b, {0.6f, 0.3f, 0.95f}, rot(0, 0, 90)); // lying along x, its foot at +x
    return b.build();
}

// ---- Fences and walls ---------------------------------------------------------

// A 3 m rail fence: three posts and three boards on their front.
Mesh fence() {
    MeshBuilder b("fence");
    b.slot("wood");
    for (float x : {-1.45f, 0.0f, 1.45f}) {
        const float lean = 3.0f * (hash01(static_cast<int>(x * 10), 3) - 0.5f);
        b.box({x, 0.625f, 0}, {0.1f, 1.25f, 0.1f}, rot(lean, 0, lean));
    }
    for (float y : {0.35f, 0.75f, 1.1f})
        b.box({0, y, 0.065f}, {3.0f, 0.12f, 0.03f}, rot(0, 0, 1.5f * (hash01(static_cast<int>(y * 10), 7) - 0.5f)));
    return b.build();
}

// A 4 m chain-link section: tube posts, a top rail, the mesh panel and three
// barbed strands on arms leaning out to the front.
Mesh wireFence() {
    MeshBuilder b("wire_fence");
    b.slot("post");
    for (float x : {-2.0f, 2.0f}) {
        b.cylinder({x, 1.1f, 0}, 0.04f, 2.2f, 8);
        beam(b, {x, 2.15f, 0}, {x, 2.5f, 0.32f}, 0.04f);
    }
    b.cylinder({0, 2.05f, 0}, 0.025f, 4.0f, 6, kAlongX); // top rail
    for (int i = 0; i < 3; ++i) {
        const float t = 0.3f + 0.3f * static_cast<float>(i);
        b.cylinder({0, 2.15f + 0.35f * t, 0.32f * t}, 0.008f, 4.0f, 4, kAlongX);
    }
    b.slot("wire");
    b.box({0, 1.05f, 0}, {4.0f, 1.9f, 0.01f});
    return b.build();
}

// A compound's 4 m wall section, 2.6 m high, with the pillar at its -x end:
// sections 4 m apart share their pillars.
Mesh compoundWall() {
    MeshBuilder b("compound_wall");
    b.slot("wall");
    b.box({0, 1.3f, 0}, {4.0f, 2.6f, 0.4f});
    b.box({-2.0f, 1.45f, 0}, {0.6f, 2.9f, 0.6f});
    b.slot("cap");
    b.box({0, 2.65f, 0}, {4.0f, 0.1f, 0.5f});
    b.box({-2.0f, 2.95f, 0}, {0.7f, 0.1f, 0.7f});
    return b.build();
}

// The corner: a pillar at the origin, 2 m arms along +x and -z, so a
// straight section 4 m on from the corner's centre meets each arm.
Mesh compoundCorner() {
    MeshBuilder b("compound_corner");
    b.slot("wall");
    b.box({0, 1.45f, 0}, {0.6f, 2.9f, 0.6f});
    b.box({1.15f, 1.3f, 0}, {1.7f, 2.6f, 0.4f});
    b.box({0, 1.3f, -1.15f}, {0.4f, 2.6f, 1.7f});
    b.slot("cap");
    b.box({0, 2.95f, 0}, {0.7f, 0.1f, 0.7f});
    b.box({1.15f, 2.65f, 0}, {1.7f, 0.1f, 0.5f});
    b.box({0, 2.65f, -1.15f}, {0.5f, 0.1f, 1.7f});
    return b.build();
}

// An 8 m section with a 3.6 m gateway between two tall pillars; the two
// barred leaves stand swung open inwards (-z).
Mesh compoundGate() {
    MeshBuilder b("compound_gate");
    b.slot("wall");
    b.box({-4.0f, 1.45f, 0}, {0.6f, 2.9f, 0.6f});
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 3.3f, 1.3f, 0}, {1.4f, 2.6f, 0.4f});
        b.box({side * 2.2f, 1.65f, 0}, {0.8f, 3.3f, 0.8f});
    }
    b.slot("cap");
    b.box({-4.0f, 2.95f, 0}, {0.7f, 0.1f, 0.7f});
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 3.3f, 2.65f, 0}, {1.4f, 0.1f, 0.5f});
        b.box({side * 2.2f, 3.35f, 0}, {0.9f, 0.1f, 0.9f});
    }
    b.slot("gate");
    for (float side : {-1.0f, 1.0f}) {
        const float x = side * 1.75f;
        for (float y : {0.1f, 1.1f, 2.1f})
            b.box({x, y, -1.1f}, {0.06f, 0.08f, 1.8f});
        for (float z : {-0.23f, -1.97f})
            b.box({x, 1.1f, z}, {0.06f, 2.1f, 0.06f});
        for (int i = 1; i < 8; ++i)
            b.box({x, 1.6f, -0.23f - 0.2175f * static_cast<float>(i)}, {0.03f, 1.0f, 0.03f});
        b.box({x, 0.6f, -1.1f}, {0.03f, 1.0f, 1.74f}); // sheet on the lower half
    }
    return b.build();
}

// ---- Buildings ----------------------------------------------------------------

// A watchtower: four legs, a plank platform 4 m up with waist-high walls, a
// tin roof, and a cleated ramp from the front, which a soldier's feet and the
// navigation mesh can climb where a ladder would not do.
Mesh watchtower() {
    MeshBuilder b("watchtower");
    // 30 degrees: the steepest the navigation mesh still walks (its voxels
    // two cells apart must differ by less than the climb).
    const float top = 3.6f, slope = 30.0f, ramp = 2.0f; // ramp: its width, room for a soldier's path
    const float run = top / std::tan(glm::radians(slope));
    b.slot("timber");
    for (float x : {-1.4f, 1.4f})
        for (float z : {-1.4f, 1.4f})
            b.box({x, top * 0.5f, z}, {0.2f, top, 0.2f});
    for (int face = 0; face < 4; ++face) { // crossed braces on each side
        const Quat q = rot(0, 90.0f * static_cast<float>(face), 0);
        const Vec3 l = q * Vec3(-1.4f, 0, 1.4f), r = q * Vec3(1.4f, 0, 1.4f);
        beam(b, l + Vec3(0, 0.3f, 0), r + Vec3(0, top - 0.3f, 0), 0.1f);
        beam(b, r + Vec3(0, 0.3f, 0), l + Vec3(0, top - 0.3f, 0), 0.1f);
    }
    for (float x : {-1.7f, 1.7f})
        for (float z : {-1.7f, 1.7f})
            b.box({x, top + 1.2f, z}, {0.1f, 2.4f, 0.1f}); // roof posts
    b.slot("planks");
    b.box({0, top - 0.075f, 0}, {3.6f, 0.15f, 3.6f}); // platform
    const float h = 1.0f, t = 0.08f, e = 1.76f;
    b.box({0, top + h / 2, -e}, {3.6f, h, t});
    b.box({-e, top + h / 2, 0}, {t, h, 3.36f});
    b.box({e, top + h / 2, 0}, {t, h, 3.36f});
    for (float side : {-1.0f, 1.0f}) // the front, open where the ramp arrives
        b.box({side * 1.4f, top + h / 2, e}, {0.8f, h, t});
    b.ramp({0, top / 2, 1.8f + run / 2}, {ramp, top, run});
    b.slot("timber");
    const Vec3 n(0, std::cos(glm::radians(slope)), std::sin(glm::radians(slope)));
    for (float s = 0.25f; s < 1.0f; s += 0.075f) { // cleats across the ramp
        const Vec3 on(0, top * (1.0f - s), 1.8f + run * s);
        b.box(on + n * 0.02f, {ramp, 0.04f, 0.06f}, rot(slope, 0, 0));
    }
    for (float x : {-ramp / 2 - 0.05f, ramp / 2 + 0.05f}) { // hand rails either side of it
        beam(b, {x, 1.0f, 1.8f + run - 0.05f}, {x, top + 1.0f, 1.85f}, 0.06f);
        b.box({x, 0.5f, 1.8f + run - 0.05f}, {0.06f, 1.0f, 0.06f});
    }
    b.slot("roof");
    b.cone({0, top + 2.4f, 0}, 2.9f, 1.0f, 4, rot(0, 45, 0));
    return b.build();
}

// A ridge tent, 4 x 5 m: low canvas walls under a pitched roof whose panels
// overhang a little; closed, with a door flap on the front.
Mesh tent() {
    MeshBuilder b("tent");
    b.slot("canvas");
    b.box({0, 0.4f, 0}, {4.0f, 0.8f, 5.0f});
    b.ramp({1.0f, 1.7f, 0}, {5.0f, 1.8f, 2.0f}, rot(0, 90, 0));
    b.ramp({-1.0f, 1.7f, 0}, {5.0f, 1.8f, 2.0f}, rot(0, -90, 0));
    const float pitch = glm::degrees(std::atan2(1.8f, 2.0f)), slant = std::sqrt(1.8f * 1.8f + 4.0f);
    for (float side : {-1.0f, 1.0f}) {
        const Vec3 down(side * std::cos(glm::radians(pitch)), -std::sin(glm::radians(pitch)), 0);
        const Vec3 out(side * std::sin(glm::radians(pitch)), std::cos(glm::radians(pitch)), 0);
        b.box(Vec3(side * 1.0f, 1.7f, 0) + down * 0.175f + out * 0.025f, {slant + 0.35f, 0.04f, 5.3f},
              rot(0, 0, -side * pitch));
    }
    b.slot("flap");
    b.box({0, 0.95f, 2.51f}, {1.2f, 1.9f, 0.02f});
    b.slot("pole");
    b.cylinder({0, 2.63f, 0}, 0.04f, 5.6f, 6, kAlongZ);
    for (float z : {-2.65f, 2.65f})
        b.cylinder({0, 1.3f, z}, 0.035f, 2.6f, 6);
    return b.build();
}

// A guard booth, 2 x 2 m, open windows on three sides and a door on the left (-x).
Mesh checkpointBooth() {
    MeshBuilder b("checkpoint_booth");
    const float w = 2.0f, h = 2.6f, t = 0.1f;
    const std::vector<Opening> front{{0.3f, 1.7f, 1.0f, 2.0f}}, back{{0.5f, 1.5f, 1.0f, 2.0f}};
    const std::vector<Opening> road{{0.3f, 1.5f, 1.0f, 2.0f}}, door{{0.45f, 1.45f, 0.0f, 2.4f}};
    b.slot("walls");
    wallWithOpenings(b, {-w / 2, 0, w / 2 - t / 2}, true, w, h, t, front);
    wallWithOpenings(b, {-w / 2, 0, -w / 2 + t / 2}, true, w, h, t, back);
    wallWithOpenings(b, {w / 2 - t / 2, 0, -w / 2 + t}, false, w - 2 * t, h, t, road);
    wallWithOpenings(b, {-w / 2 + t / 2, 0, -w / 2 + t}, false, w - 2 * t, h, t, door);
    b.slot("roof");
    b.box({0, h + 0.06f, 0}, {w + 0.4f, 0.12f, w + 0.4f});
    b.slot("trim");
    b.box({0, h - 0.15f, 0}, {w + 0.04f, 0.2f, w + 0.04f}); // painted band under the roof
    frames(b, front, {-w / 2, 0, w / 2 - t / 2}, true, t, 1.0f);
    frames(b, back, {-w / 2, 0, -w / 2 + t / 2}, true, t, -1.0f);
    frames(b, road, {w / 2 - t / 2, 0, -w / 2 + t}, false, t, 1.0f);
    b.box({0, 0.05f, 0}, {w - 2 * t, 0.1f, w - 2 * t}); // floor
    return b.build();
}

// A road boom: the post at the origin, the striped arm 5 m along +x at
// 0.95 m, resting on a fork at its far end; the counterweight behind.
Mesh boomBarrier() {
    MeshBuilder b("boom_barrier");
    b.slot("post");
    b.box({0, 0.55f, 0}, {0.3f, 1.1f, 0.3f});
    b.box({-0.45f, 0.95f, 0}, {0.5f, 0.3f, 0.25f});
    b.box({5.0f, 0.42f, 0}, {0.08f, 0.84f, 0.08f});
    for (float z : {-0.07f, 0.07f})
        b.box({5.0f, 0.92f, z}, {0.06f, 0.16f, 0.03f});
    for (int i = 0; i < 10; ++i) {
        b.slot(i % 2 ? "white" : "red");
        b.box({0.4f + 0.5f * static_cast<float>(i), 0.95f, 0}, {0.5f, 0.09f, 0.09f});
    }
    return b.build();
}

// A village house of two storeys, 9 x 7 m with a flat roof: the ground
// floor entered by the front door, split by an inside wall with a doorway;
// the upper floor by its side door off a masonry stair along the +x wall.
// Windows are open holes, as in a place fought over.
Mesh house() {
    MeshBuilder b("house");
    const float w = 9.0f, d = 7.0f, h = 6.1f, t = 0.25f;
    const std::vector<Opening> front{{1.0f, 2.2f, 1.0f, 2.2f}, {3.75f, 5.25f, 0.0f, 2.4f}, {6.8f, 8.0f, 1.0f, 2.2f},
                                     {1.0f, 2.2f, 4.0f, 5.2f}, {3.9f, 5.1f, 4.0f, 5.2f},  {6.8f, 8.0f, 4.0f, 5.2f}};
    const std::vector<Opening> back{{1.5f, 2.7f, 1.0f, 2.2f}, {6.3f, 7.5f, 1.0f, 2.2f},
                                    {1.5f, 2.7f, 4.0f, 5.2f}, {6.3f, 7.5f, 4.0f, 5.2f}};
    const std::vector<Opening> left{{2.6f, 3.9f, 1.0f, 2.2f}, {2.6f, 3.9f, 4.0f, 5.2f}};
    const std::vector<Opening> right{{0.15f, 1.65f, 3.1f, 5.55f}}; // the upper door, off the stair's landing
    const std::vector<Opening> inside{{2.6f, 3.9f, 0.0f, 2.45f}};
    const Vec3 fs(-w / 2, 0, d / 2 - t / 2), bs(-w / 2, 0, -d / 2 + t / 2), ls(-w / 2 + t / 2, 0, -d / 2 + t),
        rs(w / 2 - t / 2, 0, -d / 2 + t);
    b.slot("walls");
    wallWithOpenings(b, fs, true, w, h, t, front);
    wallWithOpenings(b, bs, true, w, h, t, back);
    wallWithOpenings(b, ls, false, d - 2 * t, h, t, left);
    wallWithOpenings(b, rs, false, d - 2 * t, h, t, right);
    wallWithOpenings(b, {1.5f, 0, -d / 2 + t}, false, d - 2 * t, 2.85f, 0.15f, inside);
    b.box({0, h + 0.25f, d / 2 - 0.1f}, {w, 0.5f, 0.2f}); // parapet
    b.box({0, h + 0.25f, -d / 2 + 0.1f}, {w, 0.5f, 0.2f});
    for (float side : {-1.0f, 1.0f})
        b.box({side * (w / 2 - 0.1f), h + 0.25f, 0}, {0.2f, 0.5f, d - 0.4f});
    // The stair: solid steps up the outside of the +x wall to a landing at
    // the upper floor. 29 degrees: two treads apart differ by less than the
    // navigation mesh's climb, so it counts the stair as walkable.
    const float rise = 3.1f / 22.0f, tread = 0.25f, x0 = w / 2, sw = 2.2f, foot = -1.6f + 21 * tread;
    for (int j = 1; j <= 21; ++j) {
        const float z1 = foot - tread * static_cast<float>(j - 1);
        b.box({x0 + sw / 2, rise * static_cast<float>(j) / 2, z1 - tread / 2},
              {sw, rise * static_cast<float>(j), tread});
    }
    b.box({x0 + sw / 2, 3.1f / 2, -2.55f}, {sw, 3.1f, 1.9f}); // landing
    b.box({x0 + sw - 0.075f, 3.55f, -2.55f}, {0.15f, 0.9f, 1.9f});
    b.box({x0 + sw / 2, 3.55f, -3.425f}, {sw, 0.9f, 0.15f});
    b.slot("floor");
    b.box({0, 0.05f, 0}, {w - 2 * t, 0.1f, d - 2 * t});
    b.box({0, 2.975f, 0}, {w - 2 * t, 0.25f, d - 2 * t});
    b.box({0, 0.05f, d / 2 + 0.25f}, {1.9f, 0.1f, 0.5f}); // doorstep
    b.slot("roof");
    b.box({0, h - 0.125f, 0}, {w - 2 * t, 0.25f, d - 2 * t});
    b.slot("frame");
    frames(b, front, fs, true, t, 1.0f);
    frames(b, back, bs, true, t, -1.0f);
    frames(b, left, ls, false, t, -1.0f);
    frames(b, right, rs, false, t, 1.0f);
    beam(b, {x0 + sw - 0.05f, 1.0f, foot}, {x0 + sw - 0.05f, 3.1f + 1.0f - rise, -1.6f}, 0.06f); // stair rail
    for (float z : {foot - 0.05f, 1.5f})
        b.box({x0 + sw - 0.05f, rise * (foot - z) / tread + 0.5f, z}, {0.06f, 1.0f, 0.06f});
    return b.build();
}

// A house broken down to walls of varying height, with a doorway, a gap
// where a window was, a breach, rubble round the foot and a fallen beam.
Mesh ruin() {
    Facets f;
    const float w = 8.0f, d = 6.0f, t = 0.4f;
    struct Side {
        Vec3 start;
        bool alongX;
        float length;
        float (*height)(float s); // metres, from the wall's start
    };
    const Side sides[] = {
        {{-w / 2, 0, d / 2 - t / 2}, true, w,
         [](float s) { return (s > 3.2f && s < 4.8f) ? 0.0f : s < 3.2f ? 2.9f - 0.25f * s : 1.2f + 0.2f * (8.0f - s); }},
        {{-w / 2, 0, -d / 2 + t / 2}, true, w, [](float s) { return (s > 4.6f && s < 5.6f) ? 0.9f : 3.2f - 0.12f * s; }},
        {{-w / 2 + t / 2, 0, -d / 2 + t}, false, d - 2 * t,
         [](float s) { return (s > 1.8f && s < 3.6f) ? 0.35f : 2.4f; }},
        {{w / 2 - t / 2, 0, -d / 2 + t}, false, d - 2 * t, [](float s) { return 3.0f - 0.38f * s; }},
    };
    int seed = 0;
    for (const Side& side : sides) {
        const int n = static_cast<int>(std::ceil(side.length / 0.5f));
        const float step = side.length / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            const float s = step * (static_cast<float>(i) + 0.5f);
            float y = side.height(s);
            if (y <= 0.0f) continue;
            y = std::max(0.25f, y + 0.6f * (hash01(seed, i) - 0.5f));
            const Vec3 at = side.start + (side.alongX ? Vec3(s, y / 2, 0) : Vec3(0, y / 2, s));
            const Vec3 size = side.alongX ? Vec3(step, y, t) : Vec3(t, y, step);
            f.add("stone", MeshBuilder("part").slot("part").box(at, size).build());
        }
        ++seed;
    }
    // Rubble at the walls' feet and in a heap in the back corner, none on the
    // way in from the door to the middle.
    for (int i = 0; i < 26; ++i) {
        float x = (hash01(i, 11) - 0.5f) * (w + 1.5f), z = (hash01(i, 12) - 0.5f) * (d + 1.5f);
        if (i < 8) {
            x = -2.6f + 1.4f * hash01(i, 13);
            z = -1.9f + 1.0f * hash01(i, 14);
        }
        if (std::abs(x) < 1.3f && z > -0.5f) continue;
        const float r = 0.18f + 0.25f * hash01(i, 15);
        const Vec3 c(x, r * 0.4f, z);
        f.add("rubble", blob(c, {r * 1.3f, r * 0.8f, r}, 6, 4), c, 0.3f, i, 0.0f);
    }
    MeshBuilder beamPart("part");
    beamPart.slot("part").box({-1.9f, 0.75f, -0.6f}, {0.22f, 0.22f, 3.4f}, rot(18, 30, 0));
    f.add("beam", beamPart.build());
    return f.build("ruin");
}

// A radar post: a tapering lattice mast 10 m high with the dish on a yoke
// at the top, and the operators' cabin beside it.
Mesh radarMast() {
    MeshBuilder b("radar_mast");
    const float hgt = 10.0f;
    auto half = [&](float y) { return 0.6f - 0.03f * y; };
    b.slot("steel");
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f})
            beam(b, {sx * half(0), 0, sz * half(0)}, {sx * half(hgt), hgt, sz * half(hgt)}, 0.1f);
    for (int bay = 0; bay < 5; ++bay) {
        const float y0 = 2.0f * static_cast<float>(bay), y1 = y0 + 2.0f;
        for (int face = 0; face < 4; ++face) {
            const Quat q = rot(0, 90.0f * static_cast<float>(face), 0);
            const Vec3 a = q * Vec3(-half(y0), y0, half(y0)), c = q * Vec3(half(y1), y1, half(y1));
            beam(b, a, c, 0.05f);
            const Vec3 l = q * Vec3(-half(y1), y1, half(y1)), r = q * Vec3(half(y1), y1, half(y1));
            beam(b, l, r, 0.06f);
        }
    }
    b.box({0, hgt + 0.05f, 0}, {1.4f, 0.1f, 1.4f});
    b.box({0, hgt + 0.9f, 0}, {0.2f, 1.6f, 0.2f}); // yoke
    const Quat facing = rot(-110, 0, 0);            // the dish looks forward and 20 degrees up
    const Vec3 centre(0, hgt + 1.9f, 0.3f), ahead = facing * Vec3(0, -1, 0);
    beam(b, centre, centre + ahead * 1.1f, 0.05f);
    b.box(centre + ahead * 1.15f, {0.18f, 0.18f, 0.18f}, facing);
    beam(b, {1.6f, 2.5f, 0}, {0.5f, 5.0f, 0}, 0.04f); // cable up from the cabin
    b.slot("dish");
    b.cone(centre, 1.6f, 0.5f, 20, facing);
    b.slot("cabin");
    b.box({3.0f, 1.25f, 0}, {3.0f, 2.5f, 2.4f});
    b.slot("trim");
    b.box({3.0f, 2.56f, 0}, {3.2f, 0.12f, 2.6f});  // roof
    b.box({2.4f, 1.0f, 1.215f}, {0.9f, 2.0f, 0.03f}); // door
    b.box({3.7f, 1.5f, 1.215f}, {1.0f, 0.6f, 0.03f}); // window
    b.box({4.0f, 1.0f, -1.35f}, {0.6f, 0.5f, 0.3f});  // air conditioner
    return b.build();
}

// ---- Vehicles (static) --------------------------------------------------------

// A burnt-out saloon sitting on its rims, 4.2 m long, nose at +z.
Mesh wreckCar() {
    MeshBuilder b("wreck_car");
    b.slot("rust");
    b.box({0, 0.55f, 0}, {1.7f, 0.5f, 4.2f});
    b.slot("burnt");
    b.box({0, 0.86f, 1.5f}, {1.6f, 0.08f, 1.1f}, rot(-6, 0, 2)); // bonnet, sprung
    b.box({0, 0.86f, -1.65f}, {1.6f, 0.1f, 0.8f});
    for (float side : {-1.0f, 1.0f}) {
        beam(b, {side * 0.7f, 0.8f, 0.95f}, {side * 0.62f, 1.3f, 0.45f}, 0.07f);
        beam(b, {side * 0.7f, 0.8f, -0.2f}, {side * 0.64f, 1.3f, -0.2f}, 0.08f);
        beam(b, {side * 0.7f, 0.8f, -1.2f}, {side * 0.62f, 1.3f, -0.75f}, 0.07f);
    }
    b.box({0, 1.32f, -0.15f}, {1.3f, 0.06f, 1.3f}, rot(0, 0, 4)); // the roof, sagging
    b.slot("rim");
    for (float x : {-0.78f, 0.78f})
        for (float z : {-1.3f, 1.3f})
            b.cylinder({x, 0.26f, z}, 0.28f, 0.18f, 10, kAlongX);
    for (float z : {-2.12f, 2.12f})
        b.box({0, 0.45f, z}, {1.75f, 0.15f, 0.1f});
    return b.build();
}

// An open-topped utility jeep, 3.6 m long, nose at +z.
Mesh jeep() {
    MeshBuilder b("jeep");
    b.slot("body");
    b.box({0, 0.6f, -0.5f}, {1.5f, 0.08f, 2.2f}); // tub floor
    for (float side : {-1.0f, 1.0f})
        b.box({side * 0.75f, 0.85f, -0.5f}, {0.06f, 0.5f, 2.2f});
    b.box({0, 0.85f, -1.6f}, {1.5f, 0.5f, 0.06f});
    b.box({0, 0.85f, 0.6f}, {1.5f, 0.5f, 0.06f});
    b.box({0, 0.85f, 1.2f}, {1.2f, 0.45f, 1.2f});  // bonnet
    b.box({0, 0.85f, 1.81f}, {1.1f, 0.4f, 0.04f}); // grille
    for (float side : {-1.0f, 1.0f})
        for (float z : {-1.2f, 1.2f})
            b.box({side * 0.72f, 0.82f, z}, {0.3f, 0.05f, 0.9f}); // wings over the wheels
    for (float side : {-1.0f, 1.0f}) {
        beam(b, {side * 0.6f, 1.1f, 0.6f}, {side * 0.6f, 1.6f, 0.5f}, 0.05f); // windscreen frame
        beam(b, {side * 0.7f, 1.1f, -0.9f}, {side * 0.7f, 1.7f, -0.9f}, 0.06f); // roll bar
    }
    b.box({0, 1.6f, 0.5f}, {1.26f, 0.05f, 0.05f});
    b.box({0, 1.7f, -0.9f}, {1.46f, 0.06f, 0.06f});
    b.slot("tire");
    for (float side : {-1.0f, 1.0f})
        for (float z : {-1.2f, 1.2f})
            b.cylinder({side * 0.72f, 0.38f, z}, 0.38f, 0.26f, 14, kAlongX);
    b.cylinder({0, 1.0f, -1.75f}, 0.36f, 0.22f, 14, kAlongZ); // spare
    b.slot("seat");
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 0.35f, 0.85f, -0.1f}, {0.45f, 0.1f, 0.45f});
        b.box({side * 0.35f, 1.1f, -0.35f}, {0.45f, 0.5f, 0.08f}, rot(-8, 0, 0));
    }
    b.box({0, 0.85f, -1.2f}, {1.3f, 0.1f, 0.4f});
    b.slot("glass");
    b.box({0, 1.35f, 0.55f}, {1.14f, 0.45f, 0.02f}, rot(-11, 0, 0));
    for (float side : {-1.0f, 1.0f})
        b.cylinder({side * 0.4f, 1.0f, 1.83f}, 0.08f, 0.05f, 8, kAlongZ); // lamps
    return b.build();
}

// ---- Fuel ---------------------------------------------------------------------

// A 6 m horizontal tank on two concrete saddles, with a ladder up its
// front, a hatch on top and an outlet at the -x end.
Mesh fuelTank() {
    MeshBuilder b("fuel_tank");
    b.slot("tank");
    b.cylinder({0, 1.7f, 0}, 1.2f, 6.0f, 20, kAlongX);
    for (float x : {-3.0f, 3.0f})
        b.sphere({x, 1.7f, 0}, {0.3f, 1.2f, 1.2f}, 20, 8);
    b.slot("saddle");
    for (float x : {-2.0f, 2.0f})
        b.box({x, 0.45f, 0}, {0.5f, 0.9f, 2.0f});
    b.slot("metal");
    for (float x : {-1.5f, 1.5f})
        b.cylinder({x, 1.7f, 0}, 1.22f, 0.08f, 20, kAlongX); // bands
    b.cylinder({0, 2.95f, 0}, 0.3f, 0.16f, 12);            // hatch
    b.cylinder({-3.55f, 0.9f, 0}, 0.08f, 0.7f, 8, kAlongX); // outlet and its valve
    b.box({-3.75f, 0.9f, 0}, {0.08f, 0.3f, 0.3f});
    for (float x : {0.8f, 1.2f})
        b.box({x, 1.3f, 1.3f}, {0.05f, 2.6f, 0.05f}); // ladder
    for (int i = 1; i < 9; ++i)
        b.box({1.0f, 0.3f * static_cast<float>(i), 1.3f}, {0.4f, 0.035f, 0.035f});
    return b.build();
}

// A fuel pump on its island, with hoses and two bollards.
Mesh fuelPump() {
    MeshBuilder b("fuel_pump");
    b.slot("base");
    b.box({0, 0.075f, 0}, {1.6f, 0.15f, 0.9f});
    b.slot("body");
    b.box({0, 0.9f, 0}, {0.7f, 1.5f, 0.45f});
    b.box({0, 1.8f, 0}, {0.8f, 0.3f, 0.5f});
    b.slot("panel");
    for (float z : {-0.235f, 0.235f})
        b.box({0, 1.25f, z}, {0.5f, 0.35f, 0.02f});
    b.slot("hose");
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 0.38f, 1.0f, 0}, {0.08f, 0.15f, 0.1f});
        beam(b, {side * 0.3f, 1.55f, 0.1f}, {side * 0.42f, 1.05f, 0.12f}, 0.04f);
    }
    b.slot("bollard");
    for (float x : {-0.7f, 0.7f})
        b.cylinder({x, 0.6f, 0}, 0.08f, 0.9f, 8);
    return b.build();
}

// ---- Crossings ----------------------------------------------------------------

// A 14 m bridge deck, 6 m wide, its road surface at the origin's height
// (flush with the road at each end); kerbs and railings either side and two
// girders under it. Runs along z.
Mesh bridge() {
    MeshBuilder b("bridge");
    const float len = 14.0f;
    b.slot("road");
    b.box({0, -0.025f, 0}, {5.2f, 0.05f, len});
    b.slot("deck");
    b.box({0, -0.25f, 0}, {6.0f, 0.4f, len});
    for (float side : {-1.0f, 1.0f})
        b.box({side * 2.775f, 0.1f, 0}, {0.35f, 0.2f, len});
    b.slot("rail");
    for (float side : {-1.0f, 1.0f}) {
        for (int i = 0; i <= 7; ++i)
            b.box({side * 2.9f, 0.65f, -len / 2 + 0.04f + (len - 0.08f) * static_cast<float>(i) / 7}, {0.08f, 0.9f, 0.08f});
        b.box({side * 2.9f, 1.1f, 0}, {0.06f, 0.08f, len});
        b.box({side * 2.9f, 0.65f, 0}, {0.04f, 0.04f, len});
    }
    b.slot("girder");
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 1.8f, -0.85f, 0}, {0.04f, 0.7f, len});
        for (float y : {-0.475f, -1.225f})
            b.box({side * 1.8f, y, 0}, {0.4f, 0.05f, len});
    }
    for (int i = 0; i < 5; ++i)
        b.box({0, -0.8f, -len / 2 + 0.2f + (len - 0.4f) * static_cast<float>(i) / 4}, {3.6f, 0.3f, 0.15f});
    return b.build();
}

// An 8 m plank walk over a ford, 1.6 m wide, its deck 0.35 m up with a short
// ramp at each end; the posts stand in the river bed below the origin.
Mesh boardwalk() {
    MeshBuilder b("boardwalk");
    b.slot("planks");
    for (int i = 0; i < 20; ++i)
        b.box({0, 0.325f, -2.85f + 0.3f * static_cast<float>(i)}, {1.6f, 0.05f, 0.28f},
              rot(0, 2.0f * (hash01(i, 21) - 0.5f), 0));
    b.ramp({0, 0.175f, 3.5f}, {1.6f, 0.35f, 1.0f});
    b.ramp({0, 0.175f, -3.5f}, {1.6f, 0.35f, 1.0f}, rot(0, 180, 0));
    b.slot("posts");
    for (float x : {-0.6f, 0.6f}) {
        b.box({x, 0.225f, 0}, {0.1f, 0.15f, 6.0f}); // stringers
        for (float z : {-2.9f, -1.45f, 0.0f, 1.45f, 2.9f})
            b.box({x, -0.425f, z}, {0.12f, 1.15f, 0.12f});
    }
    for (float z : {-2.9f, -1.45f, 0.0f, 1.45f, 2.9f})
        b.box({0.76f, 0.8f, z}, {0.08f, 0.9f, 0.08f}); // hand rail on the downstream side
    b.box({0.76f, 1.25f, 0}, {0.06f, 0.06f, 5.9f});
    return b.build();
}

// Seven flat stones across a ford, a stride apart.
Mesh steppingStones() {
    Facets f;
    for (int i = 0; i < 7; ++i) {
        const Vec3 c((i % 2 ? 0.25f : -0.25f) + 0.1f * (hash01(i, 31) - 0.5f), 0.05f, -3.6f + 1.2f * static_cast<float>(i));
        f.add("rock", blob(c, {0.45f, 0.22f, 0.4f}, 7, 4), c, 0.15f, i + 40);
    }
    return f.build("stepping_stones");
}

// ---- Plants and rocks ---------------------------------------------------------

struct Lump {
    Vec3 centre, radii;
};

Mesh lumps(const char* name, const char* slot, std::initializer_list<Lump> parts, float knock, int segments,
           int rings, int seed, float floor) {
    Facets f;
    int i = 0;
    for (const Lump& l : parts)
        f.add(slot, blob(l.centre, l.radii, segments, rings), l.centre, knock, seed + 7 * i++, floor);
    return f.build(name);
}

Mesh bush() {
    return lumps("bush", "leaves",
                 {{{0, 0.55f, 0}, {0.8f, 0.55f, 0.75f}},
                  {{0.5f, 0.45f, 0.3f}, {0.5f, 0.4f, 0.5f}},
                  {{-0.45f, 0.4f, -0.2f}, {0.55f, 0.4f, 0.5f}},
                  {{0.1f, 0.85f, -0.15f}, {0.45f, 0.35f, 0.45f}}},
                 0.2f, 8, 5, 50, 0.0f);
}

Mesh bushLow() {
    return lumps("bush_low", "leaves",
                 {{{0, 0.35f, 0}, {0.7f, 0.35f, 0.6f}},
                  {{0.8f, 0.28f, 0.3f}, {0.55f, 0.28f, 0.5f}},
                  {{-0.8f, 0.3f, -0.1f}, {0.6f, 0.3f, 0.55f}},
                  {{0.2f, 0.25f, -0.6f}, {0.5f, 0.25f, 0.45f}},
                  {{-0.3f, 0.25f, 0.6f}, {0.5f, 0.25f, 0.4f}}},
                 0.22f, 8, 4, 60, 0.0f);
}

// A tall pine: a straight trunk and six whorls of needles, 8.6 m.
Mesh pineTree() {
    Facets f;
    f.add("bark", MeshBuilder("part").slot("part").cylinder({0, 3.5f, 0}, 0.2f, 7.0f, 7).build());
    for (int i = 0; i < 6; ++i) {
        const float fi = static_cast<float>(i);
        const Vec3 base(0, 1.6f + 1.1f * fi, 0);
        MeshBuilder c("part");
        c.slot("part").cone(base, 2.2f - 0.33f * fi, 2.0f - 0.1f * fi, 9, rot(0, 23.0f * fi, 0));
        f.add("needles", c.build(), base + Vec3(0, 0.6f, 0), 0.1f, 70 + i);
    }
    return f.build("pine_tree");
}

// A broadleaf tree: a short trunk forking into a round crown, 6.9 m.
Mesh broadleafTree() {
    Facets f;
    MeshBuilder wood("part");
    wood.slot("part").cylinder({0, 1.8f, 0}, 0.25f, 3.6f, 8);
    beam(wood, {0, 2.8f, 0}, {1.2f, 4.2f, 0.5f}, 0.15f);
    beam(wood, {0, 3.0f, 0}, {-1.1f, 4.3f, -0.4f}, 0.14f);
    beam(wood, {0, 3.2f, 0}, {0.2f, 4.4f, -1.2f}, 0.13f);
    f.add("bark", wood.build());
    const Lump crown[] = {{{0, 5.0f, 0}, {2.0f, 1.5f, 2.0f}},
                          {{1.3f, 4.4f, 0.5f}, {1.3f, 1.0f, 1.3f}},
                          {{-1.2f, 4.5f, -0.4f}, {1.3f, 1.1f, 1.2f}},
                          {{0.3f, 4.3f, -1.3f}, {1.2f, 1.0f, 1.1f}},
                          {{-0.3f, 6.0f, 0.4f}, {1.2f, 0.9f, 1.2f}}};
    int i = 0;
    for (const Lump& l : crown)
        f.add("leaves", blob(l.centre, l.radii, 10, 6), l.centre, 0.18f, 90 + 5 * i++);
    return f.build("broadleaf_tree");
}

Mesh rockCluster() {
    return lumps("rock_cluster", "rock",
                 {{{0, 0.55f, 0}, {1.3f, 0.9f, 1.1f}},
                  {{1.6f, 0.35f, 0.6f}, {0.8f, 0.55f, 0.7f}},
                  {{-1.3f, 0.3f, 0.8f}, {0.7f, 0.45f, 0.6f}},
                  {{0.5f, 0.2f, -1.3f}, {0.5f, 0.3f, 0.45f}}},
                 0.25f, 9, 6, 110, -0.05f);
}

} // namespace

std::vector<Mesh> propMeshes() {
    std::vector<Mesh> out;
    out.push_back(sandbagWall());
    out.push_back(sandbagNest());
    out.push_back(barrier());
    out.push_back(barrel());
    out.push_back(barrelGroup());
    out.push_back(fence());
    out.push_back(wireFence());
    out.push_back(compoundWall());
    out.push_back(compoundCorner());
    out.push_back(compoundGate());
    out.push_back(watchtower());
    out.push_back(tent());
    out.push_back(checkpointBooth());
    out.push_back(boomBarrier());
    out.push_back(house());
    out.push_back(ruin());
    out.push_back(radarMast());
    out.push_back(wreckCar());
    out.push_back(jeep());
    out.push_back(fuelTank());
    out.push_back(fuelPump());
    out.push_back(bridge());
    out.push_back(boardwalk());
    out.push_back(steppingStones());
    out.push_back(bush());
    out.push_back(bushLow());
    out.push_back(pineTree());
    out.push_back(broadleafTree());
    out.push_back(rockCluster());
    return out;
}

} // namespace rl::mesh
