// The game's built-in meshes: the primitives and the composed models.
#include "platform/mesh/models.h"
#include "platform/mesh/props.h"

#include <algorithm>
#include <cmath>

namespace rl::mesh {

using math::Mat4;
using math::Quat;
using math::Vec2;
using math::Vec3;

// ---- Models -----------------------------------------------------------------

namespace {

Quat rot(float x, float y, float z) { return math::euler(x, y, z); }
const Quat kAlongZ = math::euler(90, 0, 0); // turns a y-axis part to lie along z
const Quat kAlongX = math::euler(0, 0, 90);

// Faceted copy: every triangle gets its own vertices and face normal, for
// rough surfaces that should read as planes.
Mesh facet(const Mesh& in) {
    Mesh out;
    out.name = in.name;
    out.slotNames = in.slotNames;
    for (const Submesh& s : in.submeshes) {
        Submesh sub;
        sub.firstIndex = static_cast<uint32_t>(out.indices.size());
        for (uint32_t k = s.firstIndex; k < s.firstIndex + s.indexCount; k += 3) {
            const Vec3 a = in.positions[in.indices[k]], b = in.positions[in.indices[k + 1]],
                       c = in.positions[in.indices[k + 2]];
            const Vec3 cr = glm::cross(b - a, c - a);
            if (glm::dot(cr, cr) < 1e-14f) continue;
            const Vec3 n = glm::normalize(cr);
            for (uint32_t v : {in.indices[k], in.indices[k + 1], in.indices[k + 2]}) {
                out.indices.push_back(static_cast<uint32_t>(out.positions.size()));
                out.positions.push_back(in.positions[v]);
                out.normals.push_back(n);
                out.uvs.push_back(in.uvs[v]);
            }
        }
        sub.indexCount = static_cast<uint32_t>(out.indices.size()) - sub.firstIndex;
        out.submeshes.push_back(sub);
    }
    for (const Vec3& p : out.positions)
        out.bounds.encapsulate(p);
    return out;
}

float hash01(int a, int b) {
    uint32_t h = static_cast<uint32_t>(a) * 374761393u + static_cast<uint32_t>(b) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

Mesh soldier() {
    MeshBuilder b("soldier");
    b.slot("uniform");
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 0.11f, 0.47f, 0.0f}, {0.17f, 0.78f, 0.2f});                  // leg
        b.box({side * 0.29f, 1.3f, 0.0f}, {0.12f, 0.3f, 0.13f});                   // upper arm
        b.box({side * 0.26f, 1.13f, 0.14f}, {0.11f, 0.11f, 0.3f}, rot(-10, 0, 0)); // forearm, forward
    }
    b.box({0.0f, 1.15f, 0.0f}, {0.44f, 0.62f, 0.24f}); // torso
    b.slot("skin");
    b.box({0.0f, 1.5f, 0.0f}, {0.1f, 0.06f, 0.1f});     // neck
    b.box({0.0f, 1.62f, 0.01f}, {0.19f, 0.22f, 0.21f}); // head
    for (float side : {-1.0f, 1.0f})
        b.box({side * 0.2f, 1.1f, 0.31f}, {0.08f, 0.09f, 0.09f}); // hands
    b.slot("gear");
    for (float side : {-1.0f, 1.0f})
        b.box({side * 0.11f, 0.06f, 0.03f}, {0.18f, 0.12f, 0.28f}); // boots
    b.box({0.0f, 1.2f, 0.0f}, {0.47f, 0.38f, 0.28f});               // vest
    b.box({0.0f, 0.88f, 0.0f}, {0.46f, 0.07f, 0.26f});              // belt
    b.box({0.0f, 1.18f, -0.19f}, {0.34f, 0.4f, 0.12f});             // pack
    b.sphere({0.0f, 1.72f, 0.0f}, {0.135f, 0.1f, 0.15f}, 12, 6);    // helmet
    b.cylinder({0.0f, 1.7f, 0.005f}, 0.15f, 0.02f, 12);             // helmet rim
    b.slot("weapon");
    b.box({0.06f, 1.12f, 0.3f}, {0.05f, 0.09f, 0.42f});                  // receiver
    b.cylinder({0.06f, 1.14f, 0.66f}, 0.012f, 0.3f, 6, kAlongZ);         // barrel
    b.box({0.06f, 1.09f, 0.02f}, {0.04f, 0.08f, 0.2f});                  // stock
    b.box({0.06f, 1.03f, 0.36f}, {0.035f, 0.12f, 0.05f}, rot(15, 0, 0)); // magazine
    return b.build();
}

