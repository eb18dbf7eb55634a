// Collider shapes: Bullet shapes built from the collider fields and the
// object's scale, and the keys that tell when a shape must be built again.
#include "platform/physics/physics_internal.h"

#include "platform/mesh/mesh.h"

#include <algorithm>

namespace rl::physics {

namespace {

// Turns a collider's fields and its object's scale into a Bullet shape held by the handle, along
// with a key recording what it was built from. kindOf picks the case that the other functions
// switch on, keyOf takes the snapshot, and keyMatches compares it with the live fields. buildShape
// stores the key first, then builds from it or passes mesh and terrain to their own builders. The
// handle also holds the arrays that Bullet only points into, so they must live as long as the
// shape.
Vec3 absv(Vec3 v) { return glm::abs(v); }
// Negative sizes lose their sign, and zero, tiny or non-finite ones become 1e-4, so Bullet gets no
// degenerate dimension.
float safeSize(float v) { return finite(v) ? std::max(std::abs(v), 1e-4f) : 1e-4f; }

} // namespace

Kind kindOf(const core::Collider& c) {
    if (dynamic_cast<const BoxCollider*>(&c)) return Kind::Box;
    if (dynamic_cast<const SphereCollider*>(&c)) return Kind::Sphere;
    if (dynamic_cast<const CapsuleCollider*>(&c)) return Kind::Capsule;
    if (dynamic_cast<const MeshCollider*>(&c)) return Kind::Mesh;
    if (dynamic_cast<const TerrainCollider*>(&c)) return Kind::Terrain;
    return Kind::None;
}

// Each field stored here needs its counterpart in keyMatches, or a change to it would go
// unnoticed.
ShapeKey keyOf(const core::Collider& c, Kind kind, Vec3 scale) {
    ShapeKey k;
    k.kind = kind;
    k.scale = scale;
    switch (kind) {
    case Kind::Box:
        k.a = static_cast<const BoxCollider&>(c).size;
        break;
    case Kind::Sphere:
        k.a = Vec3(static_cast<const SphereCollider&>(c).radius, 0, 0);
        break;
    case Kind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        k.a = Vec3(cap.radius, cap.height, 0);
        break;
    }
    case Kind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        k.mesh = m.mesh;
        // Counts and addresses stand for the mesh contents, which keeps the comparison cheap
        // however large the mesh is.
        k.vertexCount = m.vertices.size();
        k.indexCount = m.indices.size();
        k.vertexData = m.vertices.data();
        k.indexData = m.indices.data();
        break;
    }
    case Kind::Terrain: {
        auto& t = static_cast<const TerrainCollider&>(c);
        k.mesh = t.terrain;
        // The address identifies the map. Asking for it may load the terrain file the first time.
        k.vertexData = t.heightmap().get();
        break;
    }
    case Kind::None:
        break;
    }
    return k;
}

bool keyMatches(const core::Collider& c, Kind kind, Vec3 scale, const ShapeKey& k) {
    if (k.kind != kind || !same(k.scale, scale)) return false;
    switch (kind) {
    case Kind::Box:
        return same(k.a, static_cast<const BoxCollider&>(c).size);
    case Kind::Sphere:
        return same(k.a.x, static_cast<const SphereCollider&>(c).radius);
    case Kind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        return same(k.a.x, cap.radius) && same(k.a.y, cap.height);
    }
    case Kind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        return k.vertexCount == m.vertices.size() && k.indexCount == m.indices.size() &&
               k.vertexData == m.vertices.data() && k.indexData == m.indices.data() && k.mesh == m.mesh;
    }
    case Kind::Terrain: {
        auto& t = static_cast<const TerrainCollider&>(c);
        return k.mesh == t.terrain && k.vertexData == t.heightmap().get();
    }
    case Kind::None:
        return true;
    }
    return true;
}

// Returns the radius and the straight part between the caps, which is what Bullet calls the
// height. Radius 0.5, height 2 and scale (1, 2, 3) give r 1.5 and total 4, so the straight part is
// 1. A total shorter than both caps gives 0, a plain sphere.
std::pair<float, float> capsuleDims(float radius, float height, Vec3 scale) {
    float r = safeSize(radius * std::max(std::abs(scale.x), std::abs(scale.z)));
    float total = finite(height * scale.y) ? std::abs(height * scale.y) : 0.0f;
    return {r, std::max(0.0f, total - 2 * r)};
}

// Copies the mesh into the caller's vectors; if the name is unknown they are left untouched.
bool builtinMesh(const std::string& name, std::vector<Vec3>& v, std::vector<int32_t>& idx) {
    const mesh::Mesh* m = mesh::meshes().find(name);
    if (!m) return false;
    v = m->positions;
    idx.assign(m->indices.begin(), m->indices.end());
    return true;
}
int PhysicsWorld::Impl::layerOf(Handle& h) {
    int l = h.self->object().layer;
    if (l < 0 || l > 31) {
        // The flag limits the message to one per handle, however often the layer is asked for.
        if (!h.reported) {
            core::log::error(h.self->describeSelf() + ": layer " + std::to_string(l) +
                             " is outside 0..31; layer 0 used");
            h.reported = true;
        }
        return 0;
    }
    // Within 0..31 the layer can be used as a shift in a 32-bit mask.
    return l;
}