Mesh tree() {
    MeshBuilder b("tree");
    b.slot("bark");
    b.cylinder({0.0f, 1.0f, 0.0f}, 0.16f, 2.0f, 8);
    b.slot("leaves");
    b.cone({0.0f, 1.1f, 0.0f}, 1.5f, 2.1f, 10);
    b.cone({0.0f, 2.1f, 0.0f}, 1.15f, 1.9f, 10, rot(0, 18, 0));
    b.cone({0.0f, 3.1f, 0.0f}, 0.8f, 1.7f, 10, rot(0, 36, 0));
    return b.build();
}

Mesh rock() {
    MeshBuilder b("rock");
    b.slot("rock");
    b.sphere({0.0f, 0.35f, 0.0f}, {0.9f, 0.55f, 0.75f}, 9, 6);
    Mesh m = b.build();
    // Knock the ellipsoid about by a fixed pattern; seam copies move together.
    for (size_t i = 0; i < m.positions.size(); ++i) {
        Vec3& p = m.positions[i];
        const int kx = static_cast<int>(std::lround(p.x * 20)), ky = static_cast<int>(std::lround(p.y * 20)),
                  kz = static_cast<int>(std::lround(p.z * 20));
        const float s = 0.8f + 0.4f * hash01(kx * 31 + kz, ky);
        const Vec3 c(0.0f, 0.35f, 0.0f);
        p = c + (p - c) * s;
        p.y = std::max(p.y, -0.05f);
    }
    return facet(m);
}

Mesh building() {
    MeshBuilder b("building");
    const float w = 8.0f, d = 6.0f, h = 3.2f, t = 0.2f;
    // The door takes a soldier with his pack: wide enough for the navigation mesh's
    // margin either side, high enough for the capsule's step lift.
    const std::vector<Opening> front{{1.0f, 2.2f, 1.0f, 2.0f}, {3.1f, 4.9f, 0.0f, 2.4f}, {5.8f, 7.0f, 1.0f, 2.0f}};
    const std::vector<Opening> back{{1.5f, 2.7f, 1.0f, 2.0f}, {5.3f, 6.5f, 1.0f, 2.0f}};
    const std::vector<Opening> side{{2.3f, 3.3f, 1.0f, 2.0f}};
    b.slot("walls");
    wallWithOpenings(b, {-w / 2, 0, d / 2 - t / 2}, true, w, h, t, front);
    wallWithOpenings(b, {-w / 2, 0, -d / 2 + t / 2}, true, w, h, t, back);
    wallWithOpenings(b, {-w / 2 + t / 2, 0, -d / 2 + t}, false, d - 2 * t, h, t, side);
    wallWithOpenings(b, {w / 2 - t / 2, 0, -d / 2 + t}, false, d - 2 * t, h, t, side);
    b.slot("roof");
    b.box({0, h + 0.1f, 0}, {w + 0.4f, 0.2f, d + 0.4f});
    b.box({0, h + 0.35f, d / 2 + 0.15f}, {w + 0.4f, 0.3f, 0.1f}); // parapet
    b.box({0, h + 0.35f, -d / 2 - 0.15f}, {w + 0.4f, 0.3f, 0.1f});
    b.box({w / 2 + 0.15f, h + 0.35f, 0}, {0.1f, 0.3f, d + 0.2f});
    b.box({-w / 2 - 0.15f, h + 0.35f, 0}, {0.1f, 0.3f, d + 0.2f});
    b.slot("frame");
    auto frames = [&](const std::vector<Opening>& os, Vec3 start, bool alongX, float outward) {
        for (const Opening& o : os) {
            const float mid = 0.5f * (o.x0 + o.x1), wid = o.x1 - o.x0 + 0.2f;
            auto at = [&](float along, float up, float out) {
                return alongX ? start + Vec3(along, up, out * outward) : start + Vec3(out * outward, up, along);
            };
            const Vec3 lintel = alongX ? Vec3(wid, 0.12f, t + 0.06f) : Vec3(t + 0.06f, 0.12f, wid);
            b.box(at(mid, o.y1 + 0.06f, 0.0f), lintel);
            if (o.y0 > 0.0f)
                b.box(at(mid, o.y0 - 0.05f, 0.05f), lintel + (alongX ? Vec3(0, -0.02f, 0.1f) : Vec3(0.1f, -0.02f, 0)));
        }
    };
    frames(front, {-w / 2, 0, d / 2 - t / 2}, true, 1.0f);
    frames(back, {-w / 2, 0, -d / 2 + t / 2}, true, -1.0f);
    frames(side, {-w / 2 + t / 2, 0, -d / 2 + t}, false, -1.0f);
    frames(side, {w / 2 - t / 2, 0, -d / 2 + t}, false, 1.0f);
    b.box({0, 0.05f, d / 2 + 0.35f}, {1.8f, 0.1f, 0.5f}); // doorstep
    return b.build();
}

Mesh coverWall() {
    MeshBuilder b("cover_wall");
    b.slot("wall");
    b.box({0, 0.55f, 0}, {3.0f, 1.1f, 0.4f});
    b.slot("cap");
    b.box({0, 1.15f, 0}, {3.1f, 0.1f, 0.5f});
    return b.build();
}

Mesh crate() {
    MeshBuilder b("crate");
    b.slot("wood");
    b.box({0, 0.5f, 0}, {1.0f, 1.0f, 1.0f});
    b.slot("trim");
    const float e = 0.46f, s = 0.1f, l = 1.02f;
    for (float a : {-e, e}) {
        for (float c : {-e, e}) {
            b.box({a, 0.5f, c}, {s, l, s});     // vertical edges
            b.box({0, 0.5f + a, c}, {l, s, s}); // along x
            b.box({a, 0.5f + c, 0}, {s, s, l}); // along z
        }
    }
    return b.build();
}

// First-person weapons: the grip at the origin, the muzzle towards +z.
Mesh rifle() {
    MeshBuilder b("rifle");
    b.slot("metal");
    b.box({0, 0.05f, 0.12f}, {0.05f, 0.09f, 0.4f});                  // receiver
    b.cylinder({0, 0.065f, 0.6f}, 0.012f, 0.4f, 8, kAlongZ);         // barrel
    b.box({0, 0.115f, 0.1f}, {0.02f, 0.03f, 0.22f});                 // rail and sight
    b.box({0, -0.06f, 0.2f}, {0.035f, 0.14f, 0.06f}, rot(18, 0, 0)); // magazine
    b.slot("furniture");
    b.box({0, 0.06f, 0.42f}, {0.06f, 0.07f, 0.24f});                 // handguard
    b.box({0, -0.04f, 0.0f}, {0.04f, 0.11f, 0.05f}, rot(-20, 0, 0)); // grip
    b.box({0, 0.03f, -0.2f}, {0.045f, 0.1f, 0.24f});                 // stock
    return b.build();
}

Mesh sniperRifle() {
    MeshBuilder b("sniper_rifle");
    b.slot("metal");
    b.box({0, 0.05f, 0.12f}, {0.05f, 0.08f, 0.42f});
    b.cylinder({0, 0.06f, 0.78f}, 0.011f, 0.8f, 8, kAlongZ);    // long barrel
    b.cylinder({0, 0.135f, 0.14f}, 0.022f, 0.34f, 10, kAlongZ); // scope
    b.cylinder({0, 0.135f, 0.33f}, 0.03f, 0.06f, 10, kAlongZ);  // objective bell
    b.box({0, 0.1f, 0.14f}, {0.015f, 0.03f, 0.12f});            // scope mount
    b.box({0, -0.04f, 0.2f}, {0.035f, 0.08f, 0.08f});           // magazine
    b.slot("furniture");
    b.box({0, 0.04f, 0.45f}, {0.06f, 0.06f, 0.3f}); // forend
    b.box({0, -0.04f, 0.0f}, {0.04f, 0.11f, 0.05f}, rot(-20, 0, 0));
    b.box({0, 0.02f, -0.24f}, {0.05f, 0.12f, 0.3f}); // stock
    return b.build();
}