// Builds the shape in collider space, scaled, without the centre offset.
void PhysicsWorld::Impl::buildShape(Handle& h, Vec3 scale) {
    core::Collider& c = *h.self;
    h.key = keyOf(c, h.kind, scale);
    // The shape goes first because it points into the heightfield or the mesh array released after
    // it.
    h.shape.reset();
    h.heightfield.reset();
    h.heightmap.reset();
    h.meshArray.reset();
    switch (h.kind) {
    case Kind::Box: {
        Vec3 half = 0.5f * absv(h.key.a * scale);
        half = Vec3(safeSize(half.x), safeSize(half.y), safeSize(half.z));
        auto box = std::make_unique<btBoxShape>(bt(half));
        // The margin is at most a quarter of the smallest half extent: 0.1 gives 0.025, while 1 is
        // capped at 0.04. Bullet takes it out of the box's inside, so the outer size stays the
        // same.
        box->setMargin(std::min(0.04f, 0.25f * std::min({half.x, half.y, half.z})));
        h.shape = std::move(box);
        break;
    }
    case Kind::Sphere:
        // A Bullet sphere has one radius, so uneven scale is reduced to a single factor.
        h.shape = std::make_unique<btSphereShape>(safeSize(h.key.a.x * maxAbs(scale)));
        break;
    case Kind::Capsule: {
        auto [r, straight] = capsuleDims(h.key.a.x, h.key.a.y, scale);
        h.shape = std::make_unique<btCapsuleShape>(r, straight);
        break;
    }
    case Kind::Mesh:
        buildMesh(h, static_cast<MeshCollider&>(c), scale);
        break;
    case Kind::Terrain:
        buildTerrain(h, static_cast<TerrainCollider&>(c), scale);
        break;
    case Kind::None:
        break;
    }
    // The builders return without a shape when their data is unusable; the empty shape keeps
    // h.shape non-null for the next line.
    if (!h.shape) h.shape = std::make_unique<btEmptyShape>();
    h.shape->setUserPointer(&h);
}

void PhysicsWorld::Impl::buildMesh(Handle& h, const MeshCollider& m, Vec3 scale) {
    std::vector<Vec3> builtinV;
    std::vector<int32_t> builtinI;
    const std::vector<Vec3>* v = &m.vertices;
    const std::vector<int32_t>* idx = &m.indices;
    // A mesh name takes precedence over the collider's own vertices and indices.
    if (!m.mesh.empty()) {
        if (!builtinMesh(m.mesh, builtinV, builtinI)) {
            core::log::error(m.describeSelf() + ": no mesh called '" + m.mesh +
                             "' in the mesh library; the collider has no shape");
            return;
        }
        v = &builtinV;
        idx = &builtinI;
    }
    h.meshVertices.clear();
    h.meshIndices.clear();
    for (Vec3 p : *v) {
        Vec3 s = p * scale;
        // A bad vertex is moved to the origin, not removed, because removal would shift the
        // indices of those after it.
        if (!finite(s)) s = Vec3(0.0f);
        h.meshVertices.insert(h.meshVertices.end(), {s.x, s.y, s.z});
    }
    size_t bad = 0;
    int n = static_cast<int>(v->size());
    // Stops before an incomplete triangle: of 7 indices, two triangles are read and the last index
    // is dropped.
    for (size_t i = 0; i + 2 < idx->size(); i += 3) {
        int a = (*idx)[i], b = (*idx)[i + 1], c = (*idx)[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
            ++bad;
            continue;
        }
        h.meshIndices.insert(h.meshIndices.end(), {a, b, c});
    }
    if (bad || idx->size() % 3)
        core::log::error(
            m.describeSelf() + ": " + std::to_string(bad) + " triangle(s) with indices outside the vertex list" +
            (idx->size() % 3 ? " and an index count that is not a multiple of 3" : "") + "; those are left out");
    // With no triangle left there is nothing to build a tree over, so buildShape falls back to the
    // empty shape.
    if (h.meshIndices.empty()) return;
    // Bullet keeps pointers into these two vectors, so they are filled completely first and must
    // not be resized while the shape exists.
    h.meshArray = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(h.meshIndices.size() / 3), h.meshIndices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(h.meshVertices.size() / 3), h.meshVertices.data(), static_cast<int>(3 * sizeof(float)));
    h.shape = std::make_unique<btBvhTriangleMeshShape>(h.meshArray.get(), true);
}

} // namespace rl::physics