Mesh pistol() {
    MeshBuilder b("pistol");
    b.slot("metal");
    b.box({0, 0.06f, 0.06f}, {0.032f, 0.035f, 0.19f});         // slide
    b.cylinder({0, 0.055f, 0.16f}, 0.007f, 0.02f, 6, kAlongZ); // muzzle
    b.slot("furniture");
    b.box({0, 0.025f, 0.05f}, {0.028f, 0.03f, 0.15f});                 // frame
    b.box({0, -0.03f, -0.01f}, {0.03f, 0.1f, 0.045f}, rot(-15, 0, 0)); // grip
    return b.build();
}

// Short and boxy: a straight magazine ahead of the grip, a wire stock behind it.
Mesh smg() {
    MeshBuilder b("smg");
    b.slot("metal");
    b.box({0, 0.05f, 0.08f}, {0.045f, 0.075f, 0.3f});         // receiver
    b.cylinder({0, 0.06f, 0.3f}, 0.011f, 0.16f, 8, kAlongZ);  // barrel
    b.cylinder({0, 0.06f, 0.39f}, 0.016f, 0.04f, 8, kAlongZ); // muzzle cap
    b.box({0, -0.07f, 0.13f}, {0.028f, 0.16f, 0.04f});        // straight magazine
    b.box({0, 0.1f, 0.06f}, {0.018f, 0.025f, 0.12f});         // sight
    b.box({0, 0.045f, -0.18f}, {0.012f, 0.012f, 0.22f});      // stock wire
    b.box({0, 0.005f, -0.18f}, {0.012f, 0.012f, 0.22f});      // stock wire
    b.box({0, 0.025f, -0.29f}, {0.03f, 0.08f, 0.015f});       // butt plate
    b.slot("furniture");
    b.box({0, -0.045f, -0.02f}, {0.038f, 0.11f, 0.05f}, rot(-15, 0, 0)); // grip
    b.box({0, -0.03f, 0.25f}, {0.03f, 0.07f, 0.035f});                   // fore grip
    return b.build();
}

// A pump gun: a long barrel over its magazine tube, the pump slide on the tube.
Mesh shotgun() {
    MeshBuilder b("shotgun");
    b.slot("metal");
    b.box({0, 0.05f, 0.1f}, {0.05f, 0.085f, 0.26f});            // receiver
    b.cylinder({0, 0.075f, 0.57f}, 0.014f, 0.68f, 10, kAlongZ); // barrel
    b.cylinder({0, 0.045f, 0.5f}, 0.012f, 0.54f, 10, kAlongZ);  // magazine tube
    b.box({0, 0.092f, 0.9f}, {0.008f, 0.01f, 0.01f});           // bead sight
    b.box({0, 0.015f, 0.12f}, {0.035f, 0.02f, 0.07f});          // trigger guard
    b.slot("furniture");
    b.box({0, 0.04f, 0.5f}, {0.055f, 0.05f, 0.18f});                   // pump
    b.box({0, -0.02f, -0.03f}, {0.042f, 0.1f, 0.06f}, rot(-25, 0, 0)); // grip
    b.box({0, 0.0f, -0.25f}, {0.05f, 0.12f, 0.34f}, rot(-6, 0, 0));    // stock
    return b.build();
}

// The player's hands for a first-person weapon, in its frame (grip at the
// origin): a gloved fist on the grip and one on the fore end, each with a
// sleeved forearm running back to an elbow below the view, hip or aimed.
// A separate mesh, so the shop's turntable shows the weapon alone.
void arm(MeshBuilder& b, Vec3 hand, Vec3 elbow, float fistSide) {
    const Vec3 along = glm::normalize(elbow - hand);
    const Vec3 wrist = hand + along * 0.06f;
    b.slot("sleeve");
    const float length = glm::length(elbow - wrist);
    b.capsule((wrist + elbow) * 0.5f + along * 0.03f, 0.038f, length + 0.076f, 12, math::fromToRotation(Vec3(0, 1, 0), along));
    b.slot("glove");
    b.capsule((hand + wrist) * 0.5f, 0.03f, 0.11f, 10, math::fromToRotation(Vec3(0, 1, 0), along)); // the wrist and the back of the hand
    b.sphere(hand, Vec3(0.028f * fistSide, 0.045f, 0.05f), 12, 8);  // the fist round the grip
}

Mesh hands(const char* name, Vec3 rightGrip, Vec3 leftGrip) {
    MeshBuilder b(name);
    arm(b, rightGrip, Vec3(0.1f, -0.32f, -0.22f), 1.35f);
    arm(b, leftGrip, Vec3(-0.3f, -0.3f, 0.05f), 1.25f);
    return b.build();
}

Mesh target() {
    MeshBuilder b("target");
    b.slot("stand");
    for (float side : {-1.0f, 1.0f})
        b.box({side * 0.32f, 0.6f, 0}, {0.06f, 1.2f, 0.06f});
    b.box({0, 0.03f, 0}, {0.9f, 0.06f, 0.4f}); // foot
    b.slot("face");
    b.box({0, 1.2f, 0}, {0.7f, 0.9f, 0.04f});
    b.slot("rings");
    // Facing the shooter: the rings sit on the +z face.
    b.cylinder({0, 1.2f, 0.024f}, 0.28f, 0.004f, 24, kAlongZ);
    b.slot("bullseye");
    b.cylinder({0, 1.2f, 0.028f}, 0.09f, 0.004f, 16, kAlongZ);
    return b.build();
}

// A 4x4 cargo truck without its tyres (the "wheel" models turn on their own
// objects): origin on the ground under the middle, cab behind a bonnet at +z.
// The front axle sits at z = 1.9 and the rear one at z = -1.6, wheel centres
// 0.5 up; everything above a wheel clears it by 0.1 m, steered or not.
Mesh truck() {
    MeshBuilder b("truck");
    b.slot("body");
    b.box({0, 1.3f, 2.45f}, {1.7f, 0.5f, 1.1f});  // bonnet
    b.box({0, 1.8f, 1.05f}, {2.1f, 1.4f, 1.7f});  // cab
    b.box({0, 2.53f, 1.0f}, {2.0f, 0.06f, 1.5f}); // roof panel
    b.box({0, 1.2f, -1.55f}, {2.3f, 0.2f, 3.3f}); // bed floor
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 1.12f, 1.6f, -1.55f}, {0.06f, 0.6f, 3.3f}); // bed sides
        b.box({side * 1.0f, 1.14f, 1.9f}, {0.5f, 0.06f, 1.3f});   // front mudguards
        b.box({side * 0.95f, 1.09f, -1.6f}, {0.8f, 0.06f, 1.2f}); // rear mudguards over the twin tyres
        b.box({side * 0.98f, 0.8f, 0.75f}, {0.3f, 0.35f, 0.8f});  // fuel tank and step
    }
    b.box({0, 1.6f, -3.17f}, {2.3f, 0.6f, 0.06f}); // tailgate
    b.box({0, 1.6f, 0.08f}, {2.3f, 0.6f, 0.06f});  // headboard
    b.slot("glass");
    b.box({0, 2.1f, 1.91f}, {1.8f, 0.55f, 0.04f});
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * 1.055f, 2.1f, 1.2f}, {0.02f, 0.5f, 0.9f});
        b.box({side * 0.62f, 1.3f, 3.01f}, {0.24f, 0.16f, 0.03f}); // headlamps
    }
    b.slot("metal");
    for (float side : {-1.0f, 1.0f})
        b.box({side * 0.38f, 0.78f, -0.1f}, {0.16f, 0.22f, 6.1f}); // chassis rails
    b.box({0, 0.85f, 3.05f}, {2.2f, 0.25f, 0.15f});                // bumper
    b.box({0, 1.3f, 3.005f}, {0.9f, 0.4f, 0.03f});                 // grille
    b.cylinder({0, 0.5f, 1.9f}, 0.08f, 1.2f, 8, kAlongX);          // axles, clear of the steered wheels
    b.cylinder({0, 0.5f, -1.6f}, 0.09f, 0.96f, 8, kAlongX);
    b.box({0, 0.62f, -1.6f}, {0.4f, 0.3f, 0.35f});     // differential
    b.cylinder({1.02f, 2.25f, 0.15f}, 0.06f, 1.1f, 8); // exhaust stack
    return b.build();
}

// One tyre on its rim, centred on the origin with the axle along x; both
// faces carry the hub and lugs, so it serves either side and its turning
// shows.
Mesh wheel() {
    MeshBuilder b("wheel");
    b.slot("tire");
    b.cylinder(Vec3(0), 0.5f, 0.34f, 18, kAlongX);
    for (int i = 0; i < 12; ++i) { // tread blocks
        const float a = static_cast<float>(i) * 30.0f;
        b.box(math::angleAxis(a, Vec3(1, 0, 0)) * Vec3(0, 0.49f, 0), {0.3f, 0.04f, 0.1f}, rot(a, 0, 0));
    }
    b.slot("rim");
    b.cylinder(Vec3(0), 0.3f, 0.36f, 14, kAlongX);
    b.cylinder(Vec3(0), 0.1f, 0.42f, 8, kAlongX); // hub
    for (int i = 0; i < 5; ++i) {
        const float a = static_cast<float>(i) * 72.0f;
        const Vec3 at = math::angleAxis(a, Vec3(1, 0, 0)) * Vec3(0, 0.19f, 0);
        for (float side : {-1.0f, 1.0f})
            b.box({side * 0.185f, at.y, at.z}, {0.03f, 0.05f, 0.05f}, rot(a, 0, 0)); // lugs
    }
    return b.build();
}

} // namespace

std::vector<Mesh> builtInMeshes() {
    std::vector<Mesh> out;
    out.push_back(MeshBuilder("box").slot("main").box(Vec3(0), Vec3(1)).build());
    out.push_back(MeshBuilder("plane").slot("main").plane(Vec3(0), Vec2(10, 10), 10).build());
    out.push_back(MeshBuilder("sphere").slot("main").sphere(Vec3(0), Vec3(0.5f), 24, 16).build());
    out.push_back(MeshBuilder("capsule").slot("main").capsule(Vec3(0), 0.5f, 2.0f, 20).build());
    out.push_back(MeshBuilder("cylinder").slot("main").cylinder(Vec3(0), 0.5f, 2.0f, 20).build());
    out.push_back(MeshBuilder("cone").slot("main").cone(Vec3(0, -0.5f, 0), 0.5f, 1.0f, 20).build());
    out.push_back(MeshBuilder("ramp").slot("main").ramp(Vec3(0), Vec3(1)).build());
    out.push_back(soldier());
    out.push_back(tree());
    out.push_back(rock());
    out.push_back(building());
    out.push_back(coverWall());
    out.push_back(crate());
    out.push_back(rifle());
    out.push_back(sniperRifle());
    out.push_back(pistol());
    out.push_back(smg());
    out.push_back(shotgun());
    out.push_back(hands("rifle_hands", {0, -0.045f, 0.0f}, {0, 0.015f, 0.42f}));
    out.push_back(hands("sniper_rifle_hands", {0, -0.045f, 0.0f}, {0, 0.0f, 0.45f}));
    out.push_back(hands("pistol_hands", {0, -0.035f, -0.01f}, {-0.035f, -0.055f, 0.0f}));
    out.push_back(hands("smg_hands", {0, -0.05f, -0.02f}, {0, -0.05f, 0.25f}));
    out.push_back(hands("shotgun_hands", {0, -0.025f, -0.03f}, {0, 0.01f, 0.5f}));
    out.push_back(target());
    out.push_back(truck());
    out.push_back(wheel());
    for (Mesh& m : propMeshes())
        out.push_back(std::move(m));
    return out;
}

} // namespace rl::mesh
